// Reading the vertices of PLY files, ours and other writers'. Sizes from the
// header are checked against the file before anything is allocated; binary
// files with fixed-size records are decoded a buffer at a time.
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "core/kept_blocks.h"
#include "formats/buffered_input.h"
#include "formats/byte_order.h"
#include "formats/file_io.h"
#include "formats/ply.h"
#include "formats/ply_header.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

// Longer than any number written in text; a longer token is garbage.
constexpr std::size_t kMaxToken = 128;

bool parse_count(std::string_view text, std::uint64_t& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool parse_number(std::string_view text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end && begin != end;
}

template <class T>
T load(const unsigned char* p, bool swap) {
    T value;
    unsigned char bytes[sizeof(T)];
    copy_ordered(bytes, p, sizeof(T), swap);
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

double load_as_double(PlyScalar type, const unsigned char* p, bool swap) {
    switch (type) {
        case PlyScalar::Int8: return load<std::int8_t>(p, swap);
        case PlyScalar::UInt8: return load<std::uint8_t>(p, swap);
        case PlyScalar::Int16: return load<std::int16_t>(p, swap);
        case PlyScalar::UInt16: return load<std::uint16_t>(p, swap);
        case PlyScalar::Int32: return load<std::int32_t>(p, swap);
        case PlyScalar::UInt32: return load<std::uint32_t>(p, swap);
        case PlyScalar::Float32: return load<float>(p, swap);
        case PlyScalar::Float64: return load<double>(p, swap);
    }
    return 0;
}

// One property of `n` fixed-size records into every third double of `dst`.
template <class T>
void decode_column(const unsigned char* src, std::size_t stride, std::size_t n, bool swap, double* dst) {
    if (!swap) {
        for (std::size_t i = 0; i < n; ++i, src += stride, dst += 3) {
            T value;
            std::memcpy(&value, src, sizeof value);
            *dst = static_cast<double>(value);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i, src += stride, dst += 3) *dst = static_cast<double>(load<T>(src, true));
    }
}

void decode_column(PlyScalar type, const unsigned char* src, std::size_t stride, std::size_t n, bool swap, double* dst) {
    switch (type) {
        case PlyScalar::Int8: decode_column<std::int8_t>(src, stride, n, swap, dst); break;
        case PlyScalar::UInt8: decode_column<std::uint8_t>(src, stride, n, swap, dst); break;
        case PlyScalar::Int16: decode_column<std::int16_t>(src, stride, n, swap, dst); break;
        case PlyScalar::UInt16: decode_column<std::uint16_t>(src, stride, n, swap, dst); break;
        case PlyScalar::Int32: decode_column<std::int32_t>(src, stride, n, swap, dst); break;
        case PlyScalar::UInt32: decode_column<std::uint32_t>(src, stride, n, swap, dst); break;
        case PlyScalar::Float32: decode_column<float>(src, stride, n, swap, dst); break;
        case PlyScalar::Float64: decode_column<double>(src, stride, n, swap, dst); break;
    }
}

// Most chunks hold no NaN: a pass two values at a time tells.
bool any_nan(const double* values, std::uint64_t n) {
    std::uint64_t i = 0;
#ifdef __SSE2__
    __m128d unordered = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_loadu_pd(values + i);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v, v));
    }
    if (_mm_movemask_pd(unordered) != 0) return true;
#endif
    for (; i < n; ++i)
        if (std::isnan(values[i])) return true;
    return false;
}

// Where the vertex values go: slot 0..2 are x, y, z and 3..5 nx, ny, nz.
struct Sink {
    double* points = nullptr;
    double* normals = nullptr;
    std::vector<int> slots;  // by property; -1 for a property not kept
    double scale = 1.0;      // file unit to millimetres

    double* target(int slot, std::uint64_t index) const {
        return (slot < 3 ? points : normals) + 3 * index + slot % 3;
    }

    // Points with a NaN coordinate become "no point" (0, 0, 0), the others
    // millimetres; NaN normal values become 0. Run on each decoded chunk
    // while it is still in cache.
    void finish(std::uint64_t first, std::uint64_t n) const {
        double* p = points + 3 * first;
        const std::uint64_t to_visit = scale == 1.0 && !any_nan(p, 3 * n) ? 0 : n;
        for (std::uint64_t i = 0; i < to_visit; ++i, p += 3) {
            if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) {
                p[0] = p[1] = p[2] = 0;
            } else if (scale != 1.0) {
                p[0] *= scale;
                p[1] *= scale;
                p[2] *= scale;
            }
        }
        if (!normals) return;
        for (double* v = normals + 3 * first; v != normals + 3 * (first + n); ++v)
            if (std::isnan(*v)) *v = 0;
    }
};

// Where slots `first`..`first`+2 sit as three consecutive doubles in the
// file's byte order matching ours, their byte offset in the record; else -1.
std::ptrdiff_t packed_triple(const PlyElement& e, const std::vector<std::size_t>& offsets, const Sink& sink,
                             int first, bool swap) {
    if (swap) return -1;
    std::ptrdiff_t at[3] = {-1, -1, -1};
    for (std::size_t k = 0; k < e.properties.size(); ++k) {
        const int slot = sink.slots[k];
        if (slot >= first && slot < first + 3 && e.properties[k].type == PlyScalar::Float64)
            at[slot - first] = std::ptrdiff_t(offsets[k]);
    }
    return at[0] >= 0 && at[1] == at[0] + 8 && at[2] == at[0] + 16 ? at[0] : -1;
}

void copy_triples(const unsigned char* src, std::size_t stride, std::size_t n, double* dst) {
    for (std::size_t i = 0; i < n; ++i, src += stride, dst += 3) std::memcpy(dst, src, 3 * sizeof(double));
}

// Records read straight into the points, a cache-sized run at a time, each
// run then packed in place to x, y, z: one copy by the kernel instead of two.
constexpr std::size_t kDirectRunBytes = std::size_t(1) << 20;

class Reader {
public:
    Reader(std::FILE* file, const std::string& path) : in_(file), where_("PLY file " + quoted(path)) {}

    // Reads (or, without a sink, skips) the records of `e`.
    Status records(const PlyElement& e, PlyEncoding encoding, const Sink* sink);
    BufferedInput& input() { return in_; }
    const std::string& where() const { return where_; }

private:
    Status binary_records(const PlyElement& e, bool swap, const Sink* sink);
    Status direct_records(const PlyElement& e, std::size_t stride, const Sink& sink, std::uint64_t& done);
    Status ascii_records(const PlyElement& e, const Sink* sink);
    Failure format_error(const std::string& what) const { return Failure{E::FormatError, where_ + " " + what}; }
    Failure truncated(const PlyElement& e, std::uint64_t index) const {
        return format_error("is truncated: " + e.name + " data ends at " + e.name + " " + std::to_string(index) +
                            " of " + std::to_string(e.count));
    }

    BufferedInput in_;
    std::string where_;
};

Status Reader::records(const PlyElement& e, PlyEncoding encoding, const Sink* sink) {
    if (encoding == PlyEncoding::Ascii) return ascii_records(e, sink);
    return binary_records(e, (encoding == PlyEncoding::LittleEndian) != host_is_little_endian(), sink);
}

Status Reader::binary_records(const PlyElement& e, bool swap, const Sink* sink) {
    bool fixed = true;
    std::size_t stride = 0;
    std::vector<std::size_t> offsets;
    for (const PlyProperty& p : e.properties) {
        fixed = fixed && !p.list;
        offsets.push_back(stride);
        stride += p.list ? size_of(p.count_type) : size_of(p.type);
    }
    if (fixed) {
        if (!sink) {
            if (!in_.skip(e.count * stride)) return truncated(e, 0);
            return {};
        }
        // Our own files hold x, y, z (and nx, ny, nz) as consecutive doubles:
        // copied a triple at a time rather than decoded value by value.
        const std::ptrdiff_t packed[2] = {packed_triple(e, offsets, *sink, 0, swap),
                                          sink->normals ? packed_triple(e, offsets, *sink, 3, swap) : -1};
        std::uint64_t done = 0;
        if (packed[0] == 0 && !sink->normals) TARN_TRY(direct_records(e, stride, *sink, done));
        while (done < e.count) {
            if (!in_.need(stride)) return truncated(e, done);
            const std::size_t n = std::size_t(std::min<std::uint64_t>(e.count - done, in_.available() / stride));
            for (int triple = 0; triple < 2; ++triple)
                if (packed[triple] >= 0)
                    copy_triples(in_.data() + packed[triple], stride, n, sink->target(3 * triple, done));
            for (std::size_t k = 0; k < e.properties.size(); ++k) {
                const int slot = sink->slots[k];
                if (slot >= 0 && packed[slot / 3] < 0)
                    decode_column(e.properties[k].type, in_.data() + offsets[k], stride, n, swap,
                                  sink->target(slot, done));
            }
            sink->finish(done, n);
            in_.advance(n * stride);
            done += n;
        }
        return {};
    }
    for (std::uint64_t i = 0; i < e.count; ++i) {
        for (std::size_t k = 0; k < e.properties.size(); ++k) {
            const PlyProperty& p = e.properties[k];
            if (p.list) {
                const std::size_t count_size = size_of(p.count_type);
                if (!in_.need(count_size)) return truncated(e, i);
                const double count = load_as_double(p.count_type, in_.data(), swap);
                in_.advance(count_size);
                if (count < 0) return format_error("has a negative list length in " + e.name + " " + std::to_string(i));
                if (!in_.skip(std::uint64_t(count) * size_of(p.type))) return truncated(e, i);
            } else {
                const std::size_t size = size_of(p.type);
                if (!in_.need(size)) return truncated(e, i);
                if (sink && sink->slots[k] >= 0) *sink->target(sink->slots[k], i) = load_as_double(p.type, in_.data(), swap);
                in_.advance(size);
            }
        }
    }
    if (sink) sink->finish(0, e.count);
    return {};
}

// For records that begin with x, y, z as doubles of our byte order and keep
// nothing else: first what the input holds buffered, then runs straight
// from the file into the points while the run's bytes fit in the points not
// yet read; the rest is left to the buffered path (`done` tells where).
Status Reader::direct_records(const PlyElement& e, std::size_t stride, const Sink& sink, std::uint64_t& done) {
    const std::size_t buffered = in_.available() / stride;
    if (buffered > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(e.count, buffered));
        copy_triples(in_.data(), stride, n, sink.points);
        sink.finish(0, n);
        in_.advance(n * stride);
        done = n;
    }
    const std::size_t run = std::max<std::size_t>(1, kDirectRunBytes / stride);
    for (;;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(run, e.count - done));
        if (n == 0 || n * stride > (e.count - done) * 3 * sizeof(double)) return {};
        unsigned char* const target = reinterpret_cast<unsigned char*>(sink.points + 3 * done);
        // The buffer may end inside a record: its start goes first.
        const std::size_t head = in_.available();
        std::memcpy(target, in_.data(), head);
        in_.advance(head);
        if (in_.read_unbuffered(target + head, n * stride - head) != n * stride - head) return truncated(e, done);
        if (stride != 3 * sizeof(double))
            for (std::size_t i = 1; i < n; ++i) std::memmove(target + 24 * i, target + stride * i, 24);
        sink.finish(done, n);
        done += n;
    }
}

Status Reader::ascii_records(const PlyElement& e, const Sink* sink) {
    // Records without properties hold no text; a huge count of them must not
    // cost a loop of that length.
    if (e.properties.empty()) return {};
    std::string_view token;
    double value = 0;
    for (std::uint64_t i = 0; i < e.count; ++i) {
        for (std::size_t k = 0; k < e.properties.size(); ++k) {
            const PlyProperty& p = e.properties[k];
            const BufferedInput::Got got = in_.token(token, kMaxToken);
            if (got == BufferedInput::Got::End) return truncated(e, i);
            const auto garbage = [&] {
                return format_error("has a malformed value \"" + std::string(token.substr(0, 40)) + "\" for " + p.name +
                                    " of " + e.name + " " + std::to_string(i));
            };
            if (got == BufferedInput::Got::TooLong) {
                token = "(too long)";
                return garbage();
            }
            if (p.list) {
                std::uint64_t count = 0;
                if (!parse_count(token, count)) return garbage();
                for (std::uint64_t j = 0; j < count; ++j) {
                    const BufferedInput::Got item = in_.token(token, kMaxToken);
                    if (item == BufferedInput::Got::End) return truncated(e, i);
                    if (item == BufferedInput::Got::TooLong || !parse_number(token, value)) return garbage();
                }
            } else {
                if (!parse_number(token, value)) return garbage();
                if (sink && sink->slots[k] >= 0) *sink->target(sink->slots[k], i) = value;
            }
        }
    }
    if (sink) sink->finish(0, e.count);
    return {};
}

// The fewest bytes the records of `e` can take.
std::uint64_t minimum_bytes(const PlyElement& e, PlyEncoding encoding) {
    std::uint64_t record = 0;
    for (const PlyProperty& p : e.properties)
        record += encoding == PlyEncoding::Ascii ? 2 : size_of(p.list ? p.count_type : p.type);
    return e.count * record;
}

int find_property(const PlyElement& e, const char* name) {
    for (std::size_t k = 0; k < e.properties.size(); ++k)
        if (e.properties[k].name == name && !e.properties[k].list) return int(k);
    return -1;
}

// The vertex element and which of its properties are x, y, z, nx, ny, nz.
struct VertexLayout {
    std::size_t element = 0;
    int slots[6] = {-1, -1, -1, -1, -1, -1};  // property index of each; -1 absent
    bool has_normals = false;
};

// Finds the vertices in `header` and checks their count, the grid the header
// states and x, y and z.
Status vertex_layout(const PlyHeader& header, const std::string& where, std::uint64_t vertex_count, const PlyGrid* grid,
                     VertexLayout& layout) {
    std::size_t& index = layout.element;
    while (index < header.elements.size() && header.elements[index].name != "vertex") ++index;
    if (index == header.elements.size())
        return Failure{E::FormatError, where + " has no vertex element"};
    const PlyElement& vertex = header.elements[index];
    if (vertex.count != vertex_count)
        return Failure{E::FormatError,
                       where + " holds " + std::to_string(vertex.count) + " vertices; expected " + std::to_string(vertex_count)};
    if (grid && header.grid_width != 0 &&
        (header.grid_width != std::uint64_t(grid->width) || header.grid_height != std::uint64_t(grid->height)))
        return Failure{E::FormatError,
                       where + " is an organised " + std::to_string(header.grid_width) + " x " +
                           std::to_string(header.grid_height) + " point map; read as " + std::to_string(grid->width) +
                           " x " + std::to_string(grid->height) + " its rows would be scrambled"};
    const char* names[] = {"x", "y", "z", "nx", "ny", "nz"};
    for (int s = 0; s < 6; ++s) layout.slots[s] = find_property(vertex, names[s]);
    for (int s = 0; s < 3; ++s)
        if (layout.slots[s] < 0)
            return Failure{E::FormatError, where + " has no " + names[s] + " property in its vertex element"};
    layout.has_normals = layout.slots[3] >= 0 && layout.slots[4] >= 0 && layout.slots[5] >= 0;
    return {};
}

}  // namespace

Status read_ply_layout(const std::string& path, std::size_t vertex_count, const PlyGrid& grid, bool& has_normals,
                       const InsideFolder* inside) {
    TARN_ASSIGN_OR_RETURN(const FileHandle file, open_for_reading(path, "PLY file", inside));
    Reader reader(file.get(), path);
    PlyHeader header;
    VertexLayout layout;
    TARN_TRY(read_ply_header(reader.input(), reader.where(), header));
    TARN_TRY(vertex_layout(header, reader.where(), vertex_count, &grid, layout));
    has_normals = layout.has_normals;
    return {};
}

Expected<PlyPoints> read_ply(const std::string& path, std::size_t vertex_count, double scale, const PlyGrid* grid,
                             const InsideFolder* inside) {
    if (!std::isfinite(scale) || scale <= 0)
        return Failure{E::InvalidArgument, "invalid unit scale for reading " + quoted(path)};
    TARN_ASSIGN_OR_RETURN(const FileHandle file, open_for_reading(path, "PLY file", inside));
    Reader reader(file.get(), path);
    const std::string& where = reader.where();
    PlyHeader header;
    TARN_TRY(read_ply_header(reader.input(), where, header));

    VertexLayout layout;
    TARN_TRY(vertex_layout(header, where, vertex_count, grid, layout));
    const std::size_t vertex_index = layout.element;
    const PlyElement& vertex = header.elements[vertex_index];
    Sink sink;
    sink.slots.assign(vertex.properties.size(), -1);
    const bool has_normals = layout.has_normals;
    for (int s = 0; s < (has_normals ? 6 : 3); ++s) sink.slots[std::size_t(layout.slots[s])] = s;

    // A hostile header must not make us allocate what the file cannot hold.
    std::uint64_t needed = 0;
    for (std::size_t i = 0; i <= vertex_index; ++i) needed += minimum_bytes(header.elements[i], header.encoding);
    if (header.encoding == PlyEncoding::Ascii && needed > 0) --needed;  // the last value needs no separator
    const std::int64_t left = bytes_remaining(file.get());
    if (left >= 0 && needed > std::uint64_t(left) + reader.input().available())
        return Failure{E::FormatError,
                       where + " is truncated: its data cannot hold the " + std::to_string(vertex.count) + " declared vertices"};

    PlyPoints result;
    try {
        // Every value is decoded before the result is handed out.
        result.points = take_block(3 * vertex_count);
        if (has_normals) result.normals = take_block(3 * vertex_count);
    } catch (const std::bad_alloc&) {
        return Failure{E::OutOfMemory, "not enough memory to read " + where};
    }
    sink.points = result.points.data();
    sink.normals = has_normals ? result.normals.data() : nullptr;
    sink.scale = scale;
    for (std::size_t i = 0; i < vertex_index; ++i) TARN_TRY(reader.records(header.elements[i], header.encoding, nullptr));
    Status read = reader.records(vertex, header.encoding, &sink);
    // A read error ends the data early: it is the cause, not the truncation.
    if (reader.input().failed()) return Failure{E::IoError, "cannot read " + where + ": read error"};
    TARN_TRY(std::move(read));
    return result;
}

}  // namespace tarnsim
