// Scene files (a device entry's "scene") from arbitrary bytes, beside small
// valid meshes of each format (part.stl, part.ply, part.obj). A scene that is
// accepted must hold what the cell relies on: unique positive ids within the
// object cap, rigid poses, scales and materials within their ranges, meshes
// with triangles; its objects are then built and traced once.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "core/failure.h"
#include "devices/scene_file.h"
#include "formats/json_fields.h"
#include "fuzz_support.h"

namespace {

// A unit right triangle in each format.
const char kStl[] = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                    "endfacet\nendsolid t\n";
const char kPly[] = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                    "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
const char kObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

void write_meshes() {
    static const bool written = [] {
        for (auto [name, text] : {std::pair{"part.stl", kStl}, {"part.ply", kPly}, {"part.obj", kObj}})
            tarnfuzz::write_scratch_file(name, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
        return true;
    }();
    (void)written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_meshes();
    const std::string path = tarnfuzz::write_scratch_file("scene.json", data, size);
    tarnsim::Expected<std::shared_ptr<tarnsim::SceneCell>> read = tarnsim::read_scene_file(path);
    if (!read) {
        tarnfuzz::expect_failure("read_scene_file", read.failure());
        return 0;
    }
    const std::shared_ptr<tarnsim::SceneCell> cell = std::move(read).value();
    const std::vector<int> ids = cell->ids();
    if (ids.size() > tarnsim::kMaxCellObjects) tarnfuzz::broken("more objects than the cap");
    if (std::set<int>(ids.begin(), ids.end()).size() != ids.size()) tarnfuzz::broken("an id used twice");
    for (int id : ids) {
        const tarnsim::Expected<tarnsim::CellObject> found = cell->find(id);
        if (id <= 0 || !found) tarnfuzz::broken("an id that names no object");
        const tarnsim::CellObject& object = *found;
        if (tarnsim::Status material = tarnsim::check_material(object.material); !material)
            tarnfuzz::broken("a material out of range: " + material.failure().message);
        if (!(object.scale >= 1e-6 && object.scale <= 1e6)) tarnfuzz::broken("a scale out of range");
        if (!object.shape || object.shape->triangle_count() == 0) tarnfuzz::broken("an object without triangles");
        double matrix[16];
        tarnsim::scene::Pose pose;
        tarnsim::scene::matrix_from_pose(object.cell_from_object, matrix);
        if (!tarnsim::scene::pose_from_matrix(matrix, pose)) tarnfuzz::broken("a pose that is not rigid");
    }
    const tarnsim::CellState state = cell->state();
    if (!ids.empty() && (!state.objects || state.objects->list().size() != ids.size()))
        tarnfuzz::broken("the cell's objects are not all traced");
    return 0;
}
