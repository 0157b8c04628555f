// The yardstick for buffer exports: a bare pybind11 class whose buffer
// describes memory it owns, with no library behind it.
#include <pybind11/pybind11.h>

#include <vector>

namespace py = pybind11;

namespace {

struct Grid {
    Grid(int height, int width) : height(height), width(width), values(std::size_t(height) * width * 3) {}
    int height;
    int width;
    std::vector<double> values;
};

}  // namespace

PYBIND11_MODULE(tarn_bench_reference, m) {
    py::class_<Grid>(m, "Grid", py::buffer_protocol())
        .def(py::init<int, int>())
        .def_buffer([](Grid& grid) {
            return py::buffer_info(grid.values.data(), sizeof(double), py::format_descriptor<double>::format(), 3,
                                   {py::ssize_t(grid.height), py::ssize_t(grid.width), py::ssize_t(3)},
                                   {py::ssize_t(24 * grid.width), py::ssize_t(24), py::ssize_t(8)});
        });
}
