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
#include "core/last_error.h"
#include "core/helper_threads.h"
#include "formats/file_io.h"
#include "formats/image_codecs.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

constexpr int kShares = 2;
constexpr std::size_t kMaxChunk = std::size_t(1) << 20;  // IDAT chunks of at most 1 MiB, as writers keep them
constexpr unsigned char kAverageFilter = 3;

void put_be32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void put_chunk(std::vector<unsigned char>& out, const char type[4], const unsigned char* data, std::size_t size) {
    put_be32(out, std::uint32_t(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_be32(out, std::uint32_t(crc32(0L, out.data() + start, uInt(out.size() - start))));
}

// One thread's share of the rows, deflated.
struct Share {
    int first_row = 0, end_row = 0;
    std::vector<unsigned char> deflated;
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

void deflate_share(Share& share, std::size_t row_bytes, std::size_t pixel_bytes, bool bgr, bool last,
                   const std::function<void(int, unsigned char*)>& fill_row) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) return;
    try {
        std::vector<unsigned char> rows[2] = {std::vector<unsigned char>(row_bytes), std::vector<unsigned char>(row_bytes)};
        std::vector<unsigned char> filtered(row_bytes + 1);
        const std::size_t rows_in_share = std::size_t(share.end_row - share.first_row);
        share.deflated.resize(deflateBound(&stream, uLong(rows_in_share * (row_bytes + 1))) + 64);
        stream.next_out = share.deflated.data();
        stream.avail_out = uInt(share.deflated.size());
        auto raw_row = [&](int y, std::vector<unsigned char>& row) {
            fill_row(y, row.data());
            if (bgr)
                for (std::size_t i = 0; i + 2 < row_bytes; i += 3) std::swap(row[i], row[i + 2]);
        };
        if (share.first_row > 0) raw_row(share.first_row - 1, rows[(share.first_row - 1) & 1]);
        bool ok = true;
        for (int y = share.first_row; ok && y < share.end_row; ++y) {
            std::vector<unsigned char>& row = rows[y & 1];
            const std::vector<unsigned char>& above = rows[(y + 1) & 1];
            raw_row(y, row);
            filter_average(row.data(), y > 0 ? above.data() : nullptr, row_bytes, pixel_bytes, filtered.data());
            share.adler = std::uint32_t(adler32(share.adler, filtered.data(), uInt(filtered.size())));
            stream.next_in = filtered.data();
            stream.avail_in = uInt(filtered.size());
            const bool end = y + 1 == share.end_row;
            ok = deflate(&stream, end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH) != Z_STREAM_ERROR &&
                 stream.avail_in == 0;
        }
        share.filtered_bytes = rows_in_share * (row_bytes + 1);
        share.deflated.resize(stream.total_out);
        share.ok = ok;
    } catch (const std::bad_alloc&) {
        share.ok = false;
    }
    deflateEnd(&stream);
}

}  // namespace

bool write_png_rows(const std::string& path, int width, int height, int channels, int bit_depth, bool bgr,
                    const std::function<void(int, unsigned char*)>& fill_row, const char* what) {
    const std::size_t pixel_bytes = std::size_t(channels) * std::size_t(bit_depth / 8);
    const std::size_t row_bytes = std::size_t(width) * pixel_bytes;
    Share shares[kShares];
    const int count = std::min(kShares, height);
    for (int k = 0; k < count; ++k) {
        shares[k].first_row = int(std::int64_t(height) * k / count);
        shares[k].end_row = int(std::int64_t(height) * (k + 1) / count);
    }
    const bool swap = bgr && channels == 3;
    auto share = [&](int k) { deflate_share(shares[k], row_bytes, pixel_bytes, swap, k + 1 == count, fill_row); };
    run_on_helpers(count, share);

    std::vector<unsigned char> stream, file;
    try {
        std::size_t deflated = 0;
        for (int k = 0; k < count; ++k) {
            if (!shares[k].ok)
                return fail(false, E::OutOfMemory, std::string("not enough memory to write ") + what + " " + quoted(path));
            deflated += shares[k].deflated.size();
        }
        // zlib: header (deflate, 32 KiB window, fastest), the shares, Adler-32 of all the filtered bytes.
        stream.reserve(deflated + 6);
        stream.push_back(0x78);
        stream.push_back(0x01);
        std::uint32_t adler = 1;
        for (int k = 0; k < count; ++k) {
            stream.insert(stream.end(), shares[k].deflated.begin(), shares[k].deflated.end());
            adler = std::uint32_t(adler32_combine(adler, shares[k].adler, z_off_t(shares[k].filtered_bytes)));
        }
        put_be32(stream, adler);

        static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        file.reserve(stream.size() + stream.size() / kMaxChunk * 12 + 64);
        file.insert(file.end(), kSignature, kSignature + 8);
        std::vector<unsigned char> header;
        put_be32(header, std::uint32_t(width));
        put_be32(header, std::uint32_t(height));
        header.push_back(static_cast<unsigned char>(bit_depth));
        header.push_back(channels == 1 ? 0 : 2);  // grey or RGB
        header.push_back(0);  // deflate
        header.push_back(0);  // adaptive filtering, one filter type a row
        header.push_back(0);  // not interlaced
        put_chunk(file, "IHDR", header.data(), header.size());
        for (std::size_t at = 0; at < stream.size(); at += kMaxChunk)
            put_chunk(file, "IDAT", stream.data() + at, std::min(kMaxChunk, stream.size() - at));
        put_chunk(file, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return fail(false, E::OutOfMemory, std::string("not enough memory to write ") + what + " " + quoted(path));
    }
    OutputFile out(path, what);
    if (!out.open()) return false;
    return out.finish(out.write(file.data(), file.size()));
}

bool write_png(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels) {
    const int channels = order == PixelOrder::Gray ? 1 : 3;
    const std::size_t row_bytes = std::size_t(width) * channels;
    return write_png_rows(
        path, width, height, channels, 8, order == PixelOrder::BGR,
        [&](int y, unsigned char* row) {
            const unsigned char* src = pixels + row_bytes * std::size_t(y);
            std::copy(src, src + row_bytes, row);
        },
        "PNG image");
}

}  // namespace tarnsim
