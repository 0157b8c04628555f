// What the X1 and X2 settings records share: accessors of the three-entry
// HDR tables (which have no attribute of their own) and the custom
// transformation record with its SetTransform.
#pragma once

#include <algorithm>
#include <type_traits>

#include "binding/arrays.h"
#include "binding/unlocked.h"

namespace pytarn {

constexpr int kHdrEntries = 3;
constexpr int kTransformValues = 16;

// One HDR table of a capture record and the values its setter accepts, both
// ends included.
template <class Options, class T>
struct HdrTable {
    T (Options::*entries)[kHdrEntries];
    T min;
    T max;
};

inline bool hdr_index_valid(int index) { return index >= 0 && index < kHdrEntries; }

// getter(index): the entry, or -1 for an index outside the table; never raises.
template <class Options, class T>
auto hdr_getter(HdrTable<Options, T> table) {
    return [table](const Options& opts, int index) -> T {
        return hdr_index_valid(index) ? (opts.*table.entries)[index] : static_cast<T>(-1);
    };
}

// setter(index, value): stores the value and returns true only for a valid
// index and a value in range; otherwise the record stays as it was. The range
// test is written so that NaN fails it.
template <class Options, class T>
auto hdr_setter(HdrTable<Options, T> table) {
    return [table](Options& opts, int index, T value) {
        if (!hdr_index_valid(index) || !(value >= table.min && value <= table.max)) return false;
        (opts.*table.entries)[index] = value;
        return true;
    };
}

// Copies the first 16 values of `matrix` (row-major 4x4; extra values are
// ignored) into the record. The array is converted and checked with the lock
// held, so a short one raises before the record is touched; only the copy
// runs without the lock.
template <class Options>
void set_transform(Options& opts, const CArray<double>& matrix) {
    static_assert(std::extent_v<decltype(Options::transform)> == kTransformValues, "4x4 transform");
    const double* values = checked_data(matrix, kTransformValues, "transform");
    unlocked([&] { std::copy_n(values, kTransformValues, opts.transform); });
}

// X1_CustomTransformOptions and X2_CustomTransformOptions: the coordinate
// choice is an attribute; the transform can only be set.
template <class Options>
void register_custom_transform_options(py::module_& m, const char* name) {
    py::class_<Options>(m, name)
        .def(py::init<>(), unlocked_call())
        .def_readwrite("coordinate_select", &Options::coordinate_select)
        .def("SetTransform", &set_transform<Options>);
}

}  // namespace pytarn
