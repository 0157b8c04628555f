// Tarn::PointMap and Tarn::PointMapType.
#include <string>

#include "Tarn/ErrorCodes.h"
#include "containers/images.h"
#include "containers/point_maps.h"
#include "core/failure.h"
#include "core/operation.h"
#include "formats/ply.h"

using namespace tarnsim;
using Tarn::PointMap;
using Tarn::PointMapType;

// Each known enumerator returns its own name through op.text. A value outside the enum falls out
// of the switch to the failure below; for example, 7 gives "unknown point-map type 7".
const char* PointMapType::ToString(Enum type) {
    return run(OperationId::PointMapType_ToString, nullptr, journal("type", type), [&](Operation& op) -> Expected<const char*> {
        switch (type) {
            case None: return op.text("None");
            case PointsOnly: return op.text("PointsOnly");
            case PointsNormals: return op.text("PointsNormals");
        }
        return Failure{Tarn::ErrorCode::InvalidArgument, "unknown point-map type " + std::to_string(type)};
    });
}

// The data pointer is journaled as a const void*, so the journal records its address, not the
// values behind it. Type, size and ownership are passed unchanged to new_point_map.
PointMap PointMap::Create(PointMapType::Enum type, Tarn::Size size, double* data, bool own_memory) {
    return run(OperationId::PointMap_Create, PointMap(),
               journal("type", type, "size", size, "data", static_cast<const void*>(data), "own_memory", own_memory),
               [&] { return new_point_map(type, size.width, size.height, data, own_memory); });
}

// Success depends only on the registry removing the handle. A handle that was never issued, or was
// already destroyed, fails with InvalidHandle.
void PointMap::Destroy(PointMap map, bool no_reuse) {
    run(OperationId::PointMap_Destroy, kNoResult, journal("handle", map, "no_reuse", no_reuse), [&]() -> Status {
        if (!point_map_registry().remove(map))
            return Failure{Tarn::ErrorCode::InvalidHandle, "PointMap::Destroy: the handle names no live point map"};
        return {};
    });
}

// The checks run in order (file name, unit, size) before any file is read. The expected point
// count is computed in size_t so that width * height cannot overflow int; for example, 640 x 480
// asks read_ply for 307200 points.
PointMap PointMap::CreateFromFile(const char* filename, Tarn::Size size, Tarn::PointMapUnit::Enum unit) {
    return run(OperationId::PointMap_CreateFromFile, PointMap(),
               journal("filename", filename, "size", size, "unit", unit), [&]() -> Expected<PointMap> {
        if (!filename) return Failure{Tarn::ErrorCode::InvalidArgument, "PointMap::CreateFromFile: no file name"};
        if (!known_unit(unit))
            return Failure{Tarn::ErrorCode::InvalidArgument, "unknown point-map unit " + std::to_string(unit)};
        // 6 doubles per cell (a point and a normal) is the most a map can hold, so the size check
        // covers a file that turns out to have normals.
        TARN_TRY(check_point_map_size(size.width, size.height, 6 * sizeof(double)));
        TARN_ASSIGN_OR_RETURN(PlyPoints file, read_ply(filename, std::size_t(size.width) * std::size_t(size.height),
                                                       millimetres_per(unit), &size));
        // The decoded values become the map's own: no second copy of the points.
        auto map = std::make_shared<PointMapObject>();
        // The type follows the file: a PLY without normals gives a PointsOnly map.
        map->type = file.normals.empty() ? PointMapType::PointsOnly : PointMapType::PointsNormals;
        map->width = size.width;
        map->height = size.height;
        // data is set after the move and points into owned. owned must not be resized later, or
        // data and count no longer describe it.
        map->points.owned = std::move(file.points);
        map->points.data = map->points.owned.data();
        map->points.count = map->points.owned.size();
        map->normals = std::move(file.normals);
        return add_point_map(std::move(map));
    });
}

// A handle is valid while the registry still finds it. Destroy is what makes it invalid.
bool PointMap::IsValid() const {
    return run(OperationId::PointMap_IsValid, false, journal("handle", *this),
               [&] { return point_map_registry().find(*this) != nullptr; });
}

Tarn::Size PointMap::GetSize() const {
    return run(OperationId::PointMap_GetSize, Tarn::Size(), journal("handle", *this), [&]() -> Expected<Tarn::Size> {
        TARN_ASSIGN_OR_RETURN(const auto map, find_point_map(*this));
        return Tarn::Size{map->width, map->height};
    });
}

// The source's points and, when present, its normals are handed to new_point_map with own_memory
// set. The normals pointer is null for a map without normals.
PointMap PointMap::Clone() const {
    return run(OperationId::PointMap_Clone, PointMap(), journal("handle", *this), [&]() -> Expected<PointMap> {
        TARN_ASSIGN_OR_RETURN(const auto map, find_point_map(*this));
        return new_point_map(map->type, map->width, map->height, map->points.data, true,
                             map->normals.empty() ? nullptr : map->normals.data());
    });
}

// The pointer is into the map object's normals vector, and it is null for a map without normals.
// It stays usable only while that object lives.
double* PointMap::GetNormalDataPtr() {
    return run(OperationId::PointMap_GetNormalDataPtr, nullptr, journal("handle", *this), [&]() -> Expected<double*> {
        TARN_ASSIGN_OR_RETURN(const auto map, find_point_map(*this));
        return !map->normals.empty() ? map->normals.data() : nullptr;
    });
}

double* PointMap::GetPointDataPtr() {
    return run(OperationId::PointMap_GetPointDataPtr, nullptr, journal("handle", *this), [&]() -> Expected<double*> {
        TARN_ASSIGN_OR_RETURN(const auto map, find_point_map(*this));
        return map->points.data;
    });
}

// The handle is looked up before the arguments are checked, so a dead handle reports InvalidHandle
// even when the file name is also missing.
bool PointMap::Save(const char* filename, Tarn::PointMapUnit::Enum unit, bool isBinary, Image const& image) {
    return run(OperationId::PointMap_Save, false,
               journal("handle", *this, "filename", filename, "unit", unit, "binary", isBinary, "image", image), [&]() -> Status {
        TARN_ASSIGN_OR_RETURN(const auto map, find_point_map(*this));
        if (!filename) return Failure{Tarn::ErrorCode::InvalidArgument, "PointMap::Save: no file name"};
        if (!known_unit(unit))
            return Failure{Tarn::ErrorCode::InvalidArgument, "unknown point-map unit " + std::to_string(unit)};

        PlyWrite request;
        request.width = map->width;
        request.height = map->height;
        request.points = map->points.data;
        request.normals = map->normals.empty() ? nullptr : map->normals.data();
        // This is the reciprocal of the factor CreateFromFile hands read_ply for the same unit.
        // For example, a factor of 1000 gives 0.001.
        request.scale = 1.0 / millimetres_per(unit);
        request.binary = isBinary;

        std::shared_ptr<ImageObject> colors;  // an empty handle means no colours
        // A handle with slot 0 and generation 0 means no colours. Any other handle must name a
        // live image of exactly the map's width and height.
        if (image.slot != 0 || image.generation != 0) {
            colors = image_registry().find(image);
            if (!colors)
                return Failure{Tarn::ErrorCode::InvalidHandle, "PointMap::Save: the image handle names no live image"};
            if (colors->width != map->width || colors->height != map->height)
                return Failure{Tarn::ErrorCode::InvalidArgument,
                               "PointMap::Save: the image is " + std::to_string(colors->width) + " x " +
                                   std::to_string(colors->height) + ", the point map " + std::to_string(map->width) +
                                   " x " + std::to_string(map->height)};
            request.colors = colors->pixels.data;
            // The channel order comes from the image type, so the colour values are written in the
            // order that type stores them.
            request.color_order = pixel_order(colors->type);
        }
        return write_ply(filename, request);
    });
}
