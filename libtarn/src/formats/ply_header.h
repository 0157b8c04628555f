// The header of a PLY file: its encoding and the elements with their
// properties, as the vertex reader needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "formats/buffered_input.h"

namespace tarnsim {

enum class PlyScalar : unsigned char { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

std::size_t size_of(PlyScalar type);

struct PlyProperty {
    std::string name;
    PlyScalar type = PlyScalar::Float64;  // of the items, for a list
    bool list = false;
    PlyScalar count_type = PlyScalar::UInt8;
};

struct PlyElement {
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

enum class PlyEncoding { None, Ascii, LittleEndian, BigEndian };

struct PlyHeader {
    PlyEncoding encoding = PlyEncoding::None;
    std::vector<PlyElement> elements;
    // The grid the vertices are laid out in, when the header states one (our
    // "comment organised point map width W height H", or obj_info num_cols /
    // num_rows with more than one row, as other writers put it); 0 otherwise.
    std::uint64_t grid_width = 0;
    std::uint64_t grid_height = 0;
};

// Reads the header up to and including "end_header", leaving `in` at the
// first data byte. FormatError, the message starting with `where`, when the
// header is malformed, truncated or oversized.
Status read_ply_header(BufferedInput& in, const std::string& where, PlyHeader& header);

}  // namespace tarnsim
