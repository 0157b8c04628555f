// Reading PNG through libpng (writing: png_encoder.cpp). libpng reports
// errors by longjmp, so each setjmp sits in a function that owns no C++
// objects: everything with a destructor lives in the caller and survives the
// jump.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The most that deflate can expand: the image data is at least this many
// times smaller than the rows it holds.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Error state that libpng's callbacks reach through its error pointer. The
// last warning often says why a later error happened ("Invalid IHDR data").
// libpng reports running out of memory as any other error; its allocations
// come through on_png_malloc, which notes it, so it is told apart.
struct PngMessage {
    char text[256] = "";
    char warning[200] = "";
    bool out_of_memory = false;
};

png_voidp on_png_malloc(png_structp png, png_alloc_size_t size) {
    void* block = std::malloc(size);
    if (!block) static_cast<PngMessage*>(png_get_mem_ptr(png))->out_of_memory = true;
    return block;
}

void on_png_free(png_structp, png_voidp block) { std::free(block); }

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngMessage*>(png_get_error_ptr(png));
    if (state->warning[0])
        std::snprintf(state->text, sizeof state->text, "%s (%s)", message ? message : "error", state->warning);
    else
        std::snprintf(state->text, sizeof state->text, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void on_png_warning(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(state->warning, sizeof state->warning, "%s", message ? message : "");
}

// libpng's own reader says only "Read Error" at the end of the file.
void read_from_file(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length)
        png_error(png, std::ferror(file) ? "read error" : "the file ends unexpectedly");
}

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMessage message;
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Reads the header and sets up the conversion to 8-bit grey or BGR.
bool decode_header(PngRead& r, std::FILE* file, png_uint_32& width, png_uint_32& height, int& channels) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, file, read_from_file);
    png_set_sig_bytes(r.png, 8);
    png_set_user_limits(r.png, kMaxImageSide, kMaxImageSide);
    png_read_info(r.png, r.info);

    int bit_depth = 0, color_type = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
    const bool grey = (color_type & PNG_COLOR_MASK_COLOR) == 0;
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (grey && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (bit_depth == 16) png_set_scale_16(r.png);
    // Palette expansion turns a tRNS chunk into alpha; alpha is dropped either way.
    if ((color_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_strip_alpha(r.png);
    if (!grey) png_set_bgr(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);

    channels = png_get_channels(r.png, r.info);
    if (png_get_bit_depth(r.png, r.info) != 8 || (channels != 1 && channels != 3) ||
        png_get_rowbytes(r.png, r.info) != png_size_t(width) * channels) {
        std::snprintf(r.message.text, sizeof r.message.text, "unexpected sample layout after conversion");
        return false;
    }
    return true;
}

bool decode_pixels(PngRead& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    return true;
}

}  // namespace

Expected<RasterImage> read_png(const std::string& path, const InsideFolder* inside) {
    TARN_ASSIGN_OR_RETURN(const FileHandle file, open_for_reading(path, "PNG image", inside));
    // libpng asks for a few kilobytes at a time: a larger buffer saves the
    // system calls (the stream's own buffer, freed with it).
    std::setvbuf(file.get(), nullptr, _IOFBF, std::size_t(1) << 18);
    const std::string where = "PNG image " + quoted(path);

    png_byte signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return Failure{E::FormatError, where + " is not a PNG file (bad signature)"};

    PngRead r;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r.message, on_png_error, on_png_warning, &r.message,
                                     on_png_malloc, on_png_free);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) return Failure{E::OutOfMemory, "cannot set up reading " + where};
    const auto broken = [&] {
        if (r.message.out_of_memory) return Failure{E::OutOfMemory, "not enough memory to read " + where};
        return Failure{E::FormatError, where + " is corrupt or truncated: " + r.message.text};
    };

    png_uint_32 width = 0, height = 0;
    int channels = 0;
    if (!decode_header(r, file.get(), width, height, channels)) return broken();
    if (!image_size_acceptable(width, height, channels))
        return Failure{E::FormatError,
                       where + " is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")"};

    if (!may_hold(file.get(), (std::uint64_t(height) * (1 + (std::uint64_t(width) + 7) / 8)) / kMaxDeflateRatio))
        return Failure{E::FormatError, where + " is truncated: its data cannot hold " + std::to_string(width) + " x " +
                                           std::to_string(height) + " pixels"};
    std::vector<unsigned char> pixels;
    std::vector<png_bytep> rows;
    try {
        pixels.resize(std::size_t(width) * height * channels);
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return Failure{E::OutOfMemory, "not enough memory to read " + where};
    }
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + std::size_t(y) * width * channels;
    if (!decode_pixels(r, rows.data())) return broken();

    RasterImage image;
    image.width = int(width);
    image.height = int(height);
    image.order = channels == 1 ? PixelOrder::Gray : PixelOrder::BGR;
    image.pixels = std::move(pixels);
    return image;
}

}  // namespace tarnsim
