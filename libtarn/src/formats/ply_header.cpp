/*
 * Parses a PLY header line by line from a BufferedInput: it checks the "ply" magic line, then
 * reads format, element and property lines into a PlyHeader until end_header, skipping blank
 * lines. Comment and obj_info lines are never refused; they only feed the grid size, which is
 * cleared unless both width and height end up stated. Caps on line length, total header bytes,
 * elements, properties and element counts keep a malformed header from growing memory without
 * bound. Every fault returns a FormatError whose message begins with the caller's `where`.
 */
#include "formats/ply_header.h"

#include <charconv>
#include <string_view>

#include "Tarn/ErrorCodes.h"

namespace tarnsim {
namespace {

// The line cap bounds one read; the byte cap is checked against in.consumed() after each line, so
// many short lines still cannot make the header exceed 1 MiB.
constexpr std::size_t kMaxHeaderLine = 64 * 1024;
constexpr std::uint64_t kMaxHeaderBytes = 1 << 20;
constexpr std::size_t kMaxElements = 64;
constexpr std::size_t kMaxProperties = 256;
// No element of a point map file comes near this; larger counts are hostile.
constexpr std::uint64_t kMaxElementCount = std::uint64_t(1) << 32;

// Accepts both the classic PLY type names and their sized aliases; on an unknown name it returns
// false and leaves `type` untouched.
bool scalar_named(std::string_view name, PlyScalar& type) {
    static const struct {
        const char* name;
        PlyScalar type;
    } kNames[] = {
        {"char", PlyScalar::Int8},       {"int8", PlyScalar::Int8},       {"uchar", PlyScalar::UInt8},
        {"uint8", PlyScalar::UInt8},     {"short", PlyScalar::Int16},     {"int16", PlyScalar::Int16},
        {"ushort", PlyScalar::UInt16},   {"uint16", PlyScalar::UInt16},   {"int", PlyScalar::Int32},
        {"int32", PlyScalar::Int32},     {"uint", PlyScalar::UInt32},     {"uint32", PlyScalar::UInt32},
        {"float", PlyScalar::Float32},   {"float32", PlyScalar::Float32}, {"double", PlyScalar::Float64},
        {"float64", PlyScalar::Float64},
    };
    for (const auto& entry : kNames) {
        if (name == entry.name) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

// Runs of spaces or tabs separate words and never yield empty ones, so "a  b" gives two words and
// a blank line gives none.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The whole word must be a number: from_chars takes no sign for an unsigned value and fails on
// overflow, and the end check refuses trailing text such as "12x".
bool parse_count(std::string_view text, std::uint64_t& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// make_header writes "height H, vertices row by row", so the height word of our own comment
// carries a trailing comma.
std::string_view without_comma(std::string_view word) {
    return !word.empty() && word.back() == ',' ? word.substr(0, word.size() - 1) : word;
}

// The grid size a comment or obj_info line states; lines that state none
// change nothing.
void read_grid_size(const std::vector<std::string_view>& w, PlyHeader& h) {
    // For "comment organised point map width 1280 height 1024, vertices row by row", w[5] is
    // "1280" and w[7] is "1024,"; the grid changes only if both parse.
    if (w[0] == "comment" && w.size() >= 8 && w[1] == "organised" && w[2] == "point" && w[3] == "map" &&
        w[4] == "width" && w[6] == "height") {
        std::uint64_t width = 0, height = 0;
        if (parse_count(w[5], width) && parse_count(without_comma(w[7]), height)) h.grid_width = width, h.grid_height = height;
    } else if (w[0] == "obj_info" && w.size() == 3) {
        // Writers of unorganised clouds put num_rows 1: that states no grid.
        std::uint64_t value = 0;
        if (!parse_count(w[2], value)) return;
        if (w[1] == "num_cols") h.grid_width = value;
        // A stated row count of 1 is kept as 0, which the final check in read_ply_header turns
        // into no grid at all.
        if (w[1] == "num_rows") h.grid_height = value == 1 ? 0 : value;
    }
}

}  // namespace

std::size_t size_of(PlyScalar type) {
    switch (type) {
        case PlyScalar::Int8: case PlyScalar::UInt8: return 1;
        case PlyScalar::Int16: case PlyScalar::UInt16: return 2;
        case PlyScalar::Int32: case PlyScalar::UInt32: case PlyScalar::Float32: return 4;
        case PlyScalar::Float64: return 8;
    }
    return 0;
}

Status read_ply_header(BufferedInput& in, const std::string& where, PlyHeader& h) {
    const auto error = [&](const std::string& what) { return Failure{Tarn::ErrorCode::FormatError, where + " " + what}; };
    std::string line;
    // The first line must consist of the single word "ply", with nothing after it.
    if (in.line(line, kMaxHeaderLine) != BufferedInput::Got::Ok || split(line).size() != 1 || split(line)[0] != "ply")
        return error("is not a PLY file (bad magic)");
    for (;;) {
        const BufferedInput::Got got = in.line(line, kMaxHeaderLine);
        if (got == BufferedInput::Got::TooLong || in.consumed() > kMaxHeaderBytes) return error("has an oversized header");
        if (got == BufferedInput::Got::End) return error("is truncated in its header (no end_header)");
        const std::vector<std::string_view> w = split(line);
        if (w.empty()) continue;
        // These lines are handled before the format check, so they may appear anywhere in the
        // header, even ahead of the format line.
        if (w[0] == "comment" || w[0] == "obj_info") {
            read_grid_size(w, h);
            continue;
        }
        if (w[0] == "end_header") break;
        if (w[0] == "format") {
            // A second format line is refused, because by then the encoding is no longer None.
            if (w.size() != 3 || h.encoding != PlyEncoding::None) return error("has a malformed format line");
            if (w[1] == "ascii") h.encoding = PlyEncoding::Ascii;
            else if (w[1] == "binary_little_endian") h.encoding = PlyEncoding::LittleEndian;
            else if (w[1] == "binary_big_endian") h.encoding = PlyEncoding::BigEndian;
            else return error("has an unknown format \"" + std::string(w[1]) + "\"");
        } else if (w[0] == "element") {
            PlyElement e;
            if (w.size() != 3 || !parse_count(w[2], e.count)) return error("has a malformed element line");
            // The count is parsed into 64 bits first, so an oversized count fails here with a
            // message instead of wrapping around.
            if (e.count > kMaxElementCount) return error("declares an absurd element count " + std::string(w[2]));
            // The check comes before push_back, so a header holds at most kMaxElements elements.
            if (h.elements.size() == kMaxElements) return error("declares too many elements");
            e.name = std::string(w[1]);
            h.elements.push_back(std::move(e));
        } else if (w[0] == "property") {
            // A property always belongs to the most recently declared element.
            if (h.elements.empty()) return error("has a property before any element");
            PlyElement& e = h.elements.back();
            PlyProperty p;
            if (w.size() == 5 && w[1] == "list") {
                p.list = true;
                // A list's count type must be an integer, because it gives the number of items
                // that follow.
                if (!scalar_named(w[2], p.count_type) || !scalar_named(w[3], p.type) ||
                    p.count_type == PlyScalar::Float32 || p.count_type == PlyScalar::Float64)
                    return error("has a list property with invalid types: \"" + line.substr(0, 80) + "\"");
                p.name = std::string(w[4]);
            } else if (w.size() == 3) {
                if (!scalar_named(w[1], p.type)) return error("has a property of unknown type \"" + std::string(w[1]) + "\"");
                p.name = std::string(w[2]);
            } else {
                return error("has a malformed property line \"" + line.substr(0, 80) + "\"");
            }
            // Names must be unique within one element; the linear scan stays short because an
            // element has at most kMaxProperties properties.
            for (const PlyProperty& other : e.properties)
                if (other.name == p.name) return error("repeats property \"" + p.name + "\" of " + e.name);
            if (e.properties.size() == kMaxProperties) return error("declares too many properties");
            e.properties.push_back(std::move(p));
        } else {
            return error("has an unknown header line \"" + line.substr(0, 80) + "\"");
        }
    }
    if (h.encoding == PlyEncoding::None) return error("has no format line");
    // Half a statement states no grid.
    if (h.grid_width == 0 || h.grid_height == 0) h.grid_width = h.grid_height = 0;
    return {};
}

}  // namespace tarnsim
