// Registries and size checks shared by the container kinds.
#include "containers/containers.h"

#include <string>

#include "Tarn/ErrorCodes.h"

namespace tarnsim {

// Each registry is a function-local static, built on its first call with its own kind constant;
// the language makes that first construction thread-safe.
Registry<ImageObject>& image_registry() {
    static Registry<ImageObject> registry(kImage);
    return registry;
}

Registry<PointMapObject>& point_map_registry() {
    static Registry<PointMapObject> registry(kPointMap);
    return registry;
}

// Depth, confidence and correspondence maps share GridMapObject, but each kind has its own
// registry, so a handle is looked up only among maps of its kind.
Registry<GridMapObject>& depth_map_registry() {
    static Registry<GridMapObject> registry(kDepthMap);
    return registry;
}

Registry<GridMapObject>& confidence_map_registry() {
    static Registry<GridMapObject> registry(kConfidenceMap);
    return registry;
}

Registry<GridMapObject>& correspond_map_registry() {
    static Registry<GridMapObject> registry(kCorrespondMap);
    return registry;
}

Status check_grid_size(int width, int height, std::size_t cell_bytes, const char* what) {
    // The product is taken in size_t so it cannot overflow int. At the side limit, 32768 x 32768 x
    // 1 byte is 2^30 and passes; with 3-byte pixels it is 3 x 2^30, over kMaxBytes (2^31).
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        std::size_t(width) * std::size_t(height) * cell_bytes > kMaxBytes) {
        return Failure{Tarn::ErrorCode::InvalidArgument,
                       std::string(what) + " size " + std::to_string(width) + " x " + std::to_string(height) +
                           " is out of range (1.." + std::to_string(kMaxSide) + " a side, at most " +
                           std::to_string(kMaxBytes >> 20) + " MiB)"};
    }
    return {};
}

Status check_point_map_size(int width, int height, std::size_t cell_bytes) {
    // A single row longer than kMaxSide passes if its bytes fit. For example, 100003 points of 24
    // bytes is 2400072 bytes, so it is accepted as one row. Every other shape goes to the grid
    // check.
    if (height == 1 && width > kMaxSide && std::size_t(width) * cell_bytes <= kMaxBytes) return {};
    return check_grid_size(width, height, cell_bytes, "point map");
}

}  // namespace tarnsim
