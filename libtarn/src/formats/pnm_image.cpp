// Binary PNM: P5 (grey) and P6 (RGB). The magic follows the pixels, not the
// extension, so .pgm, .ppm and .pnm all take either.
#include <cstdio>
#include <utility>
#include <new>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "formats/file_io.h"
#include "formats/image_codecs.h"
#include "formats/image_limits.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a header number, skipping whitespace and comments before it. The
// character after the digits is consumed when it is whitespace (for maxval
// that is the single separator before the pixels).
bool read_header_number(std::FILE* file, long& value, bool& ended_with_space) {
    int c = std::fgetc(file);
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) c = std::fgetc(file);
        } else if (is_space(c)) {
            c = std::fgetc(file);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = std::fgetc(file)) {
        value = value * 10 + (c - '0');
        if (value > 1000000000L) return false;
    }
    ended_with_space = is_space(c);
    if (!ended_with_space && c != EOF) std::ungetc(c, file);
    return true;
}

}  // namespace

Expected<RasterImage> read_pnm(const std::string& path, const InsideFolder* inside) {
    TARN_ASSIGN_OR_RETURN(const FileHandle file, open_for_reading(path, "PNM image", inside));
    std::FILE* f = file.get();
    const std::string where = "PNM image " + quoted(path);

    const int p = std::fgetc(f), kind = std::fgetc(f);
    if (p != 'P' || kind < '1' || kind > '7')
        return Failure{E::FormatError, where + " is not a PNM file (bad magic)"};
    if (kind != '5' && kind != '6')
        return Failure{E::FormatError,
                       where + " is of kind P" + char(kind) + "; only binary grey (P5) and colour (P6) are supported"};
    long width = 0, height = 0, maxval = 0;
    bool space = false;
    if (!read_header_number(f, width, space) || !read_header_number(f, height, space) ||
        !read_header_number(f, maxval, space) || !space)
        return Failure{E::FormatError, where + " has a malformed or truncated header"};
    const int channels = kind == '5' ? 1 : 3;
    if (maxval < 1 || maxval > 65535)
        return Failure{E::FormatError, where + " has an invalid maxval " + std::to_string(maxval)};
    if (!image_size_acceptable(width, height, channels))
        return Failure{E::FormatError,
                       where + " has an invalid or too large size " + std::to_string(width) + " x " + std::to_string(height)};

    const int sample_bytes = maxval > 255 ? 2 : 1;
    const std::size_t row_samples = std::size_t(width) * channels;
    if (!may_hold(f, std::uint64_t(row_samples) * sample_bytes * std::uint64_t(height)))
        return Failure{E::FormatError,
                       where + " is truncated: its data cannot hold " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels"};
    std::vector<unsigned char> pixels, row;
    try {
        pixels.resize(row_samples * height);
        row.resize(row_samples * sample_bytes);
    } catch (const std::bad_alloc&) {
        return Failure{E::OutOfMemory, "not enough memory to read " + where};
    }
    // Samples scaled to 0..255; values above maxval are clamped.
    unsigned char table[256];
    for (unsigned v = 0; v < 256; ++v)
        table[v] = static_cast<unsigned char>(v >= unsigned(maxval) ? 255 : (v * 255 + maxval / 2) / maxval);
    for (long y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size())
            return Failure{E::FormatError,
                           where + " is truncated: pixel data ends in row " + std::to_string(y) + " of " +
                               std::to_string(height)};
        unsigned char* out = pixels.data() + row_samples * y;
        for (std::size_t i = 0; i < row_samples; ++i) {
            if (sample_bytes == 1) {
                out[i] = table[row[i]];
            } else {
                const unsigned long v = (static_cast<unsigned long>(row[2 * i]) << 8) | row[2 * i + 1];
                out[i] = static_cast<unsigned char>(v >= unsigned(maxval) ? 255 : (v * 255 + maxval / 2) / maxval);
            }
        }
        if (channels == 3)
            for (std::size_t i = 0; i < row_samples; i += 3) std::swap(out[i], out[i + 2]);  // RGB to BGR
    }
    RasterImage image;
    image.width = int(width);
    image.height = int(height);
    image.order = channels == 1 ? PixelOrder::Gray : PixelOrder::BGR;
    image.pixels = std::move(pixels);
    return image;
}

Status write_pnm(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels) {
    OutputFile file(path, "PNM image");
    TARN_TRY(file.open());
    const int channels = order == PixelOrder::Gray ? 1 : 3;
    const std::string header =
        std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Status ok = file.write(header.data(), header.size());
    const std::size_t row_bytes = std::size_t(width) * channels;
    if (order != PixelOrder::BGR) {
        if (ok) ok = file.write(pixels, row_bytes * height);
    } else {
        std::vector<unsigned char> row(row_bytes);
        for (int y = 0; ok && y < height; ++y) {
            const unsigned char* src = pixels + row_bytes * y;
            for (std::size_t i = 0; i < row_bytes; i += 3) {
                row[i] = src[i + 2];
                row[i + 1] = src[i + 1];
                row[i + 2] = src[i];
            }
            ok = file.write(row.data(), row_bytes);
        }
    }
    return file.finish(std::move(ok));
}

}  // namespace tarnsim
