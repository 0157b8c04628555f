/*
 * Creates and looks up point maps in the point-map registry and converts file units. new_point_map
 * checks the type, and checks the size with a cell of 24 bytes, or 48 bytes for PointsNormals. It
 * then fills the points either as a copy in a block from take_block or as a view of the caller's
 * memory. For PointsNormals it also fills an owned normals block, and registers the map through
 * add_point_map. make_point_map is the owned-copy entry for producers inside the library.
 * Allocation failure becomes OutOfMemory.
 */
#include "containers/point_maps.h"

#include <algorithm>
#include <new>
#include <string>

#include "Tarn/ErrorCodes.h"

namespace tarnsim {

using Tarn::PointMapType;
namespace Error = Tarn::ErrorCode;

Expected<std::shared_ptr<PointMapObject>> find_point_map(const Tarn::HandleValue& handle) {
    auto map = point_map_registry().find(handle);
    if (!map) return Failure{Error::InvalidHandle, "the point-map handle names no live point map"};
    return map;
}

double millimetres_per(Tarn::PointMapUnit::Enum unit) {
    // Meter scales by 1000. Every other unit, accepted or not, gives 1; known_unit is what
    // separates the two accepted units from the rest.
    return unit == Tarn::PointMapUnit::Meter ? 1000.0 : 1.0;
}

bool known_unit(Tarn::PointMapUnit::Enum unit) {
    return unit == Tarn::PointMapUnit::Meter || unit == Tarn::PointMapUnit::Millimeter;
}

Tarn::PointMap add_point_map(std::shared_ptr<PointMapObject> map) {
    Tarn::PointMap handle;
    static_cast<Tarn::HandleValue&>(handle) = point_map_registry().add(std::move(map));
    return handle;
}

Expected<Tarn::PointMap> new_point_map(PointMapType::Enum type, int width, int height, double* points, bool own_memory,
                                       const double* normals) {
    Tarn::PointMap handle;
    if (type != PointMapType::PointsOnly && type != PointMapType::PointsNormals)
        return Failure{Error::InvalidArgument, "point-map type " + std::to_string(type) + " holds no points"};
    // Normals double the cell, so PointsNormals maps reach the 2^31-byte limit at half the pixels,
    // about 44.7 million rather than 89.5 million.
    const std::size_t cell = 3 * sizeof(double) * (type == PointMapType::PointsNormals ? 2 : 1);
    TARN_TRY(check_point_map_size(width, height, cell));
    if (!own_memory && !points) return Failure{Error::InvalidArgument, "a point-map view needs the caller's points"};
    try {
        auto map = std::make_shared<PointMapObject>();
        map->type = type;
        map->width = width;
        map->height = height;
        // Three doubles a pixel: a 1280 x 1024 map holds 3932160 values.
        const std::size_t values = 3 * std::size_t(width) * std::size_t(height);
        map->points.fill(values, points, own_memory, own_memory ? take_block(values) : LargeVector<double>());
        if (type == PointMapType::PointsNormals) {
            // Normals are always owned, even when the points are a view of the caller's memory.
            map->normals = take_block(values);
            if (normals)
                std::copy(normals, normals + values, map->normals.begin());
            else
                std::fill(map->normals.begin(), map->normals.end(), 0.0);
        }
        handle = add_point_map(std::move(map));
    } catch (const std::bad_alloc&) {
        return Failure{Error::OutOfMemory,
                       "no memory for a " + std::to_string(width) + " x " + std::to_string(height) + " point map"};
    }
    return handle;
}

Expected<Tarn::PointMap> make_point_map(PointMapType::Enum type, int width, int height, const double* points,
                                        const double* normals) {
    // Only read: an owned map copies its source.
    return new_point_map(type, width, height, const_cast<double*>(points), true, normals);
}

}  // namespace tarnsim
