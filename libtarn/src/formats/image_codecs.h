// The per-format halves of image_files.h; read_image_file and
// write_image_file pick one by extension. Sizes and pointers reaching the
// writers are already checked.
#pragma once

#include <functional>
#include <string>

#include "formats/image_files.h"

namespace tarnsim {

bool read_png(const std::string& path, RasterImage& image);
bool write_png(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels);

bool read_pnm(const std::string& path, RasterImage& image);
bool write_pnm(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels);

bool read_bmp(const std::string& path, RasterImage& image);
bool write_bmp(const std::string& path, int width, int height, PixelOrder order, const unsigned char* pixels);

// A PNG written row by row: `fill_row(y, row)` stores row y's bytes as the
// file holds them (for 16-bit samples: big-endian). `channels` is 1 (grey) or
// 3 (RGB, or BGR when `bgr` is set); `bit_depth` is 8 or 16.
bool write_png_rows(const std::string& path, int width, int height, int channels, int bit_depth, bool bgr,
                    const std::function<void(int, unsigned char*)>& fill_row, const char* what);

}  // namespace tarnsim
