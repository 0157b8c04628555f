// The library's containers: images, point maps and per-pixel maps, each kind
// in a registry of its own. Sizes and types never change after creation, so
// only the handle tables need locks; the values belong to whoever writes them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "Tarn/Containers.h"
#include "core/failure.h"
#include "core/kept_blocks.h"
#include "core/large_buffer.h"
#include "core/registry.h"

namespace tarnsim {

// Largest side of any container, and the most bytes one may hold: far beyond
// any camera, small enough that a mistaken size fails instead of exhausting
// memory.
constexpr int kMaxSide = 32768;
constexpr std::size_t kMaxBytes = std::size_t(1) << 31;

// Whether pixel p of a point map's values (3 a pixel) holds a point:
// (0, 0, 0) is none.
inline bool has_point(const double* xyz, std::size_t p) {
    return xyz[3 * p] != 0.0 || xyz[3 * p + 1] != 0.0 || xyz[3 * p + 2] != 0.0;
}

// Values the library owns, or a view of memory the caller owns.
template <class T>
struct Storage {
    LargeVector<T> owned;
    T* data = nullptr;
    std::size_t count = 0;

    bool is_view() const { return data != nullptr && owned.empty() && count != 0; }

    // `count` values: copies of `source` (own_memory), a view of it, or
    // zeros. `reused` may hand in a block of the right size to fill.
    void fill(std::size_t values, T* source, bool own_memory, LargeVector<T>&& reused = {}) {
        count = values;
        if (!own_memory) {
            data = source;
            return;
        }
        owned = std::move(reused);
        if (owned.size() != values) owned.resize(values);  // may throw std::bad_alloc
        if (source)
            std::copy(source, source + values, owned.begin());
        else
            std::fill(owned.begin(), owned.end(), T());
        data = owned.data();
    }
};

struct ImageObject {
    Tarn::ImageType::Enum type = Tarn::ImageType::None;
    int width = 0;
    int height = 0;
    Storage<unsigned char> pixels;
};

struct PointMapObject {
    PointMapObject() = default;
    PointMapObject(const PointMapObject&) = delete;
    PointMapObject& operator=(const PointMapObject&) = delete;
    // Its blocks serve the next map or capture of the size (core/kept_blocks.h).
    ~PointMapObject() {
        give_back_block(std::move(points.owned));
        give_back_block(std::move(normals));
    }

    Tarn::PointMapType::Enum type = Tarn::PointMapType::None;
    int width = 0;
    int height = 0;
    Storage<double> points;    // 3 values a pixel, millimetres; (0, 0, 0) is no point
    LargeVector<double> normals;  // 3 values a pixel for PointsNormals, else empty
};

// Depth (1 value a pixel, millimetres, 0 for none), confidence (1 value,
// 0..1) and correspondence maps (2 values: column and row in the other
// camera, -1 for none).
struct GridMapObject {
    GridMapObject() = default;
    GridMapObject(const GridMapObject&) = delete;
    GridMapObject& operator=(const GridMapObject&) = delete;
    // Its block serves the next map or capture of the size (core/kept_blocks.h).
    ~GridMapObject() { give_back_block(std::move(values)); }

    int width = 0;
    int height = 0;
    int channels = 1;
    LargeVector<double> values;
};

Registry<ImageObject>& image_registry();
Registry<PointMapObject>& point_map_registry();
Registry<GridMapObject>& depth_map_registry();
Registry<GridMapObject>& confidence_map_registry();
Registry<GridMapObject>& correspond_map_registry();

// Succeeds when width x height cells of `cell_bytes` each are a size the
// library accepts; InvalidArgument otherwise.
Status check_grid_size(int width, int height, std::size_t cell_bytes, const char* what);
// The same for point maps, except that one row may be as long as the byte
// limit allows: a cloud whose point count has no factors within the side
// limit (a prime) still loads as one row.
Status check_point_map_size(int width, int height, std::size_t cell_bytes);

// New library-owned containers for producers inside the library (cameras,
// tools): copies of the values given, or zeroed without them.
Expected<Tarn::Image> make_image(Tarn::ImageType::Enum type, int width, int height,
                                 const unsigned char* pixels = nullptr);
Expected<Tarn::PointMap> make_point_map(Tarn::PointMapType::Enum type, int width, int height,
                                        const double* points = nullptr, const double* normals = nullptr);
template <class Handle>
Expected<Handle> make_grid_map(Registry<GridMapObject>& registry, int width, int height, int channels,
                               const double* values = nullptr) {
    Handle handle;
    TARN_TRY(check_grid_size(width, height, sizeof(double) * std::size_t(channels), "map"));
    auto map = std::make_shared<GridMapObject>();
    map->width = width;
    map->height = height;
    map->channels = channels;
    const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(channels);
    map->values = take_block(count);
    if (values)
        std::copy(values, values + count, map->values.begin());
    else
        std::fill(map->values.begin(), map->values.end(), 0.0);
    static_cast<Tarn::HandleValue&>(handle) = registry.add(std::move(map));
    return handle;
}

}  // namespace tarnsim
