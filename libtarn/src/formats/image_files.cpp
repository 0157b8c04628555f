// Picks the image format by extension and checks what every format needs.
#include "formats/image_files.h"

#include <cctype>

#include "Tarn/ErrorCodes.h"
#include "formats/file_io.h"
#include "formats/image_codecs.h"
#include "formats/image_limits.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

enum class Format { Unknown, Png, Pnm, Bmp };

// file_extension lower-cases its result, so ".PNG" matches here too.
Format format_of(const std::string& extension) {
    if (extension == ".png") return Format::Png;
    if (extension == ".pgm" || extension == ".ppm" || extension == ".pnm") return Format::Pnm;
    if (extension == ".bmp") return Format::Bmp;
    return Format::Unknown;
}

Failure unknown_format(const std::string& path) {
    const std::string extension = file_extension(path);
    return Failure{E::FormatError,
                   "cannot tell the image format of " + quoted(path) + " from its extension " +
                       (extension.empty() ? std::string("(none)") : "\"" + extension + "\"") +
                       "; supported are .png, .pgm, .ppm, .pnm and .bmp"};
}

}  // namespace

// "dir/photo.PNG" gives ".png"; ".hidden", "..", "a.b/c" and a name without a dot give an empty
// string, because the dot must follow at least one non-dot character of the final name.
std::string file_extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot == std::string::npos || dot <= name || path.find_first_not_of('.', name) > dot) return "";
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

Expected<RasterImage> read_image_file(const std::string& path, const InsideFolder* inside) {
    switch (format_of(file_extension(path))) {
        case Format::Png: return read_png(path, inside);
        case Format::Pnm: return read_pnm(path, inside);
        case Format::Bmp: return read_bmp(path, inside);
        case Format::Unknown: break;
    }
    return unknown_format(path);
}

Status write_image_file(const std::string& path, int width, int height, PixelOrder order,
                        const unsigned char* pixels) {
    const Format format = format_of(file_extension(path));
    // The extension is checked before the pixels and the size, so an unsupported name is reported
    // first.
    if (format == Format::Unknown) return unknown_format(path);
    if (!pixels) return Failure{E::InvalidArgument, "no pixels to write to " + quoted(path)};
    // Gray images take 1 byte per pixel and every other order takes 3, which is the figure the
    // size limit is applied to.
    if (!image_size_acceptable(width, height, order == PixelOrder::Gray ? 1 : 3))
        return Failure{E::InvalidArgument,
                       "cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " image to " +
                           quoted(path) + ": sides must be 1 to 32768 pixels and the image at most 512 MiB"};
    switch (format) {
        case Format::Png: return write_png(path, width, height, order, pixels);
        case Format::Pnm: return write_pnm(path, width, height, order, pixels);
        case Format::Bmp: return write_bmp(path, width, height, order, pixels);
        case Format::Unknown: break;
    }
    return unknown_format(path);
}

}  // namespace tarnsim
