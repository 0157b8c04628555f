// Tarn::PointMap and Tarn::PointMapType.
#include <cstring>
#include <new>
#include <string>

#include "Tarn/ErrorCodes.h"
#include "containers/containers.h"
#include "formats/ply.h"
#include "core/last_error.h"
#include "core/operation.h"

namespace tarnsim {
namespace {

using Tarn::PointMapType;
namespace Error = Tarn::ErrorCode;

std::shared_ptr<PointMapObject> find_point_map(const Tarn::HandleValue& handle) {
    auto map = point_map_registry().find(handle);
    if (!map) set_last_error(Error::InvalidHandle, "the point-map handle names no live point map");
    return map;
}

// Millimetres per file unit.
double millimetres_per(Tarn::PointMapUnit::Enum unit) {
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

// A new point map; with `points` they are copied (own_memory) or viewed,
// otherwise every point starts as "no point" (0, 0, 0). Normals start zero.
Tarn::PointMap new_point_map(PointMapType::Enum type, int width, int height, double* points, bool own_memory,
                             const double* normals = nullptr) {
    Tarn::PointMap handle;
    if (type != PointMapType::PointsOnly && type != PointMapType::PointsNormals)
        return fail(handle, Error::InvalidArgument, "point-map type " + std::to_string(type) + " holds no points");
    const std::size_t cell = 3 * sizeof(double) * (type == PointMapType::PointsNormals ? 2 : 1);
    if (!check_grid_size(width, height, cell, "point map")) return handle;
    if (!own_memory && !points)
        return fail(handle, Error::InvalidArgument, "a point-map view needs the caller's points");
    try {
        auto map = std::make_shared<PointMapObject>();
        map->type = type;
        map->width = width;
        map->height = height;
        const std::size_t values = 3 * std::size_t(width) * std::size_t(height);
        map->points.fill(values, points, own_memory);
        if (type == PointMapType::PointsNormals) {
            if (normals)
                map->normals.assign(normals, normals + values);
            else
                map->normals.assign(values, 0.0);
        }
        handle = add_point_map(std::move(map));
    } catch (const std::bad_alloc&) {
        set_last_error(Error::OutOfMemory, "no memory for a " + std::to_string(width) + " x " +
                                               std::to_string(height) + " point map");
    }
    return handle;
}

}  // namespace

Tarn::PointMap make_point_map(PointMapType::Enum type, int width, int height, const double* points,
                              const double* normals) {
    // Only read: an owned map copies its source.
    return new_point_map(type, width, height, const_cast<double*>(points), true, normals);
}

}  // namespace tarnsim

using namespace tarnsim;
using Tarn::PointMap;
using Tarn::PointMapType;

const char* PointMapType::ToString(Enum type) {
    Operation op("PointMapType::ToString");
    op.arg("type", type);
    if (op.scripted_failure()) return nullptr;
    switch (type) {
        case None: return op.text("None");
        case PointsOnly: return op.text("PointsOnly");
        case PointsNormals: return op.text("PointsNormals");
    }
    return fail<const char*>(nullptr, Tarn::ErrorCode::InvalidArgument,
                             "unknown point-map type " + std::to_string(type));
}

PointMap PointMap::Create(PointMapType::Enum type, Tarn::Size size, double* data, bool own_memory) {
    Operation op("PointMap::Create");
    op.arg("type", type).arg("size", size).arg("data", static_cast<const void*>(data)).arg("own_memory", own_memory);
    if (op.scripted_failure()) return PointMap();
    return new_point_map(type, size.width, size.height, data, own_memory);
}

void PointMap::Destroy(PointMap map, bool no_reuse) {
    Operation op("PointMap::Destroy");
    op.arg("handle", map).arg("no_reuse", no_reuse);
    if (op.scripted_failure()) return;
    if (!point_map_registry().remove(map))
        set_last_error(Tarn::ErrorCode::InvalidHandle, "PointMap::Destroy: the handle names no live point map");
}

PointMap PointMap::CreateFromFile(const char* filename, Tarn::Size size, Tarn::PointMapUnit::Enum unit) {
    Operation op("PointMap::CreateFromFile");
    op.arg("filename", filename).arg("size", size).arg("unit", unit);
    if (op.scripted_failure()) return PointMap();
    if (!filename) return fail(PointMap(), Tarn::ErrorCode::InvalidArgument, "PointMap::CreateFromFile: no file name");
    if (!known_unit(unit))
        return fail(PointMap(), Tarn::ErrorCode::InvalidArgument, "unknown point-map unit " + std::to_string(unit));
    if (!check_grid_size(size.width, size.height, 6 * sizeof(double), "point map")) return PointMap();
    PlyPoints file;
    try {
        if (!read_ply(filename, std::size_t(size.width) * std::size_t(size.height), millimetres_per(unit), file))
            return PointMap();
    } catch (const std::bad_alloc&) {
        return fail(PointMap(), Tarn::ErrorCode::OutOfMemory, std::string("no memory to read ") + filename);
    }
    // The decoded values become the map's own: no second copy of the points.
    auto map = std::make_shared<PointMapObject>();
    map->type = file.normals.empty() ? PointMapType::PointsOnly : PointMapType::PointsNormals;
    map->width = size.width;
    map->height = size.height;
    map->points.owned = std::move(file.points);
    map->points.data = map->points.owned.data();
    map->points.count = map->points.owned.size();
    map->normals = std::move(file.normals);
    return add_point_map(std::move(map));
}

bool PointMap::IsValid() const {
    Operation op("PointMap::IsValid");
    op.arg("handle", *this);
    if (op.scripted_failure()) return false;
    return point_map_registry().find(*this) != nullptr;
}

Tarn::Size PointMap::GetSize() const {
    Operation op("PointMap::GetSize");
    op.arg("handle", *this);
    if (op.scripted_failure()) return Tarn::Size();
    auto map = find_point_map(*this);
    return map ? Tarn::Size{map->width, map->height} : Tarn::Size();
}

PointMap PointMap::Clone() const {
    Operation op("PointMap::Clone");
    op.arg("handle", *this);
    if (op.scripted_failure()) return PointMap();
    auto map = find_point_map(*this);
    if (!map) return PointMap();
    return new_point_map(map->type, map->width, map->height, map->points.data, true,
                         map->normals.empty() ? nullptr : map->normals.data());
}

double* PointMap::GetNormalDataPtr() {
    Operation op("PointMap::GetNormalDataPtr");
    op.arg("handle", *this);
    if (op.scripted_failure()) return nullptr;
    auto map = find_point_map(*this);
    return map && !map->normals.empty() ? map->normals.data() : nullptr;
}

double* PointMap::GetPointDataPtr() {
    Operation op("PointMap::GetPointDataPtr");
    op.arg("handle", *this);
    if (op.scripted_failure()) return nullptr;
    auto map = find_point_map(*this);
    return map ? map->points.data : nullptr;
}

bool PointMap::Save(const char* filename, Tarn::PointMapUnit::Enum unit, bool isBinary, Image const& image) {
    Operation op("PointMap::Save");
    op.arg("handle", *this).arg("filename", filename).arg("unit", unit).arg("binary", isBinary).arg("image", image);
    if (op.scripted_failure()) return false;
    auto map = find_point_map(*this);
    if (!map) return false;
    if (!filename) return fail(false, Tarn::ErrorCode::InvalidArgument, "PointMap::Save: no file name");
    if (!known_unit(unit))
        return fail(false, Tarn::ErrorCode::InvalidArgument, "unknown point-map unit " + std::to_string(unit));

    PlyWrite request;
    request.width = map->width;
    request.height = map->height;
    request.points = map->points.data;
    request.normals = map->normals.empty() ? nullptr : map->normals.data();
    request.scale = 1.0 / millimetres_per(unit);
    request.binary = isBinary;

    std::shared_ptr<ImageObject> colors;  // an empty handle means no colours
    if (image.slot != 0 || image.generation != 0) {
        colors = image_registry().find(image);
        if (!colors)
            return fail(false, Tarn::ErrorCode::InvalidHandle, "PointMap::Save: the image handle names no live image");
        if (colors->width != map->width || colors->height != map->height)
            return fail(false, Tarn::ErrorCode::InvalidArgument,
                        "PointMap::Save: the image is " + std::to_string(colors->width) + " x " +
                            std::to_string(colors->height) + ", the point map " + std::to_string(map->width) +
                            " x " + std::to_string(map->height));
        request.colors = colors->pixels.data;
        request.color_order = colors->type == Tarn::ImageType::Mono8  ? PixelOrder::Gray
                              : colors->type == Tarn::ImageType::RGB8 ? PixelOrder::RGB
                                                                      : PixelOrder::BGR;
    }
    try {
        return write_ply(filename, request);
    } catch (const std::bad_alloc&) {
        return fail(false, Tarn::ErrorCode::OutOfMemory, std::string("no memory to write ") + filename);
    }
}
