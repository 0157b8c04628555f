#include "formats/mesh_file.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "Tarn/ErrorCodes.h"
#include "core/last_error.h"
#include "formats/file_io.h"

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
// transform applied; false with `why` set when there are too many.
bool gather_triangles(const aiScene& scene, meshes::TriangleMesh& mesh, std::string& why) {
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending{{scene.mRootNode, scene.mRootNode->mTransformation}};
    std::vector<bool> seen_node;
    std::size_t nodes = 0;
    while (!pending.empty()) {
        const auto [node, transform] = pending.back();
        pending.pop_back();
        // A node graph is a tree; a loop or a huge one is not a mesh file.
        if (++nodes > 100000) {
            why = "its node tree is too large";
            return false;
        }
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] >= scene.mNumMeshes) continue;
            const aiMesh& part = *scene.mMeshes[node->mMeshes[i]];
            if (!(part.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || !part.mVertices) continue;
            const std::size_t base = mesh.vertex_count();
            if (base + part.mNumVertices > std::size_t(0xffffffffu)) {
                why = "it has too many vertices";
                return false;
            }
            mesh.vertices.reserve(mesh.vertices.size() + 3 * std::size_t(part.mNumVertices));
            for (unsigned v = 0; v < part.mNumVertices; ++v) {
                const aiVector3D p = transform * part.mVertices[v];
                mesh.vertices.insert(mesh.vertices.end(), {p.x, p.y, p.z});
            }
            for (unsigned f = 0; f < part.mNumFaces; ++f) {
                const aiFace& face = part.mFaces[f];
                if (face.mNumIndices != 3) continue;
                if (mesh.triangle_count() >= meshes::kMaxTriangles) {
                    why = "it has more than " + std::to_string(meshes::kMaxTriangles) + " triangles, the most taken";
                    return false;
                }
                for (int k = 0; k < 3; ++k) mesh.triangles.push_back(std::uint32_t(base + face.mIndices[k]));
            }
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            if (node->mChildren[i]) pending.push_back({node->mChildren[i], transform * node->mChildren[i]->mTransformation});
    }
    return true;
}

}  // namespace

bool read_mesh_bytes(const std::string& bytes, const std::string& extension, const std::string& name,
                     meshes::TriangleMesh& mesh) {
    const std::string subject = "mesh file " + quoted(name);
    if (extension != "stl" && extension != "ply" && extension != "obj")
        return fail(false, Error::FormatError, subject + ": unknown kind of mesh file (known: .stl, .ply, .obj)");
    Assimp::Importer importer;
    importer.SetIOHandler(new NoFiles);  // the importer owns it
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFileFromMemory(bytes.data(), bytes.size(),
                                    aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure,
                                    extension.c_str());
    if (!scene || !scene->mRootNode) {
        const std::string reason = importer.GetErrorString();
        return fail(false, Error::FormatError,
                    subject + ": cannot be read as " + extension + (reason.empty() ? "" : " (" + reason + ")"));
    }
    meshes::TriangleMesh read;
    std::string why;
    if (!gather_triangles(*scene, read, why) || !meshes::check_mesh(read, why))
        return fail(false, Error::FormatError, subject + ": " + why);
    if (read.triangle_count() == 0) return fail(false, Error::FormatError, subject + ": holds no triangles");
    mesh = std::move(read);
    return true;
}

bool read_mesh_file(const std::string& path, meshes::TriangleMesh& mesh) {
    std::string bytes, detail;
    switch (read_small_file(path, kMaxMeshFileBytes, bytes, detail)) {
        case SmallFileFault::None: break;
        case SmallFileFault::Missing: return fail(false, Error::NotFound, "mesh file " + quoted(path) + " not found");
        case SmallFileFault::TooLarge:
            return fail(false, Error::FormatError, "mesh file " + quoted(path) + " is too large: " + detail);
        default: return fail(false, Error::IoError, "mesh file " + quoted(path) + " cannot be read: " + detail);
    }
    return read_mesh_bytes(bytes, lower_extension(path), path, mesh);
}

}  // namespace tarnsim
