// Writing PNG files. Camera images are noisy: the residuals of the Average
// filter compress best, and LZ77 matching on noise costs time for nothing,
// so rows are Average-filtered and deflated with Huffman coding alone. The
// rows are split between two threads, each deflating its share as a run of
// blocks; the shares join into one zlib stream (the first ends in a sync
// flush, byte-aligned and not final), so the file is an ordinary PNG.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "core/helper_threads.h"
#include "core/large_buffer.h"
#include "formats/byte_order.h"
#include "formats/file_io.h"
#include "formats/image_codecs.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

constexpr int kShares = 2;
constexpr std::size_t kMaxChunk = std::size_t(1) << 20;  // IDAT chunks of at most 1 MiB, as writers keep them
constexpr unsigned char kAverageFilter = 3;

// One chunk: length, type, the data as it lies, CRC of type and data.
Status write_chunk(OutputFile& out, const char type[4], const unsigned char* data, std::size_t size) {
    unsigned char head[8], crc[4];
    store_be32(head, std::uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uLong sum = crc32(0L, head + 4, 4);
    if (size > 0) sum = crc32(sum, data, uInt(size));  // a null `data` would restart the sum
    store_be32(crc, std::uint32_t(sum));
    TARN_TRY(out.write(head, 8));
    TARN_TRY(out.write(data, size));
    return out.write(crc, 4);
}

// zlib's header (deflate, 32 KiB window, fastest) opens the first share's
// bytes; its Adler-32 trailer closes the last's.
constexpr std::size_t kZlibHeader = 2, kZlibTrailer = 4;

// One thread's share of the rows, deflated.
struct Share {
    int first_row = 0, end_row = 0;
    LargeVector<unsigned char> deflated;  // with room for the zlib header and trailer
    std::size_t bytes = 0;                // used of `deflated`
    std::uint32_t adler = 1;
    std::size_t filtered_bytes = 0;
    bool ok = false;
};

// Average filter: each byte less the mean of the byte a pixel to the left
// and the byte above (0 beyond the image).
void filter_average(const unsigned char* row, const unsigned char* above, std::size_t bytes, std::size_t pixel_bytes,
                    unsigned char* out) {
    out[0] = kAverageFilter;
    unsigned char* residual = out + 1;
    if (above) {
        for (std::size_t i = 0; i < pixel_bytes; ++i) residual[i] = static_cast<unsigned char>(row[i] - (above[i] >> 1));
        for (std::size_t i = pixel_bytes; i < bytes; ++i)
            residual[i] = static_cast<unsigned char>(row[i] - ((unsigned(row[i - pixel_bytes]) + above[i]) >> 1));
    } else {
        for (std::size_t i = 0; i < pixel_bytes; ++i) residual[i] = row[i];
        for (std::size_t i = pixel_bytes; i < bytes; ++i)
            residual[i] = static_cast<unsigned char>(row[i] - (row[i - pixel_bytes] >> 1));
    }
}

void deflate_share(Share& share, std::size_t row_bytes, std::size_t pixel_bytes, bool first, bool last,
                   const PngRowSource& row_at) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) return;
    try {
        // Two rows of scratch in turn: the row above stays valid while the
        // next is made.
        std::vector<unsigned char> scratch[2] = {std::vector<unsigned char>(row_bytes),
                                                 std::vector<unsigned char>(row_bytes)};
        std::vector<unsigned char> filtered(row_bytes + 1);
        const std::size_t rows_in_share = std::size_t(share.end_row - share.first_row);
        const std::size_t start = first ? kZlibHeader : 0;
        share.deflated.resize(start + deflateBound(&stream, uLong(rows_in_share * (row_bytes + 1))) + 64 +
                              (last ? kZlibTrailer : 0));
        stream.next_out = share.deflated.data() + start;
        stream.avail_out = uInt(share.deflated.size() - start - (last ? kZlibTrailer : 0));
        const auto row = [&](int y) { return row_at(y, scratch[y & 1].data()); };
        const unsigned char* above = share.first_row > 0 ? row(share.first_row - 1) : nullptr;
        bool ok = true;
        for (int y = share.first_row; ok && y < share.end_row; ++y) {
            const unsigned char* current = row(y);
            filter_average(current, above, row_bytes, pixel_bytes, filtered.data());
            above = current;
            share.adler = std::uint32_t(adler32(share.adler, filtered.data(), uInt(filtered.size())));
            stream.next_in = filtered.data();
            stream.avail_in = uInt(filtered.size());
            const bool end = y + 1 == share.end_row;
            ok = deflate(&stream, end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH) != Z_STREAM_ERROR &&
                 stream.avail_in == 0;
        }
        share.filtered_bytes = rows_in_share * (row_bytes + 1);
        share.bytes = start + stream.total_out;
        share.ok = ok;
    } catch (const std::bad_alloc&) {
        share.ok = false;
    }
    deflateEnd(&stream);
}

// The signature, then the chunks of the image: its header, the deflated
// shares, the end.
Status write_chunks(OutputFile& out, const unsigned char (&header)[13], const Share* shares, int count) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    TARN_TRY(out.write(kSignature, sizeof kSignature));
    TARN_TRY(write_chunk(out, "IHDR", header, sizeof header));
    for (int k = 0; k < count; ++k)
        for (std::size_t at = 0; at < shares[k].bytes; at += kMaxChunk)
            TARN_TRY(write_chunk(out, "IDAT", shares[k].deflated.data() + at, std::min(kMaxChunk, shares[k].bytes - at)));
    return write_chunk(out, "IEND", nullptr, 0);
}

}  // namespace

Status write_png_rows(const std::string& path, int width, int height, int channels, int bit_depth,
                    const PngRowSource& row_at, const char* what) {
    const std::size_t pixel_bytes = std::size_t(channels) * std::size_t(bit_depth / 8);
    const std::size_t row_bytes = std::size_t(width) * pixel_bytes;
    Share shares[kShares];
    const int count = std::min(kShares, height);
    for (int k = 0; k < count; ++k) {
        shares[k].first_row = int(std::int64_t(height) * k / count);
        shares[k].end_row = int(std::int64_t(height) * (k + 1) / count);
    }
    run_on_helpers(count, [&](int k) { deflate_share(shares[k], row_bytes, pixel_bytes, k == 0, k + 1 == count, row_at); });
    for (int k = 0; k < count; ++k)
        if (!shares[k].ok)
            return Failure{E::OutOfMemory, std::string("not enough memory to write ") + what + " " + quoted(path)};

    // The shares are one zlib stream: its header before the first, the
    // Adler-32 of all the filtered bytes after the last.
    shares[0].deflated[0] = 0x78;
    shares[0].deflated[1] = 0x01;
    std::uint32_t adler = 1;
    for (int k = 0; k < count; ++k)
        adler = std::uint32_t(adler32_combine(adler, shares[k].adler, z_off_t(shares[k].filtered_bytes)));
    Share& last = shares[count - 1];
    store_be32(last.deflated.data() + last.bytes, adler);
    last.bytes += kZlibTrailer;

    unsigned char header[13];
    store_be32(header, std::uint32_t(width));
    store_be32(header + 4, std::uint32_t(height));
    header[8] = static_cast<unsigned char>(bit_depth);
    header[9] = channels == 1 ? 0 : 2;  // grey or RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, one filter type a row
    header[12] = 0;  // not interlaced

    OutputFile out(path, what);
    TARN_TRY(out.open());
    return out.finish(write_chunks(out, header, shares, count));
}

Status write_png(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels) {
    const int channels = order == PixelOrder::Gray ? 1 : 3;
    const std::size_t row_bytes = std::size_t(width) * channels;
    return write_png_rows(
        path, width, height, channels, 8,
        [&](int y, unsigned char* scratch) {
            const unsigned char* source = pixels + row_bytes * std::size_t(y);
            if (order != PixelOrder::BGR) return source;
            // The file holds RGB.
            for (std::size_t i = 0; i < row_bytes; i += 3) {
                scratch[i] = source[i + 2];
                scratch[i + 1] = source[i + 1];
                scratch[i + 2] = source[i];
            }
            return static_cast<const unsigned char*>(scratch);
        },
        "PNG image");
}

}  // namespace tarnsim
