/*
 * Writes depth maps given in millimetres either as a 16-bit grey PNG or as an uncompressed
 * little-endian float TIFF. Both writers first check the pointer and size with check_request, then
 * convert each double. For the PNG, to_millimetres16 rounds and clamps each value, and the rows
 * are handed to write_png_rows. For the TIFF, the writer builds the header and its single
 * directory in a fixed array, converts samples with to_float, and streams them in chunks through
 * OutputFile, whose finish receives the first failure.
 */
#include "formats/depth_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "formats/byte_order.h"
#include "formats/file_io.h"
#include "formats/image_codecs.h"
#include "formats/image_limits.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

// sample_bytes is the stored bytes per pixel (2 for the PNG, 4 for the TIFF), so the size check
// applies to the bytes actually written.
Status check_request(const std::string& path, int width, int height, const double* depth, int sample_bytes) {
    if (!depth) return Failure{E::InvalidArgument, "no depth values to write to " + quoted(path)};
    if (!image_size_acceptable(width, height, sample_bytes))
        return Failure{E::InvalidArgument,
                       "cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " depth map to " +
                           quoted(path) + ": sides must be 1 to 32768 pixels and the map at most 512 MiB"};
    return {};
}

std::uint16_t to_millimetres16(double mm) {
    // Zero, negative values and NaN all fail mm > 0, so they become 0, the no-depth mark.
    if (!(mm > 0)) return 0;  // also NaN
    // Anything that would round to 65535 or beyond clamps there; otherwise +0.5 then truncation
    // rounds halves up, so 1234.5 gives 1235 and 70000 gives 65535.
    if (mm >= 65534.5) return 65535;
    return static_cast<std::uint16_t>(mm + 0.5);
}

// Out-of-range doubles become infinities explicitly: the plain conversion is
// undefined for them.
float to_float(double mm) {
    if (std::isnan(mm)) return 0.0f;  // 0 marks no depth
    if (mm > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (mm < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(mm);
}

// Baseline TIFF tags of the float image, ascending as readers require.
enum Tag : std::uint16_t {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    Photometric = 262,
    StripOffsets = 273,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    PlanarConfiguration = 284,
    SampleFormat = 339,
};
constexpr std::uint16_t kShort = 3, kLong = 4;

}  // namespace

Status write_depth_png16(const std::string& path, int width, int height, const double* depth_mm) {
    TARN_TRY(check_request(path, width, height, depth_mm, 2));
    return write_png_rows(
        path, width, height, 1, 16,
        [&](int y, unsigned char* scratch) {
            const double* src = depth_mm + std::size_t(width) * y;
            for (int x = 0; x < width; ++x) store_be16(scratch + 2 * x, to_millimetres16(src[x]));
            return static_cast<const unsigned char*>(scratch);
        },
        "depth PNG");
}

Status write_depth_tiff_float(const std::string& path, int width, int height, const double* depth_mm) {
    TARN_TRY(check_request(path, width, height, depth_mm, 4));
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    // For example, 640 x 480 gives 1228800 bytes.
    const std::uint32_t data_bytes = std::uint32_t(width) * std::uint32_t(height) * 4;
    constexpr int kEntries = 11;
    constexpr std::uint32_t kIfdOffset = 8;
    // Pixel data right after the directory, 4-byte aligned.
    constexpr std::uint32_t kDataOffset = (kIfdOffset + 2 + kEntries * 12 + 4 + 3) / 4 * 4;
    const Entry entries[kEntries] = {
        {ImageWidth, kLong, std::uint32_t(width)},
        {ImageLength, kLong, std::uint32_t(height)},
        {BitsPerSample, kShort, 32},
        {Compression, kShort, 1},  // none
        {Photometric, kShort, 1},  // black is zero
        {StripOffsets, kLong, kDataOffset},
        {SamplesPerPixel, kShort, 1},
        {RowsPerStrip, kLong, std::uint32_t(height)},
        {StripByteCounts, kLong, data_bytes},
        {PlanarConfiguration, kShort, 1},
        {SampleFormat, kShort, 3},  // IEEE float
    };
    // The rest of the array is zero-initialised, which also zeroes the two padding bytes 146 and
    // 147. "II" with 42 marks a little-endian TIFF.
    unsigned char head[kDataOffset] = {'I', 'I', 42, 0};
    store_le32(head + 4, kIfdOffset);
    unsigned char* p = head + kIfdOffset;
    store_le16(p, kEntries);
    p += 2;
    for (const Entry& e : entries) {
        store_le16(p, e.tag);
        store_le16(p + 2, e.type);
        // Every entry holds one value, so it fits inline in the entry's 4-byte value field.
        store_le32(p + 4, 1);
        // A single value sits left-justified in the 4-byte field.
        if (e.type == kShort) {
            // The short goes in the field's first two bytes and the other two are zeroed.
            store_le16(p + 8, std::uint16_t(e.value));
            store_le16(p + 10, 0);
        } else {
            store_le32(p + 8, e.value);
        }
        p += 12;
    }
    // These four bytes sit at offset 142 (8 + 2 + 132) and end at 146.
    store_le32(p, 0);  // no further directory

    OutputFile file(path, "depth TIFF");
    TARN_TRY(file.open());
    // ok carries the first failure; the loop below stops as soon as it is set.
    Status ok = file.write(head, sizeof head);
    const std::size_t count = std::size_t(width) * height;
    // 16384 floats make a 65536-byte buffer, so memory stays fixed whatever the map size.
    constexpr std::size_t kChunk = 16384;
    std::vector<unsigned char> chunk(kChunk * 4);
    // On a big-endian host each float's bytes are reversed, so the samples match the "II" order
    // declared in the header.
    const bool swap = !host_is_little_endian();
    for (std::size_t start = 0; ok && start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        for (std::size_t i = 0; i < n; ++i) {
            const float value = to_float(depth_mm[start + i]);
            copy_ordered(chunk.data() + 4 * i, &value, 4, swap);
        }
        ok = file.write(chunk.data(), n * 4);
    }
    // When any write failed, finish removes what was written and returns that failure.
    return file.finish(std::move(ok));
}

}  // namespace tarnsim
