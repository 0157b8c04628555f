/*
 * Keeps the objects and derives one mesh placement per object, in order, to build the instance
 * structure.
 */
#include "scene/scene_objects.h"

namespace tarnsim::scene {
namespace {

std::vector<meshes::Placement> placements(const std::vector<SceneObject>& objects) {
    std::vector<meshes::Placement> list;
    list.reserve(objects.size());
    for (const SceneObject& object : objects) {
        meshes::Placement placement;
        placement.shape = object.shape;
        const Pose& pose = object.scene_from_object;
        for (int r = 0; r < 3; ++r) {
            // Rows of four: scaled rotation in columns 0–2, translation in column 3, so scale
            // applies before the pose.
            for (int c = 0; c < 3; ++c) placement.frame_from_mesh[4 * r + c] = pose.rotation.m[r][c] * object.scale;
        }
        placement.frame_from_mesh[3] = pose.translation.x;
        placement.frame_from_mesh[7] = pose.translation.y;
        placement.frame_from_mesh[11] = pose.translation.z;
        list.push_back(std::move(placement));
    }
    return list;
}

}  // namespace

// objects_ is declared first, so placements() reads the moved-in list, not the moved-from
// parameter.
SceneObjects::SceneObjects(std::vector<SceneObject> objects)
    : objects_(std::move(objects)), instances_(placements(objects_)) {}

}  // namespace tarnsim::scene
