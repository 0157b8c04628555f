// Tarn::Image and Tarn::ImageType.
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "Tarn/ErrorCodes.h"
#include "containers/containers.h"
#include "formats/image_files.h"
#include "core/last_error.h"
#include "core/operation.h"

namespace tarnsim {
namespace {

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
    return type == ImageType::Mono8 ? PixelOrder::Gray : type == ImageType::RGB8 ? PixelOrder::RGB : PixelOrder::BGR;
}

// Pixel buffers of destroyed images kept for the next image of the same
// byte size (Destroy with no_reuse false): a capture loop then allocates
// nothing. A few buffers at most.
class BufferPool {
public:
    void put(LargeVector<unsigned char>&& buffer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kCapacity) return;
        buffers_[count_++] = std::move(buffer);
    }

    bool take(std::size_t size, LargeVector<unsigned char>& buffer) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < count_; ++i) {
            if (buffers_[i].size() != size) continue;
            buffer = std::move(buffers_[i]);
            buffers_[i] = std::move(buffers_[--count_]);
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kCapacity = 4;
    std::mutex mutex_;
    LargeVector<unsigned char> buffers_[kCapacity];
    std::size_t count_ = 0;
};

BufferPool& buffer_pool() {
    static BufferPool pool;
    return pool;
}

std::shared_ptr<ImageObject> find_image(const Tarn::HandleValue& handle) {
    auto image = image_registry().find(handle);
    if (!image) set_last_error(Error::InvalidHandle, "the image handle names no live image");
    return image;
}

// A new image of the given type and size; with `data` its pixels are copied
// (own_memory) or viewed, otherwise they start zeroed.
Tarn::Image new_image(ImageType::Enum type, int width, int height, unsigned char* data, bool own_memory) {
    Tarn::Image handle;
    if (pixel_size(type) == 0)
        return fail(handle, Error::InvalidArgument, "image type " + std::to_string(type) + " has no pixels");
    if (!check_grid_size(width, height, pixel_size(type), "image")) return handle;
    if (!own_memory && !data) return fail(handle, Error::InvalidArgument, "an image view needs the caller's pixels");
    try {
        auto image = std::make_shared<ImageObject>();
        image->type = type;
        image->width = width;
        image->height = height;
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * pixel_size(type);
        LargeVector<unsigned char> reused;
        if (own_memory) buffer_pool().take(bytes, reused);
        image->pixels.fill(bytes, data, own_memory, std::move(reused));
        static_cast<Tarn::HandleValue&>(handle) = image_registry().add(std::move(image));
    } catch (const std::bad_alloc&) {
        set_last_error(Error::OutOfMemory, "no memory for a " + std::to_string(width) + " x " +
                                               std::to_string(height) + " image");
    }
    return handle;
}

}  // namespace

Tarn::Image make_image(ImageType::Enum type, int width, int height, const unsigned char* pixels) {
    // Only read: an owned image copies its source.
    return new_image(type, width, height, const_cast<unsigned char*>(pixels), true);
}

}  // namespace tarnsim

using namespace tarnsim;
using Tarn::Image;
using Tarn::ImageType;

const char* ImageType::ToString(Enum type) {
    Operation op("ImageType::ToString");
    op.arg("type", type);
    if (op.scripted_failure()) return nullptr;
    switch (type) {
        case None: return op.text("None");
        case Mono8: return op.text("Mono8");
        case RGB8: return op.text("RGB8");
        case BGR8: return op.text("BGR8");
    }
    return fail<const char*>(nullptr, Tarn::ErrorCode::InvalidArgument, "unknown image type " + std::to_string(type));
}

unsigned long ImageType::GetPixelSize(Enum type) {
    Operation op("ImageType::GetPixelSize");
    op.arg("type", type);
    long long scripted;
    if (op.count_override(scripted)) return static_cast<unsigned long>(scripted);
    if (op.scripted_failure()) return 0;
    return pixel_size(type);
}

Image Image::Create(ImageType::Enum type, Tarn::Size size, unsigned char* data, bool own_memory) {
    Operation op("Image::Create");
    op.arg("type", type).arg("size", size).arg("data", static_cast<const void*>(data)).arg("own_memory", own_memory);
    if (op.scripted_failure()) return Image();
    return new_image(type, size.width, size.height, data, own_memory);
}

void Image::Destroy(Image image, bool no_reuse) {
    Operation op("Image::Destroy");
    op.arg("handle", image).arg("no_reuse", no_reuse);
    if (op.scripted_failure()) return;
    auto object = image_registry().remove(image);
    if (!object) {
        set_last_error(Tarn::ErrorCode::InvalidHandle, "Image::Destroy: the handle names no live image");
        return;
    }
    // Only the last holder may hand the pixels on; a call still using the
    // image on another thread keeps them.
    if (!no_reuse && object.use_count() == 1 && !object->pixels.owned.empty())
        buffer_pool().put(std::move(object->pixels.owned));
}

Image Image::CreateFromFile(const char* filename) {
    Operation op("Image::CreateFromFile");
    op.arg("filename", filename);
    if (op.scripted_failure()) return Image();
    if (!filename) return fail(Image(), Tarn::ErrorCode::InvalidArgument, "Image::CreateFromFile: no file name");
    RasterImage raster;
    try {
        if (!read_image_file(filename, raster)) return Image();
    } catch (const std::bad_alloc&) {
        return fail(Image(), Tarn::ErrorCode::OutOfMemory, std::string("no memory to read ") + filename);
    }
    const ImageType::Enum type = raster.order == PixelOrder::Gray ? ImageType::Mono8
                                 : raster.order == PixelOrder::RGB ? ImageType::RGB8
                                                                   : ImageType::BGR8;
    return new_image(type, raster.width, raster.height, raster.pixels.data(), true);
}

bool Image::IsValid() const {
    Operation op("Image::IsValid");
    op.arg("handle", *this);
    if (op.scripted_failure()) return false;
    return image_registry().find(*this) != nullptr;
}

Tarn::Size Image::GetSize() const {
    Operation op("Image::GetSize");
    op.arg("handle", *this);
    if (op.scripted_failure()) return Tarn::Size();
    auto image = find_image(*this);
    return image ? Tarn::Size{image->width, image->height} : Tarn::Size();
}

bool Image::SaveImage(const char* filename) const {
    Operation op("Image::SaveImage");
    op.arg("handle", *this).arg("filename", filename);
    if (op.scripted_failure()) return false;
    auto image = find_image(*this);
    if (!image) return false;
    if (!filename) return fail(false, Tarn::ErrorCode::InvalidArgument, "Image::SaveImage: no file name");
    return write_image_file(filename, image->width, image->height, pixel_order(image->type), image->pixels.data);
}

ImageType::Enum Image::GetType() const {
    Operation op("Image::GetType");
    op.arg("handle", *this);
    if (op.scripted_failure()) return ImageType::None;
    auto image = find_image(*this);
    return image ? image->type : ImageType::None;
}

Image Image::Clone() const {
    Operation op("Image::Clone");
    op.arg("handle", *this);
    if (op.scripted_failure()) return Image();
    auto image = find_image(*this);
    if (!image) return Image();
    return new_image(image->type, image->width, image->height, image->pixels.data, true);
}

unsigned char* Image::GetDataPtr() const {
    Operation op("Image::GetDataPtr");
    op.arg("handle", *this);
    if (op.scripted_failure()) return nullptr;
    auto image = find_image(*this);
    return image ? image->pixels.data : nullptr;
}
