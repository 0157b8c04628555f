// The library's mesh tracer for the benchmarks: a mesh placed once, rays
// cast through it on the capture's two threads, and the bytes the tracer
// holds, to set beside Open3D's RaycastingScene and the mesh's own size.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/helper_threads.h"
#include "meshes/embree_device.h"
#include "meshes/mesh_instances.h"

namespace py = pybind11;
using namespace tarnsim::meshes;

namespace {

std::shared_ptr<const MeshShape> shape_of(py::array_t<float, py::array::c_style | py::array::forcecast> vertices,
                                          py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast> triangles) {
    TriangleMesh mesh;
    mesh.vertices.assign(vertices.data(), vertices.data() + vertices.size());
    mesh.triangles.assign(triangles.data(), triangles.data() + triangles.size());
    if (tarnsim::Status checked = check_mesh(mesh); !checked) throw std::invalid_argument(checked.failure().message);
    return std::make_shared<const MeshShape>(std::move(mesh));
}

// `copies` placements of one mesh, 1 m apart along x; the first at the origin.
struct Caster {
    Caster(py::array_t<float, py::array::c_style | py::array::forcecast> vertices,
           py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast> triangles, int copies) {
        auto shape = shape_of(vertices, triangles);
        std::vector<Placement> placements(std::size_t(std::max(1, copies)));
        for (std::size_t i = 0; i < placements.size(); ++i) {
            placements[i].shape = shape;
            placements[i].frame_from_mesh[3] = 1000.0 * double(i);
        }
        instances = std::make_unique<MeshInstances>(std::move(placements));
    }

    // rays: (n, 6) origin and direction, from one origin (a camera's, as in a
    // capture: cast in packets); returns t (inf for a miss) and the normals,
    // as RaycastingScene gives t_hit and primitive_normals.
    py::tuple cast(py::array_t<double, py::array::c_style | py::array::forcecast> rays) {
        const std::size_t n = std::size_t(rays.shape(0));
        py::array_t<double> t(n), normals({n, std::size_t(3)});
        const double* in = rays.data();
        double* t_out = t.mutable_data();
        double* n_out = normals.mutable_data();
        {
            py::gil_scoped_release unlocked;
            const std::size_t blocks = 64;
            std::atomic<std::size_t> next{0};
            tarnsim::run_on_helpers(2, [&](int) {
                constexpr int packet = MeshInstances::kPacket;
                for (std::size_t b = next++; b < blocks; b = next++)
                    for (std::size_t i = n * b / blocks; i < n * (b + 1) / blocks; i += packet) {
                        const int count = int(std::min<std::size_t>(packet, n * (b + 1) / blocks - i));
                        double directions[packet][3];
                        for (int r = 0; r < count; ++r)
                            for (int k = 0; k < 3; ++k) directions[r][k] = in[6 * (i + r) + 3 + k];
                        MeshHit hits[packet];
                        instances->nearest_packet(in + 6 * i, directions, count, 0.0, 1e300, hits);
                        for (int r = 0; r < count; ++r) {
                            const bool found = hits[r].placement >= 0;
                            t_out[i + r] = found ? hits[r].t : std::numeric_limits<double>::infinity();
                            for (int k = 0; k < 3; ++k) n_out[3 * (i + r) + k] = found ? hits[r].normal[k] : 0.0;
                        }
                    }
            });
        }
        return py::make_tuple(t, normals);
    }

    std::unique_ptr<MeshInstances> instances;
};

}  // namespace

PYBIND11_MODULE(tarn_bench_meshes, m) {
    py::class_<Caster>(m, "Caster")
        .def(py::init<py::array_t<float, py::array::c_style | py::array::forcecast>,
                      py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>, int>(),
             py::arg("vertices"), py::arg("triangles"), py::arg("copies") = 1)
        .def("cast", &Caster::cast);
    m.def("tracer_bytes", &embree_bytes, "bytes the ray tracer holds now");
}
