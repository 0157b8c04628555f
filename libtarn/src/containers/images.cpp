/*
 * Creates, finds and destroys images held in the image registry. new_image checks the type and
 * size. It then either copies pixels into a block from take_block or keeps a view of the caller's
 * buffer, and registers the result. make_image is the owned-copy entry for producers inside the
 * library. destroy_image removes the handle and, when it held the last reference and reuse is
 * allowed, hands the owned pixel block back for later images. Errors come back as Failure values,
 * and allocation failure becomes OutOfMemory.
 */
#include "containers/images.h"

#include <new>
#include <string>

#include "Tarn/ErrorCodes.h"

namespace tarnsim {

using Tarn::ImageType;
namespace Error = Tarn::ErrorCode;

std::size_t pixel_size(ImageType::Enum type) {
    switch (type) {
        case ImageType::Mono8: return 1;
        case ImageType::RGB8:
        case ImageType::BGR8: return 3;
        default: return 0;
    }
}

PixelOrder pixel_order(ImageType::Enum type) {
    // Every type other than Mono8 and RGB8, including those pixel_size gives 0, comes out as BGR.
    return type == ImageType::Mono8 ? PixelOrder::Gray : type == ImageType::RGB8 ? PixelOrder::RGB : PixelOrder::BGR;
}

Expected<std::shared_ptr<ImageObject>> find_image(const Tarn::HandleValue& handle) {
    auto image = image_registry().find(handle);
    if (!image) return Failure{Error::InvalidHandle, "the image handle names no live image"};
    return image;
}

Expected<Tarn::Image> new_image(ImageType::Enum type, int width, int height, unsigned char* data, bool own_memory) {
    Tarn::Image handle;
    // This must come before the size check: with 0 bytes a pixel the byte product is 0, so
    // check_grid_size would accept any sides.
    if (pixel_size(type) == 0)
        return Failure{Error::InvalidArgument, "image type " + std::to_string(type) + " has no pixels"};
    TARN_TRY(check_grid_size(width, height, pixel_size(type), "image"));
    if (!own_memory && !data) return Failure{Error::InvalidArgument, "an image view needs the caller's pixels"};
    try {
        auto image = std::make_shared<ImageObject>();
        image->type = type;
        image->width = width;
        image->height = height;
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * pixel_size(type);
        // A view takes no block: an empty vector goes in and fill only stores the pointer. An
        // owned 640 x 480 RGB8 image asks for 921600 bytes.
        image->pixels.fill(bytes, data, own_memory,
                           own_memory ? take_block<unsigned char>(bytes) : LargeVector<unsigned char>());
        static_cast<Tarn::HandleValue&>(handle) = image_registry().add(std::move(image));
    } catch (const std::bad_alloc&) {
        return Failure{Error::OutOfMemory,
                       "no memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image"};
    }
    return handle;
}

bool destroy_image(const Tarn::HandleValue& handle, bool no_reuse) {
    auto object = image_registry().remove(handle);
    if (!object) return false;
    // Only the last holder may hand the pixels on (core/kept_blocks.h); a
    // call still using the image on another thread keeps them.
    if (!no_reuse && object.use_count() == 1) give_back_block(std::move(object->pixels.owned));
    return true;
}

Expected<Tarn::Image> make_image(ImageType::Enum type, int width, int height, const unsigned char* pixels) {
    // Only read: an owned image copies its source.
    return new_image(type, width, height, const_cast<unsigned char*>(pixels), true);
}

}  // namespace tarnsim
