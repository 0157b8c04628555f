// NumPy's .npy files of floating-point and 16-bit integer arrays (what
// numpy.save writes): depth, confidence and correspondence maps of
// recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/large_buffer.h"
#include "formats/file_io.h"

namespace tarnsim {

// What the header of a .npy file states.
struct NpyHeader {
    std::vector<std::uint64_t> shape;
    bool integer = false;     // uint16 values, else floating point
    int item_bytes = 8;       // 8: float64, 4: float32, 2: uint16
    bool big_endian = false;
    std::uint64_t value_count = 0;  // the product of `shape`

    std::uint64_t count() const { return value_count; }
};

// Reads the header of the file at `path`. Accepted: format versions 1 to 3,
// C order, float64, float32 or uint16 of either byte order, at most 4
// dimensions.
// Else a Failure (NotFound, IoError, FormatError naming the file and the
// fault). With `inside`, here and below, the file must lie in
// that folder (formats/file_io.h).
Status read_npy_header(const std::string& path, NpyHeader& header, const InsideFolder* inside = nullptr);

// Reads the header of the file at `path` and checks that its array has
// exactly `shape` and a type the caller takes; else the Failure read_npy
// gives.
Status check_npy_shape(const std::string& path, const std::vector<std::uint64_t>& shape, const char* what,
                       const InsideFolder* inside = nullptr, double integer_unit = 0.0);

// Reads the array in the file at `path`, which must have exactly `shape`
// and end where its values end, as doubles. The values are read straight
// into `values` (a file shortened meanwhile fails, it cannot crash).
// `what` names the array in messages ("depth map"). A uint16 array is taken
// only with a positive `integer_unit`, each value becoming value *
// integer_unit (a depth map's whole millimetres, or its manifest's scale);
// with 0 it is refused, naming the types the array may have.
Status read_npy(const std::string& path, const std::vector<std::uint64_t>& shape, const char* what,
                LargeVector<double>& values, const InsideFolder* inside = nullptr, double integer_unit = 0.0);

// "(1024, 1280)", as numpy prints a shape.
std::string shape_text(const std::vector<std::uint64_t>& shape);

}  // namespace tarnsim
