// Writing organised point maps as PLY. Vertex records are assembled in a
// reusable chunk and written in large blocks: a map has a million points.
// Binary millimetre points without normals or colours already lie in memory
// as the file's records and are written straight from there.
#include "formats/ply.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "core/helper_threads.h"
#include "formats/byte_order.h"
#include "formats/file_io.h"
#include "formats/image_limits.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

// Vertices a chunk: binary chunks of a few megabytes, so that a helper's
// packing and this thread's writing each run long enough to overlap.
constexpr std::size_t kBinaryChunkVertices = 1 << 17;
constexpr std::size_t kTextChunkVertices = 8192;

std::string format_double(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string unit_comment(double scale) {
    if (scale == 1.0) return "comment unit millimetre\n";
    if (scale == 0.001) return "comment unit metre\n";
    return "comment unit millimetre x " + format_double(scale) + "\n";
}

std::string make_header(const PlyWrite& r, std::size_t count) {
    std::string h = "ply\n";
    h += r.binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n";
    h += "comment organised point map width " + std::to_string(r.width) + " height " + std::to_string(r.height) +
         ", vertices row by row\n";
    h += unit_comment(r.scale);
    h += "element vertex " + std::to_string(count) + "\n";
    h += "property double x\nproperty double y\nproperty double z\n";
    if (r.normals) h += "property double nx\nproperty double ny\nproperty double nz\n";
    if (r.colors) h += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    h += "end_header\n";
    return h;
}

// Red, green and blue of vertex i.
inline void rgb_of(const PlyWrite& r, std::size_t i, unsigned char* out) {
    const unsigned char* c = r.colors;
    switch (r.color_order) {
        case PixelOrder::Gray: out[0] = out[1] = out[2] = c[i]; break;
        case PixelOrder::RGB: out[0] = c[3 * i]; out[1] = c[3 * i + 1]; out[2] = c[3 * i + 2]; break;
        default: out[0] = c[3 * i + 2]; out[1] = c[3 * i + 1]; out[2] = c[3 * i]; break;  // BGR
    }
}

std::size_t binary_stride(const PlyWrite& r) { return 24 + (r.normals ? 24 : 0) + (r.colors ? 3 : 0); }

// Three doubles a vertex into records of `stride` bytes, little-endian.
void fill_triples(const double* src, double scale, std::size_t n, std::size_t stride, unsigned char* out) {
    if (scale == 1.0 && host_is_little_endian()) {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(out + i * stride, src + 3 * i, 24);
        return;
    }
    const bool swap = !host_is_little_endian();
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            const double v = src[3 * i + k] * scale;
            copy_ordered(out + i * stride + 8 * k, &v, 8, swap);
        }
    }
}

// Records [first, first + n) into `out`, one field at a time so that each
// pass is a tight loop; returns the bytes used.
std::size_t fill_binary(const PlyWrite& r, std::size_t first, std::size_t n, unsigned char* out) {
    const std::size_t stride = binary_stride(r);
    fill_triples(r.points + 3 * first, r.scale, n, stride, out);
    if (r.normals) fill_triples(r.normals + 3 * first, 1.0, n, stride, out + 24);
    if (r.colors) {
        unsigned char* p = out + stride - 3;
        const unsigned char* c = r.colors;
        switch (r.color_order) {
            case PixelOrder::Gray:
                c += first;
                for (std::size_t i = 0; i < n; ++i, p += stride) p[0] = p[1] = p[2] = c[i];
                break;
            case PixelOrder::RGB:
                c += 3 * first;
                for (std::size_t i = 0; i < n; ++i, p += stride) std::memcpy(p, c + 3 * i, 3);
                break;
            case PixelOrder::BGR:
                c += 3 * first;
                for (std::size_t i = 0; i < n; ++i, p += stride) {
                    p[0] = c[3 * i + 2];
                    p[1] = c[3 * i + 1];
                    p[2] = c[3 * i];
                }
                break;
        }
    }
    return n * stride;
}

// Room for any double or byte in text, with its separator.
constexpr std::size_t kMaxNumberText = 32;

char* put_number(char* p, double value) {
    const auto r = std::to_chars(p, p + kMaxNumberText, value);
    return r.ec == std::errc() ? r.ptr : p;
}

// Text records [first, first + n) appended to `out`; doubles in their
// shortest exact form, so reading gives back the same values.
void fill_ascii(const PlyWrite& r, std::size_t first, std::size_t n, std::string& out) {
    char line[9 * (kMaxNumberText + 1)];
    for (std::size_t i = first; i < first + n; ++i) {
        char* p = line;
        for (int k = 0; k < 3; ++k) {
            p = put_number(p, r.points[3 * i + k] * r.scale);
            *p++ = ' ';
        }
        if (r.normals) {
            for (int k = 0; k < 3; ++k) {
                p = put_number(p, r.normals[3 * i + k]);
                *p++ = ' ';
            }
        }
        if (r.colors) {
            unsigned char rgb[3];
            rgb_of(r, i, rgb);
            for (int k = 0; k < 3; ++k) {
                p = put_number(p, rgb[k]);
                *p++ = ' ';
            }
        }
        p[-1] = '\n';
        out.append(line, p);
    }
}

}  // namespace

Status write_ply(const std::string& path, const PlyWrite& r) {
    if (!r.points) return Failure{E::InvalidArgument, "no points to write to " + quoted(path)};
    // One row may be longer than a side: the containers hold such clouds.
    if (r.width < 1 || r.height < 1 || (r.width > kMaxImageSide && r.height != 1) || r.height > kMaxImageSide)
        return Failure{E::InvalidArgument,
                       "cannot write a " + std::to_string(r.width) + " x " + std::to_string(r.height) +
                           " point map to " + quoted(path) + ": sides must be 1 to 32768 (one row may be longer)"};
    if (!std::isfinite(r.scale) || r.scale <= 0)
        return Failure{E::InvalidArgument, "invalid unit scale " + format_double(r.scale) + " for " + quoted(path)};

    const std::size_t count = std::size_t(r.width) * std::size_t(r.height);
    const std::string header = make_header(r, count);
    // Millimetre points alone on a little-endian host are their own records.
    const bool records_in_memory = r.binary && !r.normals && !r.colors && r.scale == 1.0 && host_is_little_endian();
    std::vector<unsigned char> chunks[2];
    std::string text;
    try {
        if (r.binary && !records_in_memory) {
            const std::size_t chunk_bytes = std::min(kBinaryChunkVertices, count) * binary_stride(r);
            chunks[0].resize(chunk_bytes);
            if (count > kBinaryChunkVertices) chunks[1].resize(chunk_bytes);
        } else if (!r.binary) {
            text.reserve(kTextChunkVertices * 64);
        }
    } catch (const std::bad_alloc&) {
        return Failure{E::OutOfMemory, "not enough memory to write " + quoted(path)};
    }

    OutputFile file(path, "PLY file");
    TARN_TRY(file.open());
    Status ok = file.write(header.data(), header.size());
    if (records_in_memory) {
        if (ok) ok = file.write(r.points, count * binary_stride(r));
        return file.finish(std::move(ok));
    }
    if (r.binary) {
        // Chunks in turn: a helper packs the next while this thread writes
        // the last, so packing costs little beside the write itself.
        std::size_t bytes[2] = {fill_binary(r, 0, std::min(kBinaryChunkVertices, count), chunks[0].data()), 0};
        for (std::size_t k = 0, first = 0; ok && first < count; ++k, first += kBinaryChunkVertices) {
            const std::size_t next = first + kBinaryChunkVertices;
            unsigned char* const ready = chunks[k % 2].data();
            unsigned char* const spare = chunks[(k + 1) % 2].data();
            run_on_helpers(next < count ? 2 : 1, [&](int task) {
                if (task == 0)
                    ok = file.write(ready, bytes[k % 2]);
                else
                    bytes[(k + 1) % 2] = fill_binary(r, next, std::min(kBinaryChunkVertices, count - next), spare);
            });
        }
        return file.finish(std::move(ok));
    }
    for (std::size_t first = 0; ok && first < count; first += kTextChunkVertices) {
        text.clear();
        fill_ascii(r, first, std::min(kTextChunkVertices, count - first), text);
        ok = file.write(text.data(), text.size());
    }
    return file.finish(std::move(ok));
}

}  // namespace tarnsim
