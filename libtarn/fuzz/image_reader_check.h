// The check every image format's target makes: arbitrary bytes in a file of
// that format's extension, read through the extension dispatch.
#pragma once

#include <cstdint>
#include <string>

#include "core/failure.h"
#include "formats/image_files.h"
#include "formats/image_limits.h"
#include "fuzz_support.h"

namespace tarnfuzz {

inline void check_image_reader(const std::string& file_name, const std::uint8_t* data, std::size_t size) {
    const std::string path = write_scratch_file(file_name, data, size);
    const tarnsim::Expected<tarnsim::RasterImage> read = tarnsim::read_image_file(path);
    if (!read) {
        expect_failure("read_image_file", read.failure());
        return;
    }
    const tarnsim::RasterImage& image = *read;
    // Grey files load as grey, colour ones as BGR: never RGB.
    if (image.order == tarnsim::PixelOrder::RGB) broken("an image loaded in RGB order");
    const int channels = image.order == tarnsim::PixelOrder::Gray ? 1 : 3;
    if (!tarnsim::image_size_acceptable(image.width, image.height, channels))
        broken("an image beyond the size limits loaded");
    if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * channels)
        broken("an image's pixel count does not match its size");
}

}  // namespace tarnfuzz
