// Array and list arguments handed to the camera library as bare pointers.
//
// The library reads a fixed amount through each such pointer and is told
// nothing about the array, so every argument is checked here, in one place,
// against what its call reads: a row of values (at least that many, in C
// order) or an image (height x width pixels of the channels the image type
// has). An argument that does not fit raises ValueError and the library is
// never called with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

namespace pytarn {

// A numpy argument taken as a C-contiguous array of T: arrays of that kind
// pass as they are, anything else numpy can cast is converted (copied) first.
template <class T>
using CArray = py::array_t<T, py::array::c_style | py::array::forcecast>;

inline void require_values(py::ssize_t available, py::ssize_t needed, const char* what) {
    if (available < needed)
        throw py::value_error(std::string(what) + " needs at least " + std::to_string(needed) + " values, got " +
                              std::to_string(available));
}

// The library walks the values in C order, one item after the other. The
// conversion above makes such an array; this makes sure of it before a
// pointer leaves the module.
template <class T>
void require_c_order(const CArray<T>& array, const char* what) {
    if (!(array.flags() & py::array::c_style))
        throw py::value_error(std::string(what) + " must be a C-contiguous array");
}

// The data pointer of `array`, once it holds at least `needed` values.
template <class T>
const T* checked_data(const CArray<T>& array, py::ssize_t needed, const char* what) {
    require_c_order(array, what);
    require_values(array.size(), needed, what);
    return array.data();
}

// A list of floats copied into a float array the library can read; an empty
// list is passed as a null pointer.
inline const float* checked_data(const std::vector<float>& values, py::ssize_t needed, const char* what) {
    require_values(static_cast<py::ssize_t>(values.size()), needed, what);
    return values.empty() ? nullptr : values.data();
}

// A numpy image handed to the library as an image over the array's bytes:
// (height, width) or (height, width, 1) grey, (height, width, 3) BGR. An
// array of more channels gives its first three (a contiguous copy, held in
// `pixels`); no channels, two channels, fewer than two or more than three
// dimensions, and sides beyond an int are refused, so the library, which
// reads height x width x the type's pixel size bytes, never reads past the
// caller's.
struct ImageArray {
    CArray<unsigned char> pixels;
    Tarn::ImageType::Enum type = Tarn::ImageType::Mono8;
    Tarn::Size size{0, 0};
    unsigned char* data() const { return const_cast<unsigned char*>(pixels.data()); }  // only read
};

inline ImageArray image_array(const CArray<unsigned char>& array, const char* what) {
    const std::string name(what);
    if (array.ndim() < 2) throw py::value_error(name + " needs at least two dimensions (height, width)");
    if (array.ndim() > 3) throw py::value_error(name + " has at most three dimensions (height, width, channels)");
    const py::ssize_t channels = array.ndim() > 2 ? array.shape(2) : 1;
    if (channels == 0 || channels == 2)
        throw py::value_error(name + " has 1 channel (grey) or 3 (BGR), not " + std::to_string(channels));
    if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX) throw py::value_error(name + " is too large");
    ImageArray image;
    image.pixels = channels > 3 ? CArray<unsigned char>::ensure(array[py::make_tuple(py::ellipsis(), py::slice(0, 3, 1))])
                                : array;
    if (!image.pixels) throw py::error_already_set();
    image.type = channels == 1 ? Tarn::ImageType::Mono8 : Tarn::ImageType::BGR8;
    image.size = Tarn::Size{int(array.shape(1)), int(array.shape(0))};
    const py::ssize_t pixels = array.shape(0) * array.shape(1);  // sides within an int: no overflow
    if (pixels > PY_SSIZE_T_MAX / 3) throw py::value_error(name + " is too large");
    checked_data(image.pixels, pixels * (channels == 1 ? 1 : 3), what);
    return image;
}

}  // namespace pytarn
