// Images: their pixel layouts, and making and destroying them (the pixel
// buffers of destroyed images are kept for the next image of their size, so
// a capture loop allocates nothing).
#pragma once

#include <cstddef>
#include <memory>

#include "containers/containers.h"
#include "formats/image_files.h"

namespace tarnsim {

// Bytes a pixel of `type`; 0 for a type without pixels.
std::size_t pixel_size(Tarn::ImageType::Enum type);
PixelOrder pixel_order(Tarn::ImageType::Enum type);

// The image a handle names (never null), else InvalidHandle.
Expected<std::shared_ptr<ImageObject>> find_image(const Tarn::HandleValue& handle);

// A new image of the given type and size; with `data` its pixels are copied
// (own_memory) or viewed, otherwise they start zeroed.
Expected<Tarn::Image> new_image(Tarn::ImageType::Enum type, int width, int height, unsigned char* data, bool own_memory);

// Removes the image; with `no_reuse` false its pixel buffer may serve the
// next image of its size. False when the handle names no live image.
bool destroy_image(const Tarn::HandleValue& handle, bool no_reuse);

}  // namespace tarnsim
