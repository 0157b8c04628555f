// Depth maps as 16-bit PNG and float TIFF: the written bytes decoded
// independently (libpng for the PNG, a hand parser for the TIFF).
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "format_test_support.h"
#include "formats/depth_files.h"

namespace {

using namespace formats_test;
namespace E = Tarn::ErrorCode;

// These two values stand in for inputs the writers must map: in the PNG a NaN becomes 0 and
// infinity becomes 65535, and in the float TIFF a NaN becomes 0.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Holds the IHDR fields and every 16-bit sample in row order, as read back by libpng.
struct Png16 {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    std::vector<std::uint16_t> samples;
};

// Decodes without transformations, so the samples are exactly as stored.
bool decode_png16(std::FILE* file, Png16& out, Bytes& raw) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, so it must be armed before the first
    // libpng call that can fail. The decode then ends with false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &out.width, &out.height, &out.bit_depth, &out.color_type, nullptr, nullptr, nullptr);
    const png_size_t row_bytes = png_get_rowbytes(png, info);
    // A 16-bit grey row takes two bytes per pixel. A 6 by 2 image gives 12 bytes per row and 24 in
    // all.
    raw.resize(row_bytes * out.height);
    for (png_uint_32 y = 0; y < out.height; ++y) png_read_row(png, raw.data() + row_bytes * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Png16 read_png16(const std::string& path) {
    Png16 result;
    Bytes raw;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (!file) return result;
    EXPECT_TRUE(decode_png16(file, result, raw));
    std::fclose(file);
    // PNG stores 16-bit samples big-endian, so the first byte is the high one: bytes 0x04 0xD2
    // give 1234. The i + 1 bound drops an odd trailing byte.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) result.samples.push_back(std::uint16_t((raw[i] << 8) | raw[i + 1]));
    return result;
}

// Reads `size` bytes at `at` as a little-endian number: bytes 2A 00 give 42. b.at throws if the
// file is too short, so a truncated file fails the test and is never read past its end.
std::uint32_t le(const Bytes& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
    return v;
}

class DepthFiles : public ::testing::Test {
protected:
    // Clears the last error before each test, so an error left by an earlier test cannot satisfy
    // this test's checks.
    void SetUp() override { tarnsim::clear_last_error(); }
    TempDir dir;
};

TEST_F(DepthFiles, Png16HoldsRoundedClampedMillimetres) {
    const std::vector<double> depth = {0, 0.4, 0.5, 1234.49, 1234.5, 65535.4,
                                       70000, kNan, -5, -0.4, kInf, 300.7};
    // Rounding is half up in millimetres: 0.4 gives 0, 0.5 gives 1, 1234.49 gives 1234 and 1234.5
    // gives 1235. Values above 65535 and infinity clamp to 65535, and NaN and negatives give 0.
    const std::vector<std::uint16_t> expected = {0, 0, 1, 1234, 1235, 65535, 65535, 0, 0, 0, 65535, 301};
    const std::string path = dir.file("depth.png");
    ASSERT_TRUE(succeeded(tarnsim::write_depth_png16(path, 6, 2, depth.data())));
    const Png16 png = read_png16(path);
    EXPECT_EQ(png.width, 6u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.bit_depth, 16);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.samples, expected);
}

TEST_F(DepthFiles, TiffIsABaselineFloatImage) {
    const std::vector<double> depth = {0, 1.5, 1234.5678, kNan, 70000.25, 2e-3, 1e300, -7.25};
    const std::string path = dir.file("depth.tiff");
    ASSERT_TRUE(succeeded(tarnsim::write_depth_tiff_float(path, 4, 2, depth.data())));
    const Bytes b = read_file(path);
    ASSERT_GE(b.size(), 8u);
    // "II" marks a little-endian TIFF, and 42 is its magic number.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'I', 'I', 42, 0}));

    const std::uint32_t ifd = le(b, 4, 4);
    ASSERT_EQ(ifd % 2, 0u) << "directories start on a word boundary";
    // Each directory entry is 12 bytes: tag (2), type (2), count (4) and a 4-byte value field. A
    // single SHORT or LONG sits in the start of that field.
    const std::uint32_t entries = le(b, ifd, 2);
    std::map<std::uint32_t, std::uint32_t> tags;
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + 12 * i;
        const std::uint32_t tag = le(b, at, 2), type = le(b, at + 2, 2), count = le(b, at + 4, 4);
        EXPECT_GT(tag, previous) << "tags ascend";
        previous = tag;
        ASSERT_EQ(count, 1u) << tag;
        ASSERT_TRUE(type == 3 || type == 4) << tag;  // SHORT or LONG, held in the entry
        tags[tag] = le(b, at + 8, type == 3 ? 2 : 4);
    }
    EXPECT_EQ(le(b, ifd + 2 + 12 * entries, 4), 0u) << "one directory only";

    // Only StripOffsets cannot be predicted. It is copied into the expected map, so the map
    // comparison still checks every other tag and that no extra tag exists.
    const std::uint32_t offset = tags[273], size = tags[279];
    // Width 4, height 2, 32 bits per sample, no compression, one sample per pixel, two rows per
    // strip and 32 strip bytes (4 × 2 × 4). SampleFormat 3 is the TIFF code for IEEE float.
    const std::map<std::uint32_t, std::uint32_t> expected = {
        {256, 4}, {257, 2}, {258, 32}, {259, 1}, {262, 1}, {273, offset},
        {277, 1}, {278, 2}, {279, 32}, {284, 1}, {339, 3},
    };
    EXPECT_EQ(tags, expected);
    // The pixel strip must end exactly at the end of the file.
    ASSERT_EQ(std::size_t(offset) + size, b.size());
    EXPECT_GE(offset, ifd + 2 + 12 * entries + 4) << "pixels overlap the directory";
    // NaN is written as 0, 1e300 overflows to infinity when narrowed to float, and the other
    // values are rounded to the nearest float.
    const std::vector<float> wanted = {0.0f, 1.5f, 1234.5678f, 0.0f, 70000.25f, 2e-3f, float(kInf), -7.25f};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const std::uint32_t bits = le(b, offset + 4 * i, 4);
        float value;
        // memcpy turns the 32 read bits into a float without breaking aliasing rules.
        std::memcpy(&value, &bits, 4);
        EXPECT_EQ(value, wanted[i]) << i;
    }
}

TEST_F(DepthFiles, FailuresAreReportedAndLeaveNoFile) {
    const std::vector<double> depth(4, 1.0);
    using Writer = tarnsim::Status (*)(const std::string&, int, int, const double*);
    // Both writers share one signature, so the same refusals are checked for each through a
    // function pointer.
    for (Writer write : {Writer(tarnsim::write_depth_png16), Writer(tarnsim::write_depth_tiff_float)}) {
        const std::string path = dir.file("depth.out");
        // Null data, a zero width, a negative height and a width of 40000 must each fail with
        // InvalidArgument, and the message must name the path.
        EXPECT_TRUE(failed_with(write(path, 2, 2, nullptr), E::InvalidArgument, path));
        EXPECT_TRUE(failed_with(write(path, 0, 2, depth.data()), E::InvalidArgument, path));
        EXPECT_TRUE(failed_with(write(path, 2, -1, depth.data()), E::InvalidArgument, path));
        EXPECT_TRUE(failed_with(write(path, 40000, 1, depth.data()), E::InvalidArgument, path));
        // None of the refused calls may leave a file behind.
        EXPECT_FALSE(std::filesystem::exists(path));

        // The parent directory does not exist, so opening the file fails and the writer must
        // report IoError.
        const std::string nowhere = dir.file("missing_dir/depth.out");
        EXPECT_TRUE(failed_with(write(nowhere, 2, 2, depth.data()), E::IoError, nowhere));
        expect_failed_writes_keep_what_was_there(dir, ".out",
                                                 [&](const std::string& to) { return write(to, 2, 2, depth.data()); });
    }
}

}  // namespace
