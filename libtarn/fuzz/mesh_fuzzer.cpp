// Mesh files from arbitrary bytes: the first byte picks the format (STL,
// PLY, OBJ), the rest is the file. A mesh that is accepted must be one the
// ray tracer can take: finite vertices, indices in range, within the
// triangle cap; it is then built, placed and traced, and every hit must lie
// on the mesh's bounds with a unit normal.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/failure.h"
#include "formats/mesh_file.h"
#include "fuzz_support.h"
#include "meshes/mesh_instances.h"

namespace {

const char* const kExtensions[] = {"stl", "ply", "obj"};

void trace_through(const tarnsim::meshes::TriangleMesh& mesh) {
    tarnsim::meshes::Placement placement;
    placement.shape = std::make_shared<const tarnsim::meshes::MeshShape>(mesh);
    // Moved and turned, so the instance transform is exercised too.
    const double turn[12] = {0, -1, 0, 1000, 1, 0, 0, 0, 0, 0, 1, 0};
    std::copy(turn, turn + 12, placement.frame_from_mesh);
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
        const float* p = &mesh.vertices[3 * v];
        for (int r = 0; r < 3; ++r) {
            const double x = turn[4 * r] * p[0] + turn[4 * r + 1] * p[1] + turn[4 * r + 2] * p[2] + turn[4 * r + 3];
            low[r] = std::min(low[r], x), high[r] = std::max(high[r], x);
        }
    }
    tarnsim::meshes::MeshInstances instances({placement});
    const double target[3] = {0.5 * (low[0] + high[0]), 0.5 * (low[1] + high[1]), 0.5 * (low[2] + high[2])};
    const double reach = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1.0});
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            double origin[3] = {target[0], target[1], target[2]};
            origin[axis] += side * 3.0 * reach;
            const double direction[3] = {target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]};
            tarnsim::meshes::MeshHit hit;
            if (instances.nearest(origin, direction, 0.0, 10.0, hit)) {
                if (!(hit.t > 0.0 && hit.t < 10.0) || hit.placement != 0) tarnfuzz::broken("a hit outside the query");
                const double n = std::sqrt(hit.normal[0] * hit.normal[0] + hit.normal[1] * hit.normal[1] +
                                           hit.normal[2] * hit.normal[2]);
                if (std::abs(n - 1.0) > 1e-6) tarnfuzz::broken("a hit without a unit normal");
                // On the mesh's bounds along the ray, to single precision.
                const double along = origin[axis] + direction[axis] * hit.t;
                const double slack = 1e-4 * (reach + std::abs(along));
                if (along < low[axis] - slack || along > high[axis] + slack) tarnfuzz::broken("a hit off the mesh's bounds");
            }
            instances.blocked(origin, target);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnfuzz::InputBytes in(data, size);
    const std::string extension = kExtensions[in.byte() % 3];
    const std::string bytes(reinterpret_cast<const char*>(in.rest()), in.rest_size());
    tarnsim::meshes::TriangleMesh mesh;
    if (tarnsim::Status read = tarnsim::read_mesh_bytes(bytes, extension, "fuzz." + extension, mesh); !read) {
        tarnfuzz::expect_failure("read_mesh_bytes", read.failure());
        return 0;
    }
    if (tarnsim::Status checked = tarnsim::meshes::check_mesh(mesh); !checked)
        tarnfuzz::broken("an accepted mesh fails its check: " + checked.failure().message);
    if (mesh.triangle_count() == 0) tarnfuzz::broken("an accepted mesh has no triangles");
    trace_through(mesh);
    return 0;
}
