// Coded circle markers: their records, detection in library images and in
// numpy arrays, and the transform between two cameras that see them.
#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "binding/arrays.h"
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {
namespace {

using Marker = Tarn::CodedCircleMarker;
using MarkerType = Tarn::CodedCircleMarkerType;

// The library writes into a buffer of this many records and is not told its
// size; whatever count it reports, no more are read back.
constexpr int kMarkerCapacity = 1000;

std::vector<Marker> detect(const Tarn::Image& image, const MarkerType& type) {
    std::vector<Marker> markers(kMarkerCapacity);
    int count = 0;
    Tarn::DetectCodedCircleMarker(image, type, &count, markers.data());
    markers.resize(std::size_t(std::clamp(count, 0, kMarkerCapacity)));
    return markers;
}

std::vector<Marker> detect_in_image(const Tarn::Image& image, const MarkerType& type) {
    return unlocked([&] { return detect(image, type); });
}

// A numpy image (binding/arrays.h says which arrays are taken).
std::vector<Marker> detect_in_array(const CArray<unsigned char>& array, const MarkerType& type) {
    const ImageArray image_argument = image_array(array, "an image array");
    return unlocked([&] {
        // A library image over the caller's bytes, released once detection is done.
        Tarn::Image image = Tarn::Image::Create(image_argument.type, image_argument.size, image_argument.data(), false);
        // An empty handle: the library refused the array's size, and its
        // last error says why; detecting and destroying would overwrite that.
        if (image.slot == 0 && image.generation == 0) return std::vector<Marker>();
        std::vector<Marker> markers = detect(image, type);
        Tarn::Image::Destroy(image, true);
        return markers;
    });
}

std::tuple<int, py::array_t<double>, py::array_t<double>> two_camera_transform(
    const Tarn::PointMap& map1, const Tarn::Image& image1, const Tarn::PointMap& map2, const Tarn::Image& image2,
    const MarkerType& type) {
    std::array<double, 9> rotation{};
    std::array<double, 3> translation{};
    const int result = unlocked([&] {
        return Tarn::GetTwoCameraTransformByCodedCircleMarker(map1, image1, map2, image2, type, rotation.data(),
                                                              translation.data());
    });
    py::array_t<double> matrix({3, 3});
    std::copy(rotation.begin(), rotation.end(), matrix.mutable_data());
    py::array_t<double> vector(3);
    std::copy(translation.begin(), translation.end(), vector.mutable_data());
    return std::make_tuple(result, std::move(matrix), std::move(vector));
}

}  // namespace

void register_CodedCircleMarkerType(py::module_& m) {
    py::class_<MarkerType>(m, "CodedCircleMarkerType")
        .def(py::init<>(), unlocked_call())
        .def_readwrite("N", &MarkerType::N)
        .def_readwrite("r1_to_r0_ratio", &MarkerType::r1_to_r0_ratio)
        .def_readwrite("r2_to_r0_ratio", &MarkerType::r2_to_r0_ratio);
}

void register_CodedCircleMarker(py::module_& m) {
    py::class_<Marker>(m, "CodedCircleMarker")
        .def(py::init<>(), unlocked_call())
        .def_readwrite("x", &Marker::x)
        .def_readwrite("y", &Marker::y)
        .def_readwrite("code", &Marker::code);
}

void register_DetectCodedCircleMarker_image(py::module_& m) {
    m.def("DetectCodedCircleMarker", &detect_in_image);
}

void register_DetectCodedCircleMarker_array(py::module_& m) {
    m.def("DetectCodedCircleMarker", &detect_in_array);
}

void register_GetTwoCameraTransformByCodedCircleMarker(py::module_& m) {
    m.def("GetTwoCameraTransformByCodedCircleMarker", &two_camera_transform);
}

}  // namespace pytarn
