// Reading and writing 8-bit images, the format chosen by the file extension:
// .png (libpng), .pgm/.ppm/.pnm (binary PNM) and .bmp (uncompressed).
#pragma once

#include <string>
#include <vector>

#include "core/failure.h"

namespace tarnsim {

enum class PixelOrder { Gray, RGB, BGR };

// Pixels row by row without gaps: one byte a pixel for Gray, three otherwise.
struct RasterImage {
    int width = 0;
    int height = 0;
    PixelOrder order = PixelOrder::Gray;
    std::vector<unsigned char> pixels;
};

// Loads grey images as Gray and every colour image as BGR (alpha dropped,
// 16-bit samples reduced to 8, palettes expanded). Fails with NotFound for a
// missing file, FormatError for an unknown extension or a corrupt or
// truncated file, IoError otherwise (with `inside`, also for a file that is
// not a regular one inside that folder).
struct InsideFolder;
Expected<RasterImage> read_image_file(const std::string& path, const InsideFolder* inside = nullptr);

// Writes `pixels` (layout as in RasterImage, in the given order). Fails when
// the extension is unknown, the size or pixels are refused (InvalidArgument)
// or the file cannot be written.
Status write_image_file(const std::string& path, int width, int height, PixelOrder order,
                        const unsigned char* pixels);

// Lower-case extension with its dot ("" when there is none).
std::string file_extension(const std::string& path);

}  // namespace tarnsim
