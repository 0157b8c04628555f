// The per-format halves of image_files.h; read_image_file and
// write_image_file pick one by extension. Sizes and pointers reaching the
// writers are already checked.
#pragma once

#include <functional>
#include <string>

#include "formats/file_io.h"
#include "formats/image_files.h"

namespace tarnsim {

Expected<RasterImage> read_png(const std::string& path, const InsideFolder* inside = nullptr);
Status write_png(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels);

Expected<RasterImage> read_pnm(const std::string& path, const InsideFolder* inside = nullptr);
Status write_pnm(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels);

Expected<RasterImage> read_bmp(const std::string& path, const InsideFolder* inside = nullptr);
Status write_bmp(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels);

// Row y's bytes as a PNG holds them (RGB; 16-bit samples big-endian): a
// pointer into the caller's pixels, or to `scratch` (a row's bytes) filled
// with them. The row returned stays valid until row y + 2 is asked for.
using PngRowSource = std::function<const unsigned char*(int y, unsigned char* scratch)>;

// A PNG written row by row. `channels` is 1 (grey) or 3 (RGB); `bit_depth`
// is 8 or 16.
Status write_png_rows(const std::string& path, int width, int height, int channels, int bit_depth,
                    const PngRowSource& row_at, const char* what);

}  // namespace tarnsim
