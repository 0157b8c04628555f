// Resolving and checking what the tools are handed: marker types, and an
// image with the point map of the same capture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tarn/Containers.h"
#include "containers/containers.h"
#include "core/failure.h"
#include "markers/marker_points.h"

namespace tarnsim {

// Whether the detector can look for markers of `type`; InvalidArgument
// (message led by `operation`) otherwise.
Status check_marker_type(const std::string& operation, const Tarn::CodedCircleMarkerType& type);

// An image and the point map of the same view, pixel for pixel. The shared
// pointers keep both alive while a tool reads them.
struct ImageWithMap {
    std::shared_ptr<ImageObject> image;
    std::shared_ptr<PointMapObject> map;
    int channels = 0;  // of the image: 1 grey, 3 colour

    PointGrid grid() const { return {map->points.data, map->width, map->height}; }
};

// Resolves both handles: InvalidHandle when either names no live object;
// InvalidArgument for an image of no type, an empty one, or sizes that
// differ. `what` names the pair in messages ("the first image and map").
Expected<ImageWithMap> resolve_image_with_map(const std::string& operation, const std::string& what,
                                              const Tarn::Image& image, const Tarn::PointMap& map);

// The markers of the pair with their 3D centres (detect_marker_points).
std::vector<MarkerPoint> marker_points_of(const ImageWithMap& pair, const Tarn::CodedCircleMarkerType& type);

}  // namespace tarnsim
