// Reading and writing 8-bit images, the format chosen by the file extension:
// .png (libpng), .pgm/.ppm/.pnm (binary PNM) and .bmp (uncompressed).
#pragma once

#include <string>
#include <vector>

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
// 16-bit samples reduced to 8, palettes expanded). On failure returns false
// with the last error set: NotFound for a missing file, FormatError for an
// unknown extension or a corrupt or truncated file, IoError otherwise (with
// `inside`, also for a file that is not a regular one inside that folder).
struct InsideFolder;
bool read_image_file(const std::string& path, RasterImage& image, const InsideFolder* inside = nullptr);

// Writes `pixels` (layout as in RasterImage, in the given order). Returns
// false with the last error set when the extension is unknown or the file
// cannot be written.
bool write_image_file(const std::string& path, int width, int height, PixelOrder order,
                      const unsigned char* pixels);

// Lower-case extension with its dot ("" when there is none).
std::string file_extension(const std::string& path);

}  // namespace tarnsim
