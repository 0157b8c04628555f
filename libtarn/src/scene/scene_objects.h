// A user's own objects in the scene: meshes placed by pose and scale, each
// with a material and an id. The set is immutable once made and holds the
// structure that traces it, so a scene shared by captures and threads
// never changes under them; moving an object makes a new set, which builds
// only the top level over the meshes' kept structures.
#pragma once

#include <memory>
#include <vector>

#include "meshes/mesh_instances.h"
#include "scene/geometry.h"
#include "scene/scene.h"

namespace tarnsim::scene {

// How an object's surface answers the projector: a diffuse reflectance
// (grey or per channel, 0..1) and a glossy highlight as SphereSolid's:
// `specular` its strength at the mirror direction, `shininess` how narrow.
struct Material {
    Colour albedo = grey_colour(0.6);
    double specular = 0.0;
    double shininess = 50.0;
};

struct SceneObject {
    int id = 0;  // positive, unique in its set
    std::shared_ptr<const meshes::MeshShape> shape;
    Pose scene_from_object;  // rigid, millimetres
    double scale = 1.0;      // applied to the mesh's coordinates before the pose
    Material material;
};

class SceneObjects {
public:
    // Builds the structures the set needs (throws as
    // meshes::throw_on_embree_error()).
    explicit SceneObjects(std::vector<SceneObject> objects);

    const std::vector<SceneObject>& list() const { return objects_; }
    // The objects, in the scene's frame; placement i is object i.
    const meshes::MeshInstances& instances() const { return instances_; }

private:
    std::vector<SceneObject> objects_;
    meshes::MeshInstances instances_;
};

}  // namespace tarnsim::scene
