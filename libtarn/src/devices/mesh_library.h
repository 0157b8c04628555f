// Meshes by file: each file is read and held once however many objects,
// scene files and cells show it, and read again only when it changed.
#pragma once

#include <memory>
#include <string>

#include "core/failure.h"
#include "meshes/mesh_shape.h"

namespace tarnsim {

// The mesh in the file at `path` (formats/mesh_file.h); else the Failure
// naming the file.
Expected<std::shared_ptr<const meshes::MeshShape>> load_mesh(const std::string& path);

}  // namespace tarnsim
