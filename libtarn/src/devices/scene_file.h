// The scene file a device entry's "scene" key names: the user's own objects
// in the cell, beside or instead of the built-in cell.
//
//   {"builtin_cell": true | false,         default true
//    "objects": [<object>, ...]}            default none
//
// Each <object>:
//
//   key         value                                                   default
//   "id"        integer 1..2147483647, unique in the file               required
//   "mesh"      the mesh file (.stl, .ply, .obj), relative to the scene required
//               file's directory unless absolute
//   "pose"      16 numbers, a row-major 4x4 rigid transform from the    required
//               object's frame to the cell's (mm)
//   "scale"     number 1e-6..1e6, applied to the mesh before the pose   1
//   "material"  {"albedo": grey 0..1 or [b, g, r], "specular": 0..10,    {"albedo": 0.6,
//               "shininess": 1..10000}                                   "specular": 0,
//                                                                        "shininess": 50}
//
// At most kMaxCellObjects objects, each mesh within meshes::kMaxTriangles.
// Unknown and repeated keys are refused, as in the device configuration;
// every fault names the file and the object (its index and id).
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/failure.h"
#include "devices/scene_cell.h"

namespace tarnsim {

// A Failure names the file and the object.
Expected<std::shared_ptr<SceneCell>> read_scene_file(const std::string& path);

// Whether a material is within the ranges above; else InvalidArgument
// naming the field.
Status check_material(const scene::Material& material);

}  // namespace tarnsim
