// Array and list arguments handed to the camera library as bare pointers.
//
// The library reads a fixed number of values through each such pointer, so
// every argument is checked against that count first: a shorter one raises
// ValueError and the library is never called with it.
#pragma once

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

// The data pointer of `array`, once it holds at least `needed` values.
template <class T>
const T* checked_data(const CArray<T>& array, py::ssize_t needed, const char* what) {
    require_values(array.size(), needed, what);
    return array.data();
}

// A list of floats copied into a float array the library can read; an empty
// list is passed as a null pointer.
inline const float* checked_data(const std::vector<float>& values, py::ssize_t needed, const char* what) {
    require_values(static_cast<py::ssize_t>(values.size()), needed, what);
    return values.empty() ? nullptr : values.data();
}

}  // namespace pytarn
