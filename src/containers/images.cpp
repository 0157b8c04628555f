// Images: the module functions around them and the Image class, whose
// buffer is a view of the library's pixels.
#include "binding/buffers.h"
#include "binding/text.h"
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {
namespace {

using Tarn::Image;
using Tarn::ImageType;

// Pixels in place: Mono8 as (height, width), RGB8 and BGR8 as
// (height, width, 3). An empty image, one of type None, or of a type whose
// layout is unknown exposes no memory.
py::buffer_info image_buffer(Image& image) {
    const Tarn::Size size = image.GetSize();
    const ImageType::Enum type = image.GetType();
    if (size.width <= 0 || size.height <= 0) return empty_buffer();
    switch (type) {
        case ImageType::Mono8: return grid_view(image.GetDataPtr(), size.height, size.width, 0);
        case ImageType::RGB8:
        case ImageType::BGR8: return grid_view(image.GetDataPtr(), size.height, size.width, 3);
        default: return empty_buffer();
    }
}

}  // namespace

void register_ImageTypeToString(py::module_& m) {
    m.def("ImageTypeToString", [](ImageType::Enum type) {
        return unlocked([type] { return copy_text(ImageType::ToString(type)); });
    });
}

void register_ImageTypeGetPixelSize(py::module_& m) {
    m.def("ImageTypeGetPixelSize", &ImageType::GetPixelSize, unlocked_call());
}

void register_ImageCreate(py::module_& m) {
    m.def("ImageCreate", [](ImageType::Enum type, Tarn::Size size) {
        return unlocked([&] { return Image::Create(type, size, nullptr, true); });
    });
}

void register_ImageDestroy(py::module_& m) {
    m.def(
        "ImageDestroy", [](Image image, bool no_reuse) { unlocked([&] { Image::Destroy(image, no_reuse); }); },
        py::arg("img"), py::arg("no_reuse") = true, "Destroy the image");
}

void register_Image(py::module_& m) {
    py::class_<Image>(m, "Image", py::buffer_protocol())
        .def(py::init<>(), unlocked_call())
        .def_static("CreateFromFile",
                    [](const TextArg& filename) { return unlocked([&] { return Image::CreateFromFile(filename.c_str()); }); })
        .def_static("Destroy", [](Image image) { unlocked([&] { Image::Destroy(image, true); }); })
        .def("IsValid", &Image::IsValid, unlocked_call())
        .def("GetSize", &Image::GetSize, unlocked_call())
        .def("SaveImage",
             [](const Image& image, const TextArg& filename) {
                 return unlocked([&] { return image.SaveImage(filename.c_str()); });
             })
        .def("GetType", &Image::GetType, unlocked_call())
        .def("Clone", &Image::Clone, unlocked_call())
        .def_buffer(&image_buffer);
}

}  // namespace pytarn
