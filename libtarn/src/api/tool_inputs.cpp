/*
 * Checks what the tools are handed before they read it: marker-type parameters are held to the
 * ranges the detector accepts, and an image handle and a point-map handle are resolved through
 * their registries into shared pointers, then checked for emptiness, matching size and large
 * enough buffers. marker_points_of takes the result of resolve_image_with_map and dereferences
 * both pointers and the channel count set there, so a pair should come only from a successful
 * resolve.
 */
#include "api/tool_inputs.h"

#include "Tarn/ErrorCodes.h"

namespace tarnsim {

Status check_marker_type(const std::string& operation, const Tarn::CodedCircleMarkerType& type) {
    // The ratio tests are written as !(a > b) so that a NaN ratio fails as well. For example, N =
    // 2 fails, and r1/r0 = 1.5 with r2/r0 = 1.4 fails because r2 must exceed r1.
    if (type.N < 3 || type.N > 31 || !(type.r1_to_r0_ratio > 1.0) || !(type.r2_to_r0_ratio > type.r1_to_r0_ratio))
        return Failure{Tarn::ErrorCode::InvalidArgument,
                       operation + ": a marker type needs 3 <= N <= 31 and 1 < r1/r0 < r2/r0"};
    return {};
}

Expected<ImageWithMap> resolve_image_with_map(const std::string& operation, const std::string& what,
                                              const Tarn::Image& image, const Tarn::PointMap& map) {
    using Tarn::ErrorCode::InvalidArgument;
    using Tarn::ErrorCode::InvalidHandle;
    ImageWithMap pair;
    pair.image = image_registry().find(image);
    if (!pair.image) return Failure{InvalidHandle, operation + ": " + what + ": the image handle names no live image"};
    pair.map = point_map_registry().find(map);
    if (!pair.map) return Failure{InvalidHandle, operation + ": " + what + ": the point map handle names no live point map"};
    const ImageObject& im = *pair.image;
    const PointMapObject& pm = *pair.map;
    // The handles are resolved first, so a dead handle reports InvalidHandle even when the sizes
    // would also disagree.
    if (im.type == Tarn::ImageType::None || im.width <= 0 || im.height <= 0)
        return Failure{InvalidArgument, operation + ": " + what + ": the image is empty"};
    if (im.width != pm.width || im.height != pm.height)
        return Failure{InvalidArgument, operation + ": " + what + ": the image is " + std::to_string(im.width) +
                                            " x " + std::to_string(im.height) + " but the point map " +
                                            std::to_string(pm.width) + " x " + std::to_string(pm.height) +
                                            "; they must come from the same capture"};
    // Any type other than Mono8 is counted as three channels per pixel.
    pair.channels = im.type == Tarn::ImageType::Mono8 ? 1 : 3;
    // For example, a 640 x 480 colour image has 307200 cells, so it needs at least 921600 bytes,
    // and its map needs 921600 doubles (x, y, z per cell).
    const std::size_t cells = std::size_t(im.width) * std::size_t(im.height);
    // Both sizes are fixed at creation; a mismatch here would be a library
    // fault, but reading past a buffer is worse than refusing.
    if (!im.pixels.data || im.pixels.count < cells * std::size_t(pair.channels) || !pm.points.data ||
        pm.points.count < cells * 3)
        return Failure{InvalidArgument, operation + ": " + what + ": the image or point map holds no values"};
    return pair;
}

std::vector<MarkerPoint> marker_points_of(const ImageWithMap& pair, const Tarn::CodedCircleMarkerType& type) {
    return detect_marker_points(pair.image->pixels.data, pair.channels, pair.grid(), type);
}

}  // namespace tarnsim
