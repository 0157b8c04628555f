// User meshes: reading the mesh files, what the reader refuses, and tracing
// placed copies of a mesh exactly, one structure however many copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "core/failure.h"
#include "formats/mesh_file.h"
#include "meshes/mesh_instances.h"

namespace {

using tarnsim::meshes::MeshHit;
using tarnsim::meshes::MeshInstances;
using tarnsim::meshes::MeshShape;
using tarnsim::meshes::Placement;
using tarnsim::meshes::TriangleMesh;
namespace Error = Tarn::ErrorCode;

// A cube of side 2 centred on the origin: 8 corners, 12 triangles wound outwards.
const float kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Each square face is two triangles sharing a diagonal: the z = -1 face is {0, 2, 1} and {0, 3,
// 2}, both using corners 0 and 2.
const int kFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                           {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

// x0 replaces the x text of corner 0 wherever that corner appears, which is in five of the twelve
// facets, so a test can put "nan" or "1e12" into one vertex while the rest of the cube stays
// valid.
std::string ascii_stl(const char* x0 = "-1") {
    std::string text = "solid cube\n";
    for (const auto& face : kFaces) {
        text += "facet normal 0 0 0\nouter loop\n";
        for (int corner : face) {
            const float* p = kCorners[corner];
            const std::string x = corner == 0 ? x0 : std::to_string(p[0]);
            text += "vertex " + x + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
        }
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid cube\n";
}

// Layout is an 80-byte header, a 4-byte facet count, then 50 bytes per facet, giving 84 + 600 =
// 684 bytes. facets_claimed changes only the count field, so binary_stl(1000000) still writes just
// twelve facets; the count is copied in the host's byte order.
std::string binary_stl(std::size_t facets_claimed = 12) {
    std::string bytes(80, '\0');
    const std::uint32_t count = std::uint32_t(facets_claimed);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : kFaces) {
        // The three normal floats stay zero, and the memcpy fills slots 3 to 11 with the three
        // corners.
        float values[12] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) std::memcpy(values + 3 + 3 * k, kCorners[face[k]], sizeof(float) * 3);
        bytes.append(reinterpret_cast<const char*>(values), sizeof values);
        bytes.append(2, '\0');
    }
    return bytes;
}

// The header declares 8 float vertices and 12 faces, each a one-byte count followed by int
// indices. The binary form copies the floats and ints in the host's byte order under the
// little-endian label.
std::string ply(bool binary) {
    std::string text = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
                       " 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
                       "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto& p : kCorners) {
        if (binary)
            text.append(reinterpret_cast<const char*>(p), sizeof(float) * 3);
        else
            text += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    }
    for (const auto& face : kFaces) {
        if (binary) {
            // This is the uchar list length: every face has three indices, which take the next 12
            // bytes.
            text += char(3);
            text.append(reinterpret_cast<const char*>(face), sizeof(int) * 3);
        } else {
            text += "3 " + std::to_string(face[0]) + " " + std::to_string(face[1]) + " " + std::to_string(face[2]) + "\n";
        }
    }
    return text;
}

// OBJ indices count from 1, hence the +1 on each kFaces entry.
std::string obj() {
    // The cube must still read as twelve triangles with this mtllib line, which names a path
    // outside the file's folder.
    std::string text = "mtllib ../../../etc/passwd\no cube\n";
    for (const auto& p : kCorners)
        text += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    for (const auto& face : kFaces)
        text += "f " + std::to_string(face[0] + 1) + " " + std::to_string(face[1] + 1) + " " + std::to_string(face[2] + 1) + "\n";
    return text;
}

// The first Write makes one temporary folder with mkdtemp, which rewrites the XXXXXX in the buffer
// in place. Every later Write in the same test reuses that folder, and TearDown removes it.
class MeshFiles : public ::testing::Test {
protected:
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        if (dir_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "tarn-meshes-XXXXXX").string();
            if (!mkdtemp(&pattern[0])) ADD_FAILURE() << "mkdtemp failed";
            dir_ = pattern;
        }
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the reader opens it.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
        return dir_ + "/" + name;
    }
    std::string dir_;
};

TEST_F(MeshFiles, EveryFormatReadsTheSameCube) {
    // The upper-case .STL name must still be taken as an STL file.
    const std::pair<const char*, std::string> files[] = {{"cube.stl", ascii_stl()}, {"cube_binary.STL", binary_stl()},
                                                         {"cube.ply", ply(false)},   {"cube_binary.ply", ply(true)},
                                                         {"cube.obj", obj()}};
    for (const auto& [name, bytes] : files) {
        TriangleMesh mesh;
        const tarnsim::Status read = tarnsim::read_mesh_file(Write(name, bytes), mesh);
        ASSERT_TRUE(read) << name << ": " << read.failure().message;
        EXPECT_EQ(mesh.triangle_count(), 12u) << name;
        // A lowest value of exactly -1 and a highest of exactly 1 over all coordinates show that
        // no format scaled or shifted the corners.
        float low = 1e9f, high = -1e9f;
        for (float v : mesh.vertices) low = std::min(low, v), high = std::max(high, v);
        EXPECT_EQ(low, -1.0f) << name;
        EXPECT_EQ(high, 1.0f) << name;
    }
}

TEST_F(MeshFiles, FaultsAreRefusedNamingTheFile) {
    // Cutting 30 bytes from 684 leaves 654: the 84 header bytes, 11 full 50-byte facets and 20
    // bytes of the twelfth.
    std::string truncated = binary_stl();
    truncated.resize(truncated.size() - 30);
    const struct {
        const char* name;
        std::string bytes;
        int code;
        const char* reason;
    } cases[] = {
        {"truncated.stl", truncated, Error::FormatError, "cannot be read as stl"},
        {"overclaimed.stl", binary_stl(1000000), Error::FormatError, "cannot be read as stl"},
        {"garbage.ply", "ply\nformat nonsense\n", Error::FormatError, "malformed format line"},
        {"overclaimed.ply", ply(true).replace(ply(true).find("face 12"), 7, "face 99999"), Error::FormatError,
         "99999 face records, more than its"},
        {"nan.stl", ascii_stl("nan"), Error::FormatError, "vertex 0 is not finite"},
        {"far.stl", ascii_stl("1e12"), Error::FormatError, "more than 10 km"},
        {"points.obj", "v 0 0 0\nv 1 0 0\n", Error::FormatError, ""},
        {"cube.dae", obj(), Error::FormatError, "unknown kind of mesh file"},
    };
    // The points.obj case has vertices but no faces, and its empty reason always matches, so only
    // the code and the path in the message are checked. cube.dae holds valid OBJ text, so the
    // refusal comes from the name, not the contents.
    for (const auto& c : cases) {
        const std::string path = Write(c.name, c.bytes);
        TriangleMesh mesh;
        const tarnsim::Status read = tarnsim::read_mesh_file(path, mesh);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.failure().code, c.code) << c.name;
        const std::string& message = read.failure().message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    TriangleMesh mesh;
    // Write creates the folder if needed; the path then names a file that was never written, and
    // the expected code is NotFound rather than FormatError.
    const tarnsim::Status missing = tarnsim::read_mesh_file(Write("x", "") + "/../missing.stl", mesh);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().code, Error::NotFound);
}

TEST(Meshes, CheckAndCleaning) {
    TriangleMesh mesh;
    // The vertices are (0,0,0), (1,0,0), (0,1,0) and (2,0,0), so triangle {0, 1, 3} lies along the
    // x axis. check_mesh accepts degenerate triangles, and dropping them returns how many were
    // removed, keeping the rest in order.
    mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0};
    // A good triangle, a repeated corner, three corners on a line.
    mesh.triangles = {0, 1, 2, 0, 0, 1, 0, 1, 3};
    EXPECT_TRUE(tarnsim::meshes::check_mesh(mesh).ok());
    EXPECT_EQ(tarnsim::meshes::drop_degenerate_triangles(mesh), 2u);
    EXPECT_EQ(mesh.triangles, (std::vector<std::uint32_t>{0, 1, 2}));

    const auto why = [&] {
        const tarnsim::Status checked = tarnsim::meshes::check_mesh(mesh);
        return checked ? std::string() : checked.failure().message;
    };
    // Valid indices here are 0 to 3, so index 4 is out of range.
    mesh.triangles = {0, 1, 4};
    EXPECT_NE(why().find("names vertex 4 of 4"), std::string::npos) << why();
    // One triangle over the limit, all of them {0, 0, 0}, must be reported by count, with the
    // limit 2000000 named in the message.
    mesh.triangles.assign(3 * (tarnsim::meshes::kMaxTriangles + 1), 0);
    EXPECT_NE(why().find("at most 2000000"), std::string::npos) << why();
}

TriangleMesh cube() {
    TriangleMesh mesh;
    for (const auto& p : kCorners) mesh.vertices.insert(mesh.vertices.end(), p, p + 3);
    for (const auto& face : kFaces) mesh.triangles.insert(mesh.triangles.end(), face, face + 3);
    return mesh;
}

TEST(MeshInstancesTest, HitsAreExactInDoubleAndCopiesShareOneStructure) {
    // The count of 31 is this local pointer plus one per placement, so building MeshInstances adds
    // no further references to the shape.
    auto shape = std::make_shared<const MeshShape>(cube());
    // Copies of the cube scaled by 10 (side 20 mm), 100 mm apart along x at
    // z = 800, the first turned 90 degrees about z.
    std::vector<Placement> placements(30);
    for (int i = 0; i < 30; ++i) {
        Placement& p = placements[std::size_t(i)];
        p.shape = shape;
        // The 12 values are three rows of a scaled rotation and a translation. Copy i spans x from
        // 100 i - 10 to 100 i + 10, y from -10 to 10 and z from 790 to 810.
        const double m[12] = {10, 0, 0, 100.0 * i, 0, 10, 0, 0, 0, 0, 10, 800};
        std::copy(m, m + 12, p.frame_from_mesh);
    }
    // Rows (0,-10,0), (10,0,0) and (0,0,10) turn the cube 90 degrees about z, which leaves its box
    // unchanged because the cube is symmetric.
    const double turned[12] = {0, -10, 0, 0, 10, 0, 0, 0, 0, 0, 10, 800};
    std::copy(turned, turned + 12, placements[0].frame_from_mesh);
    const MeshInstances instances(std::move(placements));
    EXPECT_EQ(shape.use_count(), 31) << "one shape, one structure, for every copy";

    const double origin[3] = {0, 0, 0};
    // This tests copies 0, 7, 14, 21 and 28. x and y of 3.3 stay inside each front face, and t is
    // measured along origin to target, so meeting z = 790 gives t = 1.
    for (int i = 0; i < 30; i += 7)
        for (double x : {-9.3, 0.0, 4.71}) {
            // From the origin through (100 i + x, 3.3, 790): the front face at z = 790.
            const double target[3] = {100.0 * i + x, 3.3, 790.0};
            MeshHit hit;
            ASSERT_TRUE(instances.nearest(origin, target, 0.0, 10.0, hit));
            EXPECT_EQ(hit.placement, i);
            EXPECT_NEAR(hit.t, 1.0, 1e-12);
            EXPECT_NEAR(std::abs(hit.normal[2]), 1.0, 1e-12);
        }
    // The segment to (50, 0, 800) crosses z = 790 near x = 49.4, between copy 0 (x up to 10) and
    // copy 1 (x from 90).
    const double past[3] = {0, 0, 900}, before[3] = {0, 0, 700}, beside[3] = {50, 0, 800};
    EXPECT_TRUE(instances.blocked(origin, past));
    EXPECT_FALSE(instances.blocked(origin, before));
    EXPECT_FALSE(instances.blocked(origin, beside)) << "between two cubes";
    // A point on a face is not blocked by its own face.
    const double on_face[3] = {0, 0, 790}, above[3] = {0, 0, 0};
    EXPECT_FALSE(instances.blocked(on_face, above));
    MeshHit hit;
    // Even with no upper bound on t, this ray passes every copy in that gap, and no cube lies
    // beyond it.
    EXPECT_FALSE(instances.nearest(origin, beside, 0.0, std::numeric_limits<double>::infinity(), hit));
}

}  // namespace
