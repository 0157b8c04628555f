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
// (height, width, 3). An empty image, one of type None, of a type whose
// layout is unknown, or one the program destroyed exposes no memory.
BufferLayout image_buffer(Image& image, bool live) {
    if (!live) return no_memory();
    const Tarn::Size size = image.GetSize();
    const ImageType::Enum type = image.GetType();
    if (size.width <= 0 || size.height <= 0) return no_memory();
    switch (type) {
        case ImageType::Mono8: return grid_layout(image.GetDataPtr(), size.height, size.width, 0);
        case ImageType::RGB8:
        case ImageType::BGR8: return grid_layout(image.GetDataPtr(), size.height, size.width, 3);
        default: return no_memory();
    }
}

// Destroyed when no view shows its pixels any more: until then neither freed
// nor handed to the next image of its size (`no_reuse` false).
void destroy(const Image& image, bool no_reuse) {
    destroy_unless_viewed(image, [no_reuse](Image handle) { Image::Destroy(handle, no_reuse); });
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
        "ImageDestroy", [](const Image& image, bool no_reuse) { destroy(image, no_reuse); },
        py::arg("img"), py::arg("no_reuse") = true, "Destroy the image");
}

void register_Image(py::module_& m) {
    py::class_<Image> type(m, "Image", py::buffer_protocol());
    type
        .def(py::init<>(), unlocked_call())
        .def_static("CreateFromFile",
                    [](const TextArg& filename) { return unlocked([&] { return Image::CreateFromFile(filename.c_str()); }); })
        .def_static("Destroy", [](const Image& image) { destroy(image, true); })
        .def("IsValid", &valid_unless_destroyed<Image>)
        .def("GetSize", &Image::GetSize, unlocked_call())
        .def("SaveImage",
             [](const Image& image, const TextArg& filename) {
                 return unlocked([&] { return image.SaveImage(filename.c_str()); });
             })
        .def("GetType", &Image::GetType, unlocked_call())
        .def("Clone", &Image::Clone, unlocked_call());
    def_library_buffer<Image>(type, {&library_object<Image>, &image_buffer});
}

}  // namespace pytarn
