// The members that Tarn::DepthMap, Tarn::ConfidenceMap and
// Tarn::CorrespondMap share: the kinds differ only in their registry and
// their number of values a pixel.
#pragma once

#include <memory>
#include <string>

#include "Tarn/ErrorCodes.h"
#include "containers/containers.h"
#include "core/failure.h"
#include "core/operation.h"

namespace tarnsim {

// The map a handle names, or InvalidHandle.
inline Expected<std::shared_ptr<GridMapObject>> find_grid_map(Registry<GridMapObject>& registry,
                                                              const Tarn::HandleValue& handle, const char* kind) {
    // kind only shapes the message; for example, "depth-map" gives "the depth-map handle names no
    // live map".
    auto map = registry.find(handle);
    if (!map) return Failure{Tarn::ErrorCode::InvalidHandle, std::string("the ") + kind + " handle names no live map"};
    return map;
}

inline bool grid_map_is_valid(OperationId id, Registry<GridMapObject>& registry, const Tarn::HandleValue& handle) {
    // Uses registry.find directly instead of find_grid_map, so a dead handle yields false with no
    // failure recorded.
    return run(id, false, journal("handle", handle), [&] { return registry.find(handle) != nullptr; });
}

inline Tarn::Size grid_map_size(OperationId id, Registry<GridMapObject>& registry, const Tarn::HandleValue& handle,
                                const char* kind) {
    // Size is filled as width first, then height, from the stored map.
    return run(id, Tarn::Size(), journal("handle", handle), [&]() -> Expected<Tarn::Size> {
        TARN_ASSIGN_OR_RETURN(const auto map, find_grid_map(registry, handle, kind));
        return Tarn::Size{map->width, map->height};
    });
}

inline double* grid_map_data(OperationId id, Registry<GridMapObject>& registry, const Tarn::HandleValue& handle,
                             const char* kind) {
    return run(id, nullptr, journal("handle", handle), [&]() -> Expected<double*> {
        TARN_ASSIGN_OR_RETURN(const auto map, find_grid_map(registry, handle, kind));
        // Points into map->values itself, not into a copy. The local shared_ptr is dropped on
        // return, so the buffer stays alive only while something else still holds the map.
        return map->values.data();
    });
}

}  // namespace tarnsim
