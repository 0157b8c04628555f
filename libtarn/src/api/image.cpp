// Tarn::Image and Tarn::ImageType.
#include <string>

#include "Tarn/ErrorCodes.h"
#include "containers/images.h"
#include "core/failure.h"
#include "core/operation.h"
#include "formats/image_files.h"

using namespace tarnsim;
using Tarn::Image;
using Tarn::ImageType;

const char* ImageType::ToString(Enum type) {
    // Each name passes through op.text; a value outside the switch falls through to the
    // InvalidArgument failure.
    return run(OperationId::ImageType_ToString, nullptr, journal("type", type), [&](Operation& op) -> Expected<const char*> {
        switch (type) {
            case None: return op.text("None");
            case Mono8: return op.text("Mono8");
            case RGB8: return op.text("RGB8");
            case BGR8: return op.text("BGR8");
        }
        return Failure{Tarn::ErrorCode::InvalidArgument, "unknown image type " + std::to_string(type)};
    });
}

unsigned long ImageType::GetPixelSize(Enum type) {
    // The byte count for each pixel comes from pixel_size(type) and is passed through op.count_or.
    return run(OperationId::ImageType_GetPixelSize, 0ul, journal("type", type),
               [&](Operation& op) { return op.count_or<unsigned long>(pixel_size(type)); });
}

Image Image::Create(ImageType::Enum type, Tarn::Size size, unsigned char* data, bool own_memory) {
    // type, size, data and own_memory go unchanged to new_image; Create itself checks none of
    // them.
    return run(OperationId::Image_Create, Image(),
               journal("type", type, "size", size, "data", static_cast<const void*>(data), "own_memory", own_memory),
               [&] { return new_image(type, size.width, size.height, data, own_memory); });
}

void Image::Destroy(Image image, bool no_reuse) {
    // destroy_image answering false means the handle named no live image, which is reported as
    // InvalidHandle; no_reuse is passed through to it.
    run(OperationId::Image_Destroy, kNoResult, journal("handle", image, "no_reuse", no_reuse), [&]() -> Status {
        if (!destroy_image(image, no_reuse))
            return Failure{Tarn::ErrorCode::InvalidHandle, "Image::Destroy: the handle names no live image"};
        return {};
    });
}

Image Image::CreateFromFile(const char* filename) {
    return run(OperationId::Image_CreateFromFile, Image(), journal("filename", filename), [&]() -> Expected<Image> {
        if (!filename) return Failure{Tarn::ErrorCode::InvalidArgument, "Image::CreateFromFile: no file name"};
        TARN_ASSIGN_OR_RETURN(RasterImage raster, read_image_file(filename));
        // The reader's pixel order picks the type: Gray gives Mono8, RGB gives RGB8, and every
        // other order gives BGR8.
        const ImageType::Enum type = raster.order == PixelOrder::Gray  ? ImageType::Mono8
                                     : raster.order == PixelOrder::RGB ? ImageType::RGB8
                                                                       : ImageType::BGR8;
        // raster is local, so its pixel buffer ends with this lambda; new_image gets own_memory
        // true here, as it does in Clone.
        return new_image(type, raster.width, raster.height, raster.pixels.data(), true);
    });
}

bool Image::IsValid() const {
    return run(OperationId::Image_IsValid, false, journal("handle", *this),
               [&] { return image_registry().find(*this) != nullptr; });
}

Tarn::Size Image::GetSize() const {
    return run(OperationId::Image_GetSize, Tarn::Size(), journal("handle", *this), [&]() -> Expected<Tarn::Size> {
        TARN_ASSIGN_OR_RETURN(const auto image, find_image(*this));
        return Tarn::Size{image->width, image->height};
    });
}

bool Image::SaveImage(const char* filename) const {
    return run(OperationId::Image_SaveImage, false, journal("handle", *this, "filename", filename), [&]() -> Status {
        // The handle is checked before the file name, so a dead handle reports InvalidHandle even
        // when filename is null.
        TARN_ASSIGN_OR_RETURN(const auto image, find_image(*this));
        if (!filename) return Failure{Tarn::ErrorCode::InvalidArgument, "Image::SaveImage: no file name"};
        // pixel_order turns the stored type into the channel order the writer is given, together
        // with the raw pixel pointer.
        return write_image_file(filename, image->width, image->height, pixel_order(image->type), image->pixels.data);
    });
}

ImageType::Enum Image::GetType() const {
    return run(OperationId::Image_GetType, ImageType::None, journal("handle", *this), [&]() -> Expected<ImageType::Enum> {
        TARN_ASSIGN_OR_RETURN(const auto image, find_image(*this));
        return image->type;
    });
}

Image Image::Clone() const {
    return run(OperationId::Image_Clone, Image(), journal("handle", *this), [&]() -> Expected<Image> {
        TARN_ASSIGN_OR_RETURN(const auto image, find_image(*this));
        // The clone gets a new handle from new_image with the same type, size and pixels, and
        // own_memory true.
        return new_image(image->type, image->width, image->height, image->pixels.data, true);
    });
}

unsigned char* Image::GetDataPtr() const {
    return run(OperationId::Image_GetDataPtr, nullptr, journal("handle", *this), [&]() -> Expected<unsigned char*> {
        TARN_ASSIGN_OR_RETURN(const auto image, find_image(*this));
        // Returns the image's own pixel buffer, not a copy, so writes through it change the stored
        // image.
        return image->pixels.data;
    });
}
