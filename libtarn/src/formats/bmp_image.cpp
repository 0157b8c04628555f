// Uncompressed BMP: 8-bit with a palette (grey when every entry is grey),
// 24- and 32-bit, bottom-up or top-down. Grey images are written as 8-bit
// with a grey palette, colour images as 24-bit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "formats/byte_order.h"
#include "formats/file_io.h"
#include "formats/image_codecs.h"
#include "formats/image_limits.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

// The file header is 14 bytes; info headers of 40 up to 1024 bytes are read only through their
// first 40.
constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;  // the oldest header: 16-bit sizes, 3-byte palette entries
constexpr int kInfoHeaderSize = 40;

// Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12
// bytes, and 5 pixels at 8 bits give 8.
std::int64_t row_stride(std::int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace

Expected<RasterImage> read_bmp(const std::string& path, const InsideFolder* inside) {
    TARN_ASSIGN_OR_RETURN(const FileHandle file, open_for_reading(path, "BMP image", inside));
    std::FILE* f = file.get();
    const std::string where = "BMP image " + quoted(path);

    unsigned char header[kFileHeaderSize + kInfoHeaderSize] = {};
    // Reads the file header plus the first 4 bytes of the info header, which hold its size and so
    // tell how many further fields to read.
    if (std::fread(header, 1, kFileHeaderSize + 4, f) != kFileHeaderSize + 4 || header[0] != 'B' || header[1] != 'M')
        return Failure{E::FormatError, where + " is not a BMP file (bad magic)"};
    const std::uint32_t data_offset = load_le32(header + 10);
    const std::uint32_t info_size = load_le32(header + 14);
    // Accepts the 12-byte core header or any info header from 40 to 1024 bytes. Bytes past the
    // first 40 are never read, because the reader seeks straight to the palette and the pixels.
    if (info_size != kCoreHeaderSize && (info_size < kInfoHeaderSize || info_size > 1024))
        return Failure{E::FormatError, where + " has an unsupported header size " + std::to_string(info_size)};
    const std::size_t fields = (info_size == kCoreHeaderSize ? kCoreHeaderSize : kInfoHeaderSize) - 4;
    if (std::fread(header + kFileHeaderSize + 4, 1, fields, f) != fields)
        return Failure{E::FormatError, where + " is truncated in its header"};

    const unsigned char* info = header + kFileHeaderSize;
    std::int64_t width, height;
    int planes, bits;
    std::uint32_t compression = 0, colors_used = 0;
    // The core header stores 16-bit unsigned sizes, so its height is never negative; the info
    // header's sizes are signed 32-bit.
    if (info_size == kCoreHeaderSize) {
        width = load_le16(info + 4);
        height = load_le16(info + 6);
        planes = load_le16(info + 8);
        bits = load_le16(info + 10);
    } else {
        width = std::int32_t(load_le32(info + 4));
        height = std::int32_t(load_le32(info + 8));
        planes = load_le16(info + 12);
        bits = load_le16(info + 14);
        compression = load_le32(info + 16);
        colors_used = load_le32(info + 32);
    }
    // A negative height marks rows stored top-down; for -480, the rows are read as 480 in file
    // order.
    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (planes != 1 || (bits != 8 && bits != 24 && bits != 32))
        return Failure{E::FormatError,
                       where + " has " + std::to_string(bits) + " bits a pixel; only 8, 24 and 32 are supported"};
    if (compression != 0)
        return Failure{E::FormatError, where + " is compressed; only uncompressed BMP is supported"};

    // This check also keeps the subtraction for the palette room below from wrapping.
    if (data_offset < kFileHeaderSize + info_size)
        return Failure{E::FormatError, where + " has an invalid pixel data offset"};

    // The palette sits between the header and the pixels; writers that omit
    // the entry count may store fewer than 256. Missing entries are black.
    unsigned char palette[256][3] = {};  // B, G, R
    bool grey = false;
    if (bits == 8) {
        if (colors_used > 256)
            return Failure{E::FormatError, where + " has an invalid palette size " + std::to_string(colors_used)};
        // Core palette entries are B, G, R; info palette entries add a fourth byte, which is
        // skipped.
        const std::uint32_t entry = info_size == kCoreHeaderSize ? 3 : 4;
        // With a 40-byte header and pixels at offset 1078, room is (1078 - 14 - 40) / 4 = 256
        // entries.
        const std::uint32_t room = (data_offset - kFileHeaderSize - info_size) / entry;
        const std::uint32_t count = std::min(colors_used == 0 ? 256u : colors_used, room);
        unsigned char raw[256 * 4];
        // The palette is read from right after the header, wherever the header's own bytes end.
        if (std::fseek(f, long(kFileHeaderSize) + info_size, SEEK_SET) != 0 ||
            std::fread(raw, entry, count, f) != count)
            return Failure{E::FormatError, where + " is truncated in its palette"};
        grey = true;
        for (std::uint32_t i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) palette[i][c] = raw[i * entry + c];
            // The image counts as grey only if every stored entry has equal channels; entries past
            // count stay black, which is grey too.
            grey = grey && palette[i][0] == palette[i][1] && palette[i][1] == palette[i][2];
        }
    }
    // The output has one channel for a grey palette and BGR otherwise, so 24- and 32-bit files
    // always give BGR.
    const int channels = grey ? 1 : 3;
    if (!image_size_acceptable(width, height, channels))
        return Failure{E::FormatError,
                       where + " has an invalid or too large size " + std::to_string(width) + " x " + std::to_string(height)};
    const std::int64_t stride = row_stride(width, bits);
    const std::size_t row_samples = std::size_t(width) * channels;
    // These are the pixel bytes of one row without padding: width 3 at 24 bits uses 9 of a 12-byte
    // stride.
    const std::size_t used = std::size_t(width) * (bits / 8);
    // may_hold is asked for every padded row but the last, plus the last row's pixel bytes.
    if (std::fseek(f, long(data_offset), SEEK_SET) != 0 ||
        !may_hold(f, std::uint64_t(stride) * std::uint64_t(height - 1) + used))
        return Failure{E::FormatError,
                       where + " is truncated: its data cannot hold " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels"};
    std::vector<unsigned char> pixels, row;
    // A failed allocation becomes OutOfMemory instead of escaping as an exception.
    try {
        pixels.resize(row_samples * height);
        row.resize(std::size_t(stride));
    } catch (const std::bad_alloc&) {
        return Failure{E::OutOfMemory, "not enough memory to read " + where};
    }
    for (std::int64_t r = 0; r < height; ++r) {
        // The last row's padding is often missing; its pixels are not.
        const std::size_t got = std::fread(row.data(), 1, row.size(), f);
        if (got < (r + 1 == height ? used : row.size()))
            return Failure{E::FormatError,
                           where + " is truncated: pixel data ends in row " + std::to_string(r) + " of " +
                               std::to_string(height)};
        // Bottom-up files store the image's last row first, so file row r fills image row height -
        // 1 - r.
        unsigned char* out = pixels.data() + row_samples * std::size_t(top_down ? r : height - 1 - r);
        if (bits == 8) {
            for (std::int64_t x = 0; x < width; ++x) {
                // Each pixel byte indexes the palette, and its 256 entries cover every byte value.
                const unsigned char* colour = palette[row[x]];
                if (grey) {
                    out[x] = colour[0];
                } else {
                    out[3 * x] = colour[0];
                    out[3 * x + 1] = colour[1];
                    out[3 * x + 2] = colour[2];
                }
            }
        } else {
            // A pixel takes 3 bytes at 24 bits and 4 at 32; the fourth byte is dropped, and B, G,
            // R are copied in file order.
            const int step = bits / 8;
            for (std::int64_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) out[3 * x + c] = row[step * x + c];
        }
    }
    RasterImage image;
    image.width = int(width);
    image.height = int(height);
    image.order = grey ? PixelOrder::Gray : PixelOrder::BGR;
    image.pixels = std::move(pixels);
    return image;
}

// Writes grey images as 8-bit with a 256-entry grey palette and pixels at 14 + 40 + 1024 = 1078,
// and everything else as 24-bit with pixels at 54. Input pixels come top-down, row by row, without
// padding.
Status write_bmp(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels) {
    const bool grey = order == PixelOrder::Gray;
    const int bits = grey ? 8 : 24;
    const std::uint32_t palette_bytes = grey ? 256 * 4 : 0;
    const std::uint32_t stride = std::uint32_t(row_stride(width, bits));
    const std::uint32_t data_offset = kFileHeaderSize + kInfoHeaderSize + palette_bytes;
    const std::uint32_t data_bytes = stride * std::uint32_t(height);

    // Header fields left unset, compression among them, stay zero from head's zero fill.
    std::vector<unsigned char> head(data_offset, 0);
    unsigned char* h = head.data();
    h[0] = 'B';
    h[1] = 'M';
    store_le32(h + 2, data_offset + data_bytes);
    store_le32(h + 10, data_offset);
    unsigned char* info = h + kFileHeaderSize;
    store_le32(info, kInfoHeaderSize);
    store_le32(info + 4, std::uint32_t(width));
    store_le32(info + 8, std::uint32_t(height));  // positive: bottom-up, what every reader takes
    store_le16(info + 12, 1);
    store_le16(info + 14, std::uint16_t(bits));
    store_le32(info + 20, data_bytes);
    store_le32(info + 24, 2835);  // 72 dpi
    store_le32(info + 28, 2835);
    if (grey) {
        store_le32(info + 32, 256);
        // Entry i is (i, i, i) with its fourth byte zero, so each pixel value is its own grey
        // level.
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) h[kFileHeaderSize + kInfoHeaderSize + 4 * i + c] = static_cast<unsigned char>(i);
    }

    OutputFile file(path, "BMP image");
    TARN_TRY(file.open());
    Status ok = file.write(head.data(), head.size());
    // The row is zero-filled once and only its first row_bytes are overwritten, so the padding
    // bytes stay zero in every row.
    std::vector<unsigned char> row(stride, 0);
    const int channels = grey ? 1 : 3;
    const std::size_t row_bytes = std::size_t(width) * channels;
    // The last image row is written first, matching the positive height. The loop ends at the
    // first failed write, and finish receives that status.
    for (int y = height - 1; ok && y >= 0; --y) {
        const unsigned char* src = pixels + row_bytes * y;
        if (order == PixelOrder::RGB) {
            // RGB input is swapped to B, G, R; BGR and grey rows are copied as they are.
            for (std::size_t i = 0; i < row_bytes; i += 3) {
                row[i] = src[i + 2];
                row[i + 1] = src[i + 1];
                row[i + 2] = src[i];
            }
        } else {
            std::copy(src, src + row_bytes, row.begin());
        }
        ok = file.write(row.data(), stride);
    }
    return file.finish(std::move(ok));
}

}  // namespace tarnsim
