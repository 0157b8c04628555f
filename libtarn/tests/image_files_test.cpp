// 8-bit images in PNG, PNM and BMP: round trips in every pixel order, files
// shaped the way other writers make them, and hostile files that must fail
// cleanly with the right error.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "format_test_support.h"
#include "formats/image_files.h"

namespace {

using namespace formats_test;
using tarnsim::PixelOrder;
using tarnsim::RasterImage;
namespace E = Tarn::ErrorCode;

// Label for SCOPED_TRACE output; any order other than Gray or RGB prints as BGR.
const char* order_name(PixelOrder order) {
    return order == PixelOrder::Gray ? "Gray" : order == PixelOrder::RGB ? "RGB" : "BGR";
}

// ---- Building PNG files of every colour type with libpng itself ----

struct PngLayout {
    // The defaults describe an 8-bit, non-interlaced grey image with no palette and no
    // transparency; png_layout() overrides only the colour type and depth.
    int color_type = PNG_COLOR_TYPE_GRAY;
    int bit_depth = 8;
    // Selects Adam7 interlacing in the IHDR; the rows passed in stay plain full rows either way.
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> trans_alpha;  // palette transparency
    int trans_grey = -1;                // grey transparency, -1 for none
};

// Writes the rows through libpng and returns false if libpng raises an error. IHDR, PLTE and tRNS
// are all set on the info struct before png_write_info, because those chunks must come before the
// image data. `rows` must hold `height` pointers, each to one row in stored form.
bool encode_png_rows(std::FILE* file, int width, int height, const PngLayout& layout, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. Both structs are then freed and false is
    // returned, so a failed encode never ends the process.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, layout.bit_depth, layout.color_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A palette colour type needs this PLTE chunk; other layouts leave the vector empty and write
    // none.
    if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
    if (!layout.trans_alpha.empty())
        png_set_tRNS(png, info, layout.trans_alpha.data(), int(layout.trans_alpha.size()), nullptr);
    // A grey tRNS key is written only when trans_grey is set. The value is a sample at the image
    // bit depth, so 5 marks every sample equal to 5 as transparent.
    if (layout.trans_grey >= 0) {
        png_color_16 grey = {};
        grey.gray = png_uint_16(layout.trans_grey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    // Returns the number of passes, 7 for Adam7 and 1 otherwise; png_write_image then writes every
    // pass from the full rows.
    png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// `raw` holds the rows as the PNG stores them (packed bits, big-endian samples).
void make_png(const std::string& path, int width, int height, const PngLayout& layout, Bytes raw) {
    // Each row gets raw.size()/height bytes, so `raw` must be exactly `height` equal rows. The 3x1
    // grey16 case passes 6 bytes: one row of three big-endian samples.
    std::vector<png_bytep> rows(height);
    const std::size_t row_bytes = raw.size() / height;
    for (int y = 0; y < height; ++y) rows[y] = raw.data() + row_bytes * y;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // An ASSERT in a helper returns only from make_png; the calling test goes on, and its read of
    // the missing or broken file then fails too.
    ASSERT_NE(file, nullptr);
    const bool ok = encode_png_rows(file, width, height, layout, rows.data());
    std::fclose(file);
    ASSERT_TRUE(ok);
}

// A PNG's IHDR with another size, its CRC fixed so only the size is wrong.
Bytes with_png_size(Bytes png, std::uint32_t width, std::uint32_t height) {
    // IHDR sits after the 8-byte signature: its length is at 8, its type at 12, the width at 16
    // and the height at 20, each big-endian. A width of 100000 (0x000186A0) becomes the bytes 00
    // 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    // The CRC covers the 4-byte chunk type plus the 13 data bytes, 17 bytes from offset 12, and is
    // stored right after them at 29. Recomputing it leaves the size as the only fault.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return png;
}

// ---- Hand-made BMP files ----

void put_le(Bytes& b, std::uint32_t value, int size) {
    // Appends `size` bytes, least significant first, as BMP headers store them: 40 with size 4
    // gives 28 00 00 00.
    for (int i = 0; i < size; ++i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// `rows` are the stored rows, padding included, in file order.
Bytes make_bmp(std::int32_t width, std::int32_t height, int bits, const std::vector<Bytes>& palette_bgr,
               const Bytes& rows, std::uint32_t compression = 0, std::uint32_t colors_used = 0) {
    // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
    // palette entry; two entries give 62.
    const std::uint32_t offset = 14 + 40 + std::uint32_t(palette_bgr.size()) * 4;
    Bytes b = {'B', 'M'};
    // File size, then the two reserved 16-bit words written as one zero, then the pixel data
    // offset.
    put_le(b, offset + std::uint32_t(rows.size()), 4);
    put_le(b, 0, 4);
    put_le(b, offset, 4);
    // Info header: its own size, then the width and height as signed values. A negative height
    // marks a top-down file, which several cases use.
    put_le(b, 40, 4);
    put_le(b, std::uint32_t(width), 4);
    put_le(b, std::uint32_t(height), 4);
    put_le(b, 1, 2);
    put_le(b, std::uint32_t(bits), 2);
    // Compression 0 means uncompressed; the rle case passes 1 to get a file the reader must
    // refuse.
    put_le(b, compression, 4);
    put_le(b, std::uint32_t(rows.size()), 4);
    // Horizontal and vertical resolution fields, the same in every file built here.
    put_le(b, 2835, 4);
    put_le(b, 2835, 4);
    // Colours used, then colours important. grey_palette sets 2 to match its two entries;
    // palette300 claims more entries than an 8-bit index can address.
    put_le(b, colors_used, 4);
    put_le(b, 0, 4);
    // Each palette entry is written as B, G, R and a zero byte; callers give each entry as a BGR
    // triple.
    for (const Bytes& entry : palette_bgr) append(b, {entry[0], entry[1], entry[2], 0});
    append(b, rows);
    return b;
}

// Overwrites only bytes 10 to 13, the little-endian pixel data offset; the file size field keeps
// its old value.
Bytes with_bmp_pixel_offset(Bytes bmp, std::uint32_t offset) {
    for (int i = 0; i < 4; ++i) bmp[10 + i] = static_cast<unsigned char>(offset >> (8 * i));
    return bmp;
}

// A PNM file: the header text followed directly by the binary samples, with no separator added.
Bytes pnm(const std::string& header, const Bytes& data) {
    Bytes b = bytes_of(header);
    append(b, data);
    return b;
}

class ImageFiles : public ::testing::Test {
protected:
    // The last error is cleared before each test, so a failure left by an earlier test does not
    // linger.
    void SetUp() override { tarnsim::clear_last_error(); }
    TempDir dir;
};

TEST_F(ImageFiles, RoundTripEveryFormatAndPixelOrder) {
    // 5 pixels a row: BMP rows need padding, and the channels are distinct.
    const int width = 5, height = 3;
    // The mixed-case names check that the extension chooses the format whatever its case.
    for (const char* name : {"a.png", "b.PNG", "c.pgm", "d.ppm", "e.pnm", "f.bmp", "g.Bmp"}) {
        for (PixelOrder order : {PixelOrder::Gray, PixelOrder::RGB, PixelOrder::BGR}) {
            SCOPED_TRACE(std::string(name) + " " + order_name(order));
            const int channels = order == PixelOrder::Gray ? 1 : 3;
            Bytes pixels(std::size_t(width) * height * channels);
            // Byte i is (i*37+11) mod 256, so neighbouring channels differ (11, 48, 85, ...) and a
            // swapped or dropped channel changes the result. Colour uses 5x3x3 = 45 bytes, grey
            // uses 15.
            for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 + 11);
            const std::string path = dir.file(name);
            // An ASSERT inside these loops ends the whole test, not just this name and order.
            ASSERT_TRUE(succeeded(tarnsim::write_image_file(path, width, height, order, pixels.data())));

            const auto read = tarnsim::read_image_file(path);
            ASSERT_TRUE(succeeded(read));
            const RasterImage& image = *read;
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            // Colour comes back as BGR whichever order it was written in.
            Bytes expected = pixels;
            // Bytes 0 and 2 of each triple are swapped, so RGB 11,48,85 is expected back as
            // 85,48,11. BGR and Gray input is expected back unchanged.
            if (order == PixelOrder::RGB)
                for (std::size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
            EXPECT_EQ(image.order, order == PixelOrder::Gray ? PixelOrder::Gray : PixelOrder::BGR);
            EXPECT_EQ(image.pixels, expected);
        }
    }
}

TEST_F(ImageFiles, ColourFilesStoreRedGreenBlueAsTheFormatDefines) {
    // One red pixel given as BGR must be red in the file, whatever the format.
    const unsigned char red_bgr[3] = {0, 0, 200};
    const std::string ppm = dir.file("red.ppm"), bmp = dir.file("red.bmp");
    ASSERT_TRUE(tarnsim::write_image_file(ppm, 1, 1, PixelOrder::BGR, red_bgr));
    ASSERT_TRUE(tarnsim::write_image_file(bmp, 1, 1, PixelOrder::BGR, red_bgr));
    const Bytes p = read_file(ppm);
    EXPECT_EQ(Bytes(p.end() - 3, p.end()), (Bytes{200, 0, 0}));  // PPM: R, G, B
    const Bytes b = read_file(bmp);
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0, 0, 200, 0}));  // BMP: B, G, R, padding

    const std::string png = dir.file("red.png");
    ASSERT_TRUE(tarnsim::write_image_file(png, 1, 1, PixelOrder::BGR, red_bgr));
    // libpng's simplified reader needs a zeroed struct with its version set before begin_read. It
    // then reports the stored format, which must be plain RGB, with no alpha and no grey.
    png_image decoded = {};
    decoded.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&decoded, png.c_str()));
    EXPECT_EQ(decoded.format, PNG_FORMAT_RGB);
    // The format is forced to RGB anyway, so finish_read writes exactly the 3 bytes `rgb` holds
    // even if the check above failed.
    decoded.format = PNG_FORMAT_RGB;
    unsigned char rgb[3] = {};
    // A row stride of 0 lets libpng compute the stride from the width and format.
    ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, rgb, 0, nullptr));
    EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes{200, 0, 0}));
}

// One file to create, plus the image read_image_file must return from it.
struct ReadCase {
    const char* name;  // file name; its extension picks the format
    std::function<void(const std::string&)> make;
    int width, height;
    PixelOrder order;
    Bytes pixels;
};

// Captures width, height, layout and raw by copy, so the lambda stays valid after the test's local
// layouts are gone.
std::function<void(const std::string&)> png_file(int width, int height, PngLayout layout, Bytes raw) {
    return [=](const std::string& path) { make_png(path, width, height, layout, raw); };
}

std::function<void(const std::string&)> file_with(Bytes bytes) {
    return [=](const std::string& path) { write_file(path, bytes); };
}

// A layout of the given colour type and depth, with no palette, no transparency and no
// interlacing.
PngLayout png_layout(int color_type, int bit_depth) {
    PngLayout s;
    s.color_type = color_type;
    s.bit_depth = bit_depth;
    return s;
}

TEST_F(ImageFiles, ReadsTheShapesOtherWritersProduce) {
    // Palette entries are R, G, B as PNG stores them. Entry 0 (red) is made fully transparent, yet
    // the expected pixels keep its colour.
    PngLayout palette_trns = png_layout(PNG_COLOR_TYPE_PALETTE, 8);
    palette_trns.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette_trns.trans_alpha = {0};
    // 1-bit palette: index 0 is black and index 1 is (10, 20, 30).
    PngLayout palette_1bit = png_layout(PNG_COLOR_TYPE_PALETTE, 1);
    palette_1bit.palette = {{0, 0, 0}, {10, 20, 30}};
    // The transparency key 5 matches the first pixel, which still comes back as 5.
    PngLayout grey_trns = png_layout(PNG_COLOR_TYPE_GRAY, 8);
    grey_trns.trans_grey = 5;
    PngLayout interlaced = png_layout(PNG_COLOR_TYPE_GRAY, 8);
    interlaced.interlaced = true;
    // The bytes 0, 10, ..., 240 fill the 5x5 interlaced image, so every Adam7 pass carries
    // distinct values.
    Bytes ramp(25);
    for (int i = 0; i < 25; ++i) ramp[i] = static_cast<unsigned char>(i * 10);

    // Worked examples. grey1: 0xA0 = 1010 0000 gives 1,0,1 and 0x40 gives 0,1,0, scaled to 255.
    // grey2: 0x1C = 00 01 11 gives 0, 85, 255. grey4: 0xF8 gives 15→255 and 8→136. 16-bit samples
    // 0xFFFF, 0x8080 and 0x0101 give 255, 128 and 1. Alpha is dropped without blending:
    // grey_alpha's pixel 10 with alpha 0 stays 10. Colour comes back as BGR, so rgb16 with R
    // 0xFFFF and B 0x8080 gives {128, 0, 255}.
    const std::vector<ReadCase> cases = {
        {"grey1.png", png_file(3, 2, png_layout(PNG_COLOR_TYPE_GRAY, 1), {0xA0, 0x40}), 3, 2, PixelOrder::Gray,
         {255, 0, 255, 0, 255, 0}},
        {"grey2.png", png_file(3, 1, png_layout(PNG_COLOR_TYPE_GRAY, 2), {0x1C}), 3, 1, PixelOrder::Gray, {0, 85, 255}},
        {"grey4.png", png_file(2, 1, png_layout(PNG_COLOR_TYPE_GRAY, 4), {0xF8}), 2, 1, PixelOrder::Gray, {255, 136}},
        {"grey16.png", png_file(3, 1, png_layout(PNG_COLOR_TYPE_GRAY, 16), {0xFF, 0xFF, 0x80, 0x80, 0x01, 0x01}), 3, 1,
         PixelOrder::Gray, {255, 128, 1}},
        {"grey_alpha.png", png_file(2, 1, png_layout(PNG_COLOR_TYPE_GRAY_ALPHA, 8), {10, 0, 200, 255}), 2, 1,
         PixelOrder::Gray, {10, 200}},
        {"grey_trns.png", png_file(2, 1, grey_trns, {5, 6}), 2, 1, PixelOrder::Gray, {5, 6}},
        {"interlaced.png", png_file(5, 5, interlaced, ramp), 5, 5, PixelOrder::Gray, ramp},
        {"rgb.png", png_file(2, 1, png_layout(PNG_COLOR_TYPE_RGB, 8), {1, 2, 3, 4, 5, 6}), 2, 1, PixelOrder::BGR,
         {3, 2, 1, 6, 5, 4}},
        {"rgba.png", png_file(1, 1, png_layout(PNG_COLOR_TYPE_RGBA, 8), {10, 20, 30, 40}), 1, 1, PixelOrder::BGR,
         {30, 20, 10}},
        {"rgb16.png", png_file(1, 1, png_layout(PNG_COLOR_TYPE_RGB, 16), {0xFF, 0xFF, 0, 0, 0x80, 0x80}), 1, 1,
         PixelOrder::BGR, {128, 0, 255}},
        {"palette_trns.png", png_file(3, 1, palette_trns, {2, 1, 0}), 3, 1, PixelOrder::BGR,
         {255, 0, 0, 0, 255, 0, 0, 0, 255}},
        {"palette1.png", png_file(3, 1, palette_1bit, {0xA0}), 3, 1, PixelOrder::BGR,
         {30, 20, 10, 0, 0, 0, 30, 20, 10}},

        {"comments.pgm", file_with(pnm("P5\n# made by hand\n3 # width\n1\n255\n", {0, 128, 255})), 3, 1,
         PixelOrder::Gray, {0, 128, 255}},
        {"maxval15.pgm", file_with(pnm("P5 2 1 15\n", {15, 5})), 2, 1, PixelOrder::Gray, {255, 85}},
        {"maxval16bit.pgm", file_with(pnm("P5 2 1 65535\n", {0xFF, 0xFF, 0x80, 0x80})), 2, 1, PixelOrder::Gray,
         {255, 128}},
        {"colour.pnm", file_with(pnm("P6\n2 1\n255\n", {1, 2, 3, 4, 5, 6})), 2, 1, PixelOrder::BGR,
         {3, 2, 1, 6, 5, 4}},
        {"colour16.ppm", file_with(pnm("P6 1 1 1000\n", {0x03, 0xE8, 0, 0, 0x01, 0xF4})), 1, 1, PixelOrder::BGR,
         {128, 0, 255}},

        // 8-bit colour palette, bottom-up: the first stored row is the last image row.
        {"palette.bmp", file_with(make_bmp(3, 2, 8, {{1, 2, 3}, {4, 5, 6}}, {1, 0, 1, 0, 0, 1, 0, 0})), 3, 2,
         PixelOrder::BGR, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}},
        // A grey palette maps indices to its own grey levels.
        {"grey_palette.bmp", file_with(make_bmp(2, -1, 8, {{7, 7, 7}, {9, 9, 9}}, {1, 0, 0, 0}, 0, 2)), 2, 1,
         PixelOrder::Gray, {9, 7}},
        {"top_down24.bmp", file_with(make_bmp(1, -2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0})), 1, 2, PixelOrder::BGR,
         {1, 2, 3, 4, 5, 6}},
        {"bgrx32.bmp", file_with(make_bmp(1, 1, 32, {}, {1, 2, 3, 255})), 1, 1, PixelOrder::BGR, {1, 2, 3}},
    };
    // PNM samples are scaled from maxval to 255, and the cases expect rounding: maxval 15 maps 5
    // to 85. With maxval 1000 the samples are big-endian pairs, so 0x01F4 = 500 gives 127.5, which
    // is expected as 128. BMP rows pad to 4 bytes: palette.bmp's rows of 3 indices are stored as
    // {1,0,1,0} and {0,1,0,0}, and the first stored row is image row 1.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        c.make(path);
        const auto read = tarnsim::read_image_file(path);
        ASSERT_TRUE(succeeded(read));
        const RasterImage& image = *read;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.order, c.order);
        EXPECT_EQ(image.pixels, c.pixels);
    }
}

// The Tarn::ErrorCode value that read_image_file must fail with for these bytes.
struct HostileCase {
    const char* name;
    Bytes bytes;
    int code;
};

TEST_F(ImageFiles, HostileFilesFailCleanly) {
    const std::string good_path = dir.file("good.png");
    // A valid 4x4 RGB PNG, written by the library under test, is the base that the PNG cases below
    // cut or alter.
    Bytes rgb(4 * 4 * 3, 90);
    ASSERT_TRUE(tarnsim::write_image_file(good_path, 4, 4, PixelOrder::RGB, rgb.data()));
    const Bytes png = read_file(good_path);
    Bytes bad_crc = png;
    // The last 12 bytes are the empty IEND chunk, so the byte 20 from the end lies in the chunk
    // before it; flipping it breaks that chunk's CRC.
    bad_crc[png.size() - 20] ^= 0xFF;  // inside the image data

    // A 1x1 24-bit BMP: three pixel bytes plus one padding byte. header_cut keeps only its first
    // 30 bytes, short of the 54 header bytes.
    const Bytes bmp = make_bmp(1, 1, 24, {}, {1, 2, 3, 0});

    // Some cases worked through. no_end drops IEND's 12 bytes. data_cut.ppm needs 2x2x3 = 12 bytes
    // and has 11. data_cut.bmp needs four 12-byte rows, 48 bytes, and has 20. min_height.bmp uses
    // INT32_MIN, whose negation does not fit in int32. overflow.pgm gives a width that does not
    // fit in 64 bits. The P2 and P3 files are well formed but are refused all the same.
    const std::vector<HostileCase> cases = {
        {"empty.png", {}, E::FormatError},
        {"signature_only.png", Bytes(png.begin(), png.begin() + 8), E::FormatError},
        {"half.png", Bytes(png.begin(), png.begin() + png.size() / 2), E::FormatError},
        {"no_end.png", Bytes(png.begin(), png.end() - 12), E::FormatError},
        {"bad_crc.png", bad_crc, E::FormatError},
        {"not_png.png", bytes_of("GIF89a not a png at all"), E::FormatError},
        {"wide.png", with_png_size(png, 100000, 4), E::FormatError},
        {"zero.png", with_png_size(png, 0, 4), E::FormatError},
        {"too_many_bytes.png", with_png_size(png, 30000, 30000), E::FormatError},

        {"empty.pgm", {}, E::FormatError},
        {"bad_magic.pgm", bytes_of("Q5 1 1 255\n\x01"), E::FormatError},
        {"ascii.pgm", bytes_of("P2 1 1 255\n1\n"), E::FormatError},
        {"ascii.ppm", bytes_of("P3 1 1 255\n1 2 3\n"), E::FormatError},
        {"header_cut.pgm", bytes_of("P5 4 4"), E::FormatError},
        {"data_cut.ppm", pnm("P6 2 2 255\n", Bytes(11, 1)), E::FormatError},
        {"maxval0.pgm", pnm("P5 1 1 0\n", {0}), E::FormatError},
        {"maxval_big.pgm", pnm("P5 1 1 70000\n", {0, 0}), E::FormatError},
        {"width0.pgm", pnm("P5 0 1 255\n", {}), E::FormatError},
        {"side.pgm", pnm("P5 40000 1 255\n", {}), E::FormatError},
        {"huge.ppm", pnm("P6 20000 20000 255\n", {}), E::FormatError},
        {"overflow.pgm", pnm("P5 99999999999999999999 1 255\n", {}), E::FormatError},
        {"negative.pgm", pnm("P5 -1 1 255\n", {}), E::FormatError},

        {"empty.bmp", {}, E::FormatError},
        {"bad_magic.bmp", bytes_of("XY0123456789012345678901234567890123456789012345678901234"), E::FormatError},
        {"header_cut.bmp", Bytes(bmp.begin(), bmp.begin() + 30), E::FormatError},
        {"rle.bmp", make_bmp(1, 1, 8, {{1, 1, 1}}, {0, 0, 0, 0}, 1), E::FormatError},
        {"16bit.bmp", make_bmp(1, 1, 16, {}, {0, 0, 0, 0}), E::FormatError},
        {"data_cut.bmp", make_bmp(4, 4, 24, {}, Bytes(20, 0)), E::FormatError},
        {"palette300.bmp", make_bmp(1, 1, 8, {}, {0, 0, 0, 0}, 0, 300), E::FormatError},
        {"width0.bmp", make_bmp(0, 1, 24, {}, {}), E::FormatError},
        {"huge.bmp", make_bmp(30000, 30000, 24, {}, {}), E::FormatError},
        {"min_height.bmp", make_bmp(1, INT32_MIN, 24, {}, {}), E::FormatError},
    };
    // Every file is read through the same public call and must yield its listed code.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        EXPECT_TRUE(failed_with(tarnsim::read_image_file(path), c.code, path));
    }
}

// A header claiming a large image over a few bytes of data is refused before
// the pixels are allocated (hundreds of MiB for these sizes), while a file
// that merely ends early still fails where its data runs out.
TEST_F(ImageFiles, SizesTheDataCannotHoldAreRefusedUpFront) {
    const std::string good_path = dir.file("good.png");
    // A 4x4 grey image of value 90: 16 pixel bytes behind a header that the huge.png case then
    // rewrites.
    Bytes grey(4 * 4, 90);
    ASSERT_TRUE(tarnsim::write_image_file(good_path, 4, 4, PixelOrder::Gray, grey.data()));
    // `reason` is text the failure message must contain; it names the size the header claims.
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"huge.png", with_png_size(read_file(good_path), 32768, 16384), "cannot hold 32768 x 16384 pixels"},
        {"huge.pgm", pnm("P5 32768 16384 255\n", Bytes(16, 1)), "cannot hold 32768 x 16384 pixels"},
        {"huge16.pgm", pnm("P5 16384 8192 65535\n", Bytes(16, 1)), "cannot hold 16384 x 8192 pixels"},
        {"huge.bmp", make_bmp(32768, 4096, 24, {}, Bytes(16, 0)), "cannot hold 32768 x 4096 pixels"},
        {"huge_top_down.bmp", make_bmp(16384, -8192, 32, {}, Bytes(16, 0)), "cannot hold 16384 x 8192 pixels"},
        {"short.pgm", pnm("P5 4 4 255\n", Bytes(12, 1)), "cannot hold 4 x 4 pixels"},
        {"offset_past_end.bmp", with_bmp_pixel_offset(make_bmp(16384, 8192, 24, {}, Bytes(16, 0)), 1u << 24),
         "cannot hold 16384 x 8192 pixels"},
        // Only the last row's padding may be missing.
        {"row_short.bmp", make_bmp(2, 2, 24, {}, Bytes(13, 0)), "cannot hold 2 x 2 pixels"},
    };
    // huge.bmp claims rows of 32768x3 = 98304 bytes times 4096 rows, 384 MiB, over 16 bytes of
    // data. offset_past_end puts the pixel offset 16 MiB in, beyond a file of a few dozen bytes.
    // row_short is 2x2 at 24 bits, with 6-byte rows padded to 8, so 16 bytes are needed. Its 13
    // bytes are refused, while the 14 below (one padded row plus one bare last row) are read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        const auto read = tarnsim::read_image_file(path);
        ASSERT_TRUE(failed_with(read, E::FormatError, path));
        // npos means the reason text is absent; the full message is printed to help diagnose the
        // failure.
        EXPECT_NE(read.failure().message.find(c.reason), std::string::npos) << read.failure().message;
    }
    // The same layout as row_short, one byte longer, must be read.
    const std::string unpadded = dir.file("unpadded.bmp");
    write_file(unpadded, make_bmp(2, 2, 24, {}, Bytes(14, 7)));
    EXPECT_TRUE(succeeded(tarnsim::read_image_file(unpadded)));
}

// The file's content alone does not choose a reader: a valid PGM body without an extension still
// fails. A directory named .png is an I/O error, not a format error.
TEST_F(ImageFiles, PathsThatNameNoReadableImage) {
    write_file(dir.file("picture.gif"), bytes_of("GIF89a"));
    write_file(dir.file("noextension"), bytes_of("P5 1 1 255\n\x01"));
    std::filesystem::create_directory(dir.file("folder.png"));
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {dir.file("picture.gif"), E::FormatError},
        {dir.file("noextension"), E::FormatError},
        {dir.file("missing.png"), E::NotFound},
        {dir.file("missing_dir/x.bmp"), E::NotFound},
        {dir.file("folder.png"), E::IoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(failed_with(tarnsim::read_image_file(c.path), c.code, c.path));
    }
    // The file is read once more to check the message: it names the rejected extension and lists
    // supported ones such as .png.
    const auto read = tarnsim::read_image_file(dir.file("picture.gif"));
    // A failed result converts to false; failure() is used only after this check.
    ASSERT_FALSE(read);
    const std::string& message = read.failure().message;
    EXPECT_NE(message.find(".gif"), std::string::npos) << message;
    EXPECT_NE(message.find(".png"), std::string::npos) << message;  // the supported ones are listed
}

TEST_F(ImageFiles, WriteFailuresLeaveNoFileBehind) {
    // 12 zero bytes: enough for a 2x2 image in BGR, and more than the 2x2 grey writes need.
    const unsigned char pixels[4 * 3] = {};
    std::filesystem::create_directory(dir.file("folder.png"));
    for (const char* ext : {".png", ".pgm", ".bmp"}) {
        SCOPED_TRACE(ext);
        expect_failed_writes_keep_what_was_there(dir, ext, [&](const std::string& to) {
            return tarnsim::write_image_file(to, 2, 2, PixelOrder::BGR, pixels);
        });
        // A symbolic link in the way is replaced, never written through.
        const std::string link = dir.file(std::string("link") + ext), target = dir.file("target.txt");
        write_file(target, std::string("precious"));
        std::filesystem::create_symlink(target, link);
        // Writing to the link's path succeeds. Afterwards that path is a regular file, and the
        // link's target still holds its old bytes.
        EXPECT_TRUE(tarnsim::write_image_file(link, 2, 2, PixelOrder::BGR, pixels));
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        EXPECT_EQ(read_file(target), bytes_of("precious"));

        // The directory in this path does not exist, so the write must fail with IoError.
        const std::string nowhere = dir.file(std::string("missing_dir/x") + ext);
        EXPECT_TRUE(failed_with(tarnsim::write_image_file(nowhere, 2, 2, PixelOrder::Gray, pixels), E::IoError, nowhere));
    }
    // A directory named like an image cannot be replaced by the write.
    const std::string folder = dir.file("folder.png");
    EXPECT_TRUE(failed_with(tarnsim::write_image_file(folder, 2, 2, PixelOrder::Gray, pixels), E::IoError, folder));

    // An unsupported extension is refused as a format error even with a valid size and valid
    // pixels.
    const std::string tif = dir.file("x.tif");
    EXPECT_TRUE(failed_with(tarnsim::write_image_file(tif, 2, 2, PixelOrder::Gray, pixels), E::FormatError, tif));
    const std::string ok = dir.file("x.png");
    // A zero width, a side of 40000 and null pixels are argument errors, checked against x.png, a
    // supported name.
    EXPECT_TRUE(failed_with(tarnsim::write_image_file(ok, 0, 2, PixelOrder::Gray, pixels), E::InvalidArgument, ok));
    EXPECT_TRUE(failed_with(tarnsim::write_image_file(ok, 40000, 1, PixelOrder::Gray, pixels), E::InvalidArgument, ok));
    EXPECT_TRUE(failed_with(tarnsim::write_image_file(ok, 2, 2, PixelOrder::Gray, nullptr), E::InvalidArgument, ok));
    // None of the refused writes left a file at its path.
    EXPECT_FALSE(std::filesystem::exists(tif));
    EXPECT_FALSE(std::filesystem::exists(ok));
}

TEST_F(ImageFiles, ASaveReplacesAFileWholeAndKeepsItsPermissions) {
    // `first` is 2x2 and `second` is 4x4, so the two saves differ in size as well as content.
    const unsigned char first[2 * 2] = {1, 2, 3, 4}, second[4 * 4] = {};
    const std::string path = dir.file("replaced.pgm");
    ASSERT_TRUE(succeeded(tarnsim::write_image_file(path, 2, 2, PixelOrder::Gray, first)));
    // Owner read and write only; the second save must keep exactly these bits on the replaced
    // file.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const Bytes before = read_file(path);
    ASSERT_TRUE(succeeded(tarnsim::write_image_file(path, 4, 4, PixelOrder::Gray, second)));
    EXPECT_NE(read_file(path), before);
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Nothing else is left in the directory: no temporary file survives.
    EXPECT_EQ(entries_in(dir.file("")), 1u);
}

// The extension is the lower-cased text from the last dot of the final name component, dot
// included. Dots in directory names do not count. "dir/.hidden" and ".." have no extension, and
// "trailing." gives ".".
TEST(FileExtension, IsTheLowerCaseSuffixOfTheFileName) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"a.png", ".png"},       {"dir/B.PNG", ".png"},  {"x.tar.Gz", ".gz"}, {"dir.d/file", ""},
        {"file", ""},            {"dir/.hidden", ""},    {"..", ""},          {"/abs/path/img.BmP", ".bmp"},
        {"trailing.", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(tarnsim::file_extension(c.path), c.extension) << c.path;
}

}  // namespace
