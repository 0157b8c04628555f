// Buffer-protocol views of library memory: numpy sees the library's pixels,
// points and map values in place, without a copy. Getters run with the
// interpreter lock held and only ask the library for a size and a pointer.
#pragma once

#include <algorithm>
#include <string>

#include "library.h"

namespace pytarn {

// A buffer that exposes no memory: no pointer, no dimensions, length 0.
inline py::buffer_info empty_buffer() {
    return py::buffer_info(nullptr, 0, std::string(), 0, {}, {}, /*readonly=*/false);
}

// A writable row-major view of height x width cells of `channels` values of
// T each; `channels` 0 gives a 2-D view of one value a cell. A null pointer
// with a non-empty size exposes no memory.
template <class T>
py::buffer_info grid_view(T* data, int height, int width, int channels) {
    if (!data && height > 0 && width > 0) return empty_buffer();  // never describe memory that is not there
    height = std::max(height, 0);
    width = std::max(width, 0);
    const py::ssize_t item = sizeof(T);
    if (channels <= 0)
        return py::buffer_info(data, item, py::format_descriptor<T>::format(), 2, {py::ssize_t(height), py::ssize_t(width)},
                               {item * width, item}, /*readonly=*/false);
    return py::buffer_info(data, item, py::format_descriptor<T>::format(), 3,
                           {py::ssize_t(height), py::ssize_t(width), py::ssize_t(channels)},
                           {item * channels * width, item * channels, item}, /*readonly=*/false);
}

}  // namespace pytarn
