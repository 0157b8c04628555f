// The fixed-marker compensator, the external camera, point-cloud
// transformation and the accuracy test.
#include <cstdint>
#include <new>
#include <tuple>
#include <vector>

#include "binding/arrays.h"
#include "binding/status.h"
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {
namespace {

using Floats = std::vector<float>;

// The centres come back as Python lists of floats (about 32 bytes a value,
// five values a circle): a million circles cost some 160 MB, far more than
// any board has, while a mistaken count of billions would exhaust memory.
constexpr std::int64_t kMaxCircles = std::int64_t(1) << 20;

// Each byte array holds one image of the external camera: width x height
// grey bytes.
py::ssize_t external_image_bytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return py::ssize_t(width) * py::ssize_t(height);
}

std::tuple<bool, Floats, double> external_extrinsic_matrix(
    const Tarn::Image& image1, const Tarn::PointMap& map1, const CArray<unsigned char>& external1,
    const Tarn::Image& image2, const Tarn::PointMap& map2, const CArray<unsigned char>& external2,
    const Tarn::Image& image3, const Tarn::PointMap& map3, const CArray<unsigned char>& external3, int width,
    int height, const Floats& intrinsics, const Floats& distortion) {
    const py::ssize_t bytes = external_image_bytes(width, height);
    const unsigned char* views[] = {checked_data(external1, bytes, "the first external image"),
                                    checked_data(external2, bytes, "the second external image"),
                                    checked_data(external3, bytes, "the third external image")};
    const float* k = checked_data(intrinsics, 9, "the intrinsics");
    const float* d = checked_data(distortion, 5, "the distortion coefficients");
    return status_tuple(
        [&](Floats& matrix, double& rms) {
            return Tarn::GetExternalCameraExtrinsicMatrix(image1, map1, views[0], image2, map2, views[1], image3,
                                                          map3, views[2], width, height, k, d, matrix.data(),
                                                          rms) != 0;
        },
        Floats(16, 0.0f), 0.0);
}

Tarn::PointMap external_point_map(const Tarn::PointMap& map, int width, int height, const Floats& intrinsics,
                                  const Floats& distortion, const Floats& extrinsic) {
    const float* k = checked_data(intrinsics, 9, "the intrinsics");
    const float* d = checked_data(distortion, 5, "the distortion coefficients");
    const float* e = checked_data(extrinsic, 16, "the extrinsic matrix");
    return unlocked([&] { return Tarn::GetExternalCameraPointMap(map, width, height, k, d, e); });
}

void transform_point_cloud(const CArray<double>& rotation, const CArray<double>& translation, Tarn::PointMap& map) {
    const double* r = checked_data(rotation, 9, "the rotation");
    const double* t = checked_data(translation, 3, "the translation");
    unlocked([&] { Tarn::TransformPointCloud(r, t, map); });
}

// The accuracy test of a rows x cols circle grid. Reference centres, when
// given, hold 2 and 3 values a circle.
std::tuple<int, Floats, Floats, float, float> test_accuracy(const Tarn::Image& image, const Tarn::PointMap& map,
                                                            const Floats& reference2d, const Floats& reference3d,
                                                            int rows, int cols, float spacing) {
    // No buffer fits a negative number of rows or columns, nor more circles
    // than kMaxCircles: MemoryError.
    const std::int64_t circles = std::int64_t(rows) * std::int64_t(cols);
    if (rows < 0 || cols < 0 || circles > kMaxCircles) throw std::bad_alloc();
    const float* ref2d = reference2d.empty() ? nullptr : checked_data(reference2d, 2 * circles, "the 2D references");
    const float* ref3d = reference3d.empty() ? nullptr : checked_data(reference3d, 3 * circles, "the 3D references");
    return status_tuple(
        [&](Floats& centres2d, Floats& centres3d, float& mean, float& max) {
            return Tarn::TestAccuracy(image, map, ref2d, ref3d, rows, cols, spacing,
                                      centres2d.empty() ? nullptr : centres2d.data(),
                                      centres3d.empty() ? nullptr : centres3d.data(), mean, max);
        },
        Floats(std::size_t(2 * circles), 0.0f), Floats(std::size_t(3 * circles), 0.0f), 0.0f, 0.0f);
}

}  // namespace

void register_Compensator_FixedMarkers(py::module_& m) {
    using Compensator = Tarn::Compensator_FixedMarkers;
    py::class_<Compensator>(m, "Compensator_FixedMarkers")
        .def(py::init<>(), unlocked_call())
        .def("Initialize", &Compensator::Initialize, unlocked_call())
        .def("Update",
             [](Compensator& compensator, const Tarn::PointMap& map, const Tarn::Image& image) {
                 return status_tuple([&](double& rms) { return compensator.Update(map, image, rms); }, 0.0);
             })
        .def("Apply", [](Compensator& compensator, Tarn::PointMap& map) {
            return unlocked([&] {
                const bool ok = compensator.Apply(map);
                return std::make_tuple(ok, Tarn::PointMap(map));  // the same library point map
            });
        });
}

void register_GetExternalCameraExtrinsicMatrix(py::module_& m) {
    m.def("GetExternalCameraExtrinsicMatrix", &external_extrinsic_matrix);
}

void register_GetExternalCameraPointMap(py::module_& m) {
    m.def("GetExternalCameraPointMap", &external_point_map);
}

void register_TransformPointCloud(py::module_& m) {
    m.def("TransformPointCloud", &transform_point_cloud);
}

void register_TestAccuracy_grid(py::module_& m) {
    m.def("TestAccuracy", [](const Tarn::Image& image, const Tarn::PointMap& map, int rows, int cols, float spacing) {
        return test_accuracy(image, map, Floats(), Floats(), rows, cols, spacing);
    });
}

void register_TestAccuracy_references(py::module_& m) {
    m.def("TestAccuracy", &test_accuracy);
}

}  // namespace pytarn
