// Tarn::DepthMap.
#include <string>

#include "api/grid_map_members.h"
#include "core/failure.h"
#include "formats/depth_files.h"
#include "formats/image_files.h"

using namespace tarnsim;
using Tarn::DepthMap;

namespace {
// This text feeds find_grid_map's InvalidHandle message and the failures of SaveDepthMap's lookup.
const char* const kKind = "depth-map";
}

bool DepthMap::IsValid() { return grid_map_is_valid(OperationId::DepthMap_IsValid, depth_map_registry(), *this); }

Tarn::Size DepthMap::GetSize() {
    return grid_map_size(OperationId::DepthMap_GetSize, depth_map_registry(), *this, kKind);
}

double* DepthMap::GetDataPtr() {
    return grid_map_data(OperationId::DepthMap_GetDataPtr, depth_map_registry(), *this, kKind);
}

// `asFloat` true writes 32-bit float TIFF (.tif, .tiff), false 16-bit PNG of
// whole millimetres (.png); both keep 0 for pixels without depth.
bool DepthMap::SaveDepthMap(const char* filename, bool asFloat) {
    // The map is looked up before the file name is checked, so a dead handle reports InvalidHandle
    // even when filename is null too.
    return run(OperationId::DepthMap_SaveDepthMap, false,
               journal("handle", *this, "filename", filename, "as_float", asFloat), [&]() -> Status {
        TARN_ASSIGN_OR_RETURN(const auto map, find_grid_map(depth_map_registry(), *this, kKind));
        if (!filename) return Failure{ErrorCode::InvalidArgument, "DepthMap::SaveDepthMap: no file name"};
        // The extension alone decides whether the call goes on; for example, "out.png" with
        // asFloat true fails with FormatError before any file is opened.
        const std::string extension = file_extension(filename);
        if (asFloat) {
            if (extension != ".tif" && extension != ".tiff")
                return Failure{ErrorCode::FormatError,
                               std::string("a float depth map is written as TIFF (.tif, .tiff), not ") + filename};
            // The writer's Status is returned as is, so a write failure becomes the failure of
            // this call; width, height and the values buffer come straight from the stored map.
            return write_depth_tiff_float(filename, map->width, map->height, map->values.data());
        }
        if (extension != ".png")
            return Failure{ErrorCode::FormatError,
                           std::string("a 16-bit depth map is written as PNG (.png), not ") + filename};
        // The same values buffer is handed to the PNG writer, which gets the width and height to
        // know its extent.
        return write_depth_png16(filename, map->width, map->height, map->values.data());
    });
}
