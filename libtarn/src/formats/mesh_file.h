// Triangle meshes from files: STL (binary and ASCII), PLY (ASCII and
// binary) and OBJ, by extension, read through the kept mesh library.
// Coordinates are taken as millimetres.
#pragma once

#include <cstddef>
#include <string>

#include "meshes/triangle_mesh.h"

namespace tarnsim {

// A mesh file larger than this is refused unread: it could not hold a mesh
// within kMaxTriangles in any of the formats' usual layouts.
constexpr std::size_t kMaxMeshFileBytes = std::size_t(256) << 20;

// Reads the mesh at `path`: every mesh the file holds, placed by the file's
// own node transforms, as one. Faces of more than three corners are split
// into fans of triangles; points and lines are left out. A PLY file's header
// is checked by our own PLY header reader first (the mesh reader can hang on
// a malformed one), and the mesh reader's post-processing is not used (it
// can abort on a malformed file). A Failure (NotFound, IoError,
// FormatError) has a message naming the file: an
// unknown extension, a malformed or truncated file, one without triangles,
// a vertex that is not finite, more than kMaxTriangles triangles.
Status read_mesh_file(const std::string& path, meshes::TriangleMesh& mesh);

// The same on a file's bytes; `extension` ("stl", "ply" or "obj") picks the
// format and `name` names the file in messages.
Status read_mesh_bytes(const std::string& bytes, const std::string& extension, const std::string& name,
                       meshes::TriangleMesh& mesh);

}  // namespace tarnsim
