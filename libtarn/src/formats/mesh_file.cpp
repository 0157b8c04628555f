#include "formats/mesh_file.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "Tarn/ErrorCodes.h"
#include "formats/buffered_input.h"
#include "formats/file_io.h"
#include "formats/ply_header.h"

namespace tarnsim {
namespace {

namespace Error = Tarn::ErrorCode;

// A file system with nothing in it: a file read from memory may name others
// (an OBJ's material library), and none of them is opened.
class NoFiles : public Assimp::IOSystem {
public:
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
    void Close(Assimp::IOStream*) override {}
};

std::string lower_extension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// Appends the triangles of every mesh under the root, each node's
// transform applied; FormatError saying why when there are too many.
Status gather_triangles(const aiScene& scene, meshes::TriangleMesh& mesh) {
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending{{scene.mRootNode, scene.mRootNode->mTransformation}};
    std::vector<bool> seen_node;
    std::size_t nodes = 0;
    while (!pending.empty()) {
        const auto [node, transform] = pending.back();
        pending.pop_back();
        // A node graph is a tree; a loop or a huge one is not a mesh file.
        if (++nodes > 100000) return Failure{Error::FormatError, "its node tree is too large"};
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] >= scene.mNumMeshes || !scene.mMeshes[node->mMeshes[i]]) continue;
            const aiMesh& part = *scene.mMeshes[node->mMeshes[i]];
            if (!part.mVertices || !part.mFaces) continue;
            const std::size_t base = mesh.vertex_count();
            if (base + part.mNumVertices > std::size_t(0xffffffffu))
                return Failure{Error::FormatError, "it has too many vertices"};
            mesh.vertices.reserve(mesh.vertices.size() + 3 * std::size_t(part.mNumVertices));
            for (unsigned v = 0; v < part.mNumVertices; ++v) {
                const aiVector3D p = transform * part.mVertices[v];
                mesh.vertices.insert(mesh.vertices.end(), {p.x, p.y, p.z});
            }
            // Polygons split into fans of triangles here, points and lines
            // left out: the reader's own post-processing is not used, as it
            // can abort the process on a malformed file.
            for (unsigned f = 0; f < part.mNumFaces; ++f) {
                const aiFace& face = part.mFaces[f];
                if (face.mNumIndices < 3 || !face.mIndices) continue;
                for (unsigned k = 0; k < face.mNumIndices; ++k)
                    if (face.mIndices[k] >= part.mNumVertices)
                        return Failure{Error::FormatError, "a face names vertex " + std::to_string(face.mIndices[k]) +
                                                               " of " + std::to_string(part.mNumVertices)};
                for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                    if (mesh.triangle_count() >= meshes::kMaxTriangles)
                        return Failure{Error::FormatError, "it has more than " + std::to_string(meshes::kMaxTriangles) +
                                                               " triangles, the most taken"};
                    for (unsigned corner : {0u, k, k + 1})
                        mesh.triangles.push_back(std::uint32_t(base + face.mIndices[corner]));
                }
            }
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            if (node->mChildren[i]) pending.push_back({node->mChildren[i], transform * node->mChildren[i]->mTransformation});
    }
    return {};
}

// A PLY file's header read by our own header reader first: the mesh
// reader can loop without end on some malformed headers, and would reserve
// what a header declares before the data that should follow. Every element
// must fit the bytes after the header (a record takes two bytes a property
// at the least in ASCII, its scalars' sizes in binary).
Status check_ply_header(const std::string& bytes, const std::string& subject) {
    if (bytes.empty()) return Failure{Error::FormatError, subject + " is empty"};
    FileHandle file(::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
    if (!file) return Failure{Error::OutOfMemory, subject + ": no memory to read it"};
    BufferedInput in(file.get());
    PlyHeader header;
    TARN_TRY(read_ply_header(in, subject, header));
    const std::uint64_t remaining = bytes.size() - in.consumed();
    std::uint64_t needed = 0;
    for (const PlyElement& element : header.elements) {
        std::uint64_t record = 0;
        for (const PlyProperty& property : element.properties)
            record += header.encoding == PlyEncoding::Ascii ? 2 : size_of(property.list ? property.count_type : property.type);
        needed += element.count * std::max<std::uint64_t>(record, 1);
        if (needed > remaining)
            return Failure{Error::FormatError,
                           subject + ": its header declares " + std::to_string(element.count) + " " + element.name +
                               " records, more than its " + std::to_string(remaining) + " bytes of data can hold"};
    }
    return {};
}

}  // namespace

Status read_mesh_bytes(const std::string& bytes, const std::string& extension, const std::string& name,
                       meshes::TriangleMesh& mesh) {
    const std::string subject = "mesh file " + quoted(name);
    if (extension != "stl" && extension != "ply" && extension != "obj")
        return Failure{Error::FormatError, subject + ": unknown kind of mesh file (known: .stl, .ply, .obj)"};
    if (extension == "ply") TARN_TRY(check_ply_header(bytes, subject));
    Assimp::Importer importer;
    importer.SetIOHandler(new NoFiles);  // the importer owns it
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, extension.c_str());
    if (!scene || !scene->mRootNode) {
        const std::string reason = importer.GetErrorString();
        return Failure{Error::FormatError,
                       subject + ": cannot be read as " + extension + (reason.empty() ? "" : " (" + reason + ")")};
    }
    meshes::TriangleMesh read;
    TARN_TRY(gather_triangles(*scene, read).within(subject));
    if (Status checked = meshes::check_mesh(read); !checked)
        return Failure{Error::FormatError, subject + ": " + checked.failure().message};
    if (read.triangle_count() == 0) return Failure{Error::FormatError, subject + ": holds no triangles"};
    mesh = std::move(read);
    return {};
}

Status read_mesh_file(const std::string& path, meshes::TriangleMesh& mesh) {
    std::string bytes, detail;
    switch (read_small_file(path, kMaxMeshFileBytes, bytes, detail)) {
        case SmallFileFault::None: break;
        case SmallFileFault::Missing: return Failure{Error::NotFound, "mesh file " + quoted(path) + " not found"};
        case SmallFileFault::TooLarge:
            return Failure{Error::FormatError, "mesh file " + quoted(path) + " is too large: " + detail};
        default: return Failure{Error::IoError, "mesh file " + quoted(path) + " cannot be read: " + detail};
    }
    return read_mesh_bytes(bytes, lower_extension(path), path, mesh);
}

}  // namespace tarnsim
