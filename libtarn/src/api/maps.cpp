// Tarn::DepthMap, Tarn::ConfidenceMap and Tarn::CorrespondMap: per-pixel
// maps that cameras produce. The three kinds share everything but their
// registry and their number of values a pixel.
#include <cmath>
#include <string>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "containers/containers.h"
#include "formats/depth_files.h"
#include "formats/image_files.h"
#include "core/last_error.h"
#include "core/operation.h"

namespace tarnsim {
namespace {

// Unlike find_grid_map, a miss is reported by setting the last error and returning null, so
// callers must test the pointer themselves.
std::shared_ptr<GridMapObject> find_map(Registry<GridMapObject>& registry, const Tarn::HandleValue& handle,
                                        const char* kind) {
    auto map = registry.find(handle);
    if (!map) set_last_error(Tarn::ErrorCode::InvalidHandle, std::string("the ") + kind + " handle names no live map");
    return map;
}

template <class Handle>
bool map_is_valid(const char* name, Registry<GridMapObject>& registry, const Handle& handle) {
    // A scripted failure makes the query answer false without consulting the registry; a plain
    // miss sets no error, because find_map is not used.
    Operation op(name);
    op.arg("handle", handle);
    if (op.scripted_failure()) return false;
    return registry.find(handle) != nullptr;
}

template <class Handle>
Tarn::Size map_size(const char* name, Registry<GridMapObject>& registry, const Handle& handle, const char* kind) {
    Operation op(name);
    op.arg("handle", handle);
    if (op.scripted_failure()) return Tarn::Size();
    auto map = find_map(registry, handle, kind);
    return map ? Tarn::Size{map->width, map->height} : Tarn::Size();
}

template <class Handle>
double* map_data(const char* name, Registry<GridMapObject>& registry, const Handle& handle, const char* kind) {
    Operation op(name);
    op.arg("handle", handle);
    if (op.scripted_failure()) return nullptr;
    auto map = find_map(registry, handle, kind);
    return map ? map->values.data() : nullptr;
}

}  // namespace
}  // namespace tarnsim

using namespace tarnsim;

// Each map kind passes its operation name, its registry and its kind text to the shared templates.
bool Tarn::DepthMap::IsValid() { return map_is_valid("DepthMap::IsValid", depth_map_registry(), *this); }
Tarn::Size Tarn::DepthMap::GetSize() { return map_size("DepthMap::GetSize", depth_map_registry(), *this, "depth-map"); }
double* Tarn::DepthMap::GetDataPtr() {
    return map_data("DepthMap::GetDataPtr", depth_map_registry(), *this, "depth-map");
}

// `asFloat` true writes 32-bit float TIFF (.tif, .tiff), false 16-bit PNG of
// whole millimetres (.png); both keep 0 for pixels without depth.
bool Tarn::DepthMap::SaveDepthMap(const char* filename, bool asFloat) {
    Operation op("DepthMap::SaveDepthMap");
    op.arg("handle", *this).arg("filename", filename).arg("as_float", asFloat);
    if (op.scripted_failure()) return false;
    auto map = find_map(depth_map_registry(), *this, "depth-map");
    // find_map has already set InvalidHandle, so no further error is recorded on this path.
    if (!map) return false;
    // The handle is checked before the file name, so a dead handle wins over a null name; fail
    // returns its first argument, false.
    if (!filename) return fail(false, ErrorCode::InvalidArgument, "DepthMap::SaveDepthMap: no file name");
    const std::string extension = file_extension(filename);
    if (asFloat) {
        if (extension != ".tif" && extension != ".tiff")
            return fail(false, ErrorCode::FormatError,
                        std::string("a float depth map is written as TIFF (.tif, .tiff), not ") + filename);
        // The writer's bool result becomes the result of the call.
        return write_depth_tiff_float(filename, map->width, map->height, map->values.data());
    }
    if (extension != ".png")
        return fail(false, ErrorCode::FormatError,
                    std::string("a 16-bit depth map is written as PNG (.png), not ") + filename);
    return write_depth_png16(filename, map->width, map->height, map->values.data());
}

bool Tarn::ConfidenceMap::IsValid() {
    return map_is_valid("ConfidenceMap::IsValid", confidence_map_registry(), *this);
}
Tarn::Size Tarn::ConfidenceMap::GetSize() {
    return map_size("ConfidenceMap::GetSize", confidence_map_registry(), *this, "confidence-map");
}
double* Tarn::ConfidenceMap::GetDataPtr() {
    return map_data("ConfidenceMap::GetDataPtr", confidence_map_registry(), *this, "confidence-map");
}

bool Tarn::CorrespondMap::IsValid() {
    return map_is_valid("CorrespondMap::IsValid", correspond_map_registry(), *this);
}
Tarn::Size Tarn::CorrespondMap::GetSize() {
    return map_size("CorrespondMap::GetSize", correspond_map_registry(), *this, "correspondence-map");
}
double* Tarn::CorrespondMap::GetDataPtr() {
    return map_data("CorrespondMap::GetDataPtr", correspond_map_registry(), *this, "correspondence-map");
}

namespace {

Registry<GridMapObject>* test_map_registry(int kind) {
    // Any kind other than the three TARNSIM_* values gives null, which both test entry points turn
    // into -1.
    switch (kind) {
        case TARNSIM_DEPTH_MAP: return &depth_map_registry();
        case TARNSIM_CONFIDENCE_MAP: return &confidence_map_registry();
        case TARNSIM_CORRESPOND_MAP: return &correspond_map_registry();
        default: return nullptr;
    }
}

}  // namespace

extern "C" {

// Maps filled with value = row * width + column (+ 0.5 for the second value
// of a correspondence), so tests can check layouts without a camera.
int tarnsim_create_test_map(int kind, int width, int height, unsigned int* slot, unsigned int* generation) {
    // Returns -1 with the outputs untouched for null outputs, an unknown kind, or a handle that
    // cannot be found just after it was made.
    if (!slot || !generation) return -1;
    Registry<GridMapObject>* registry = test_map_registry(kind);
    if (!registry) return -1;
    // Only correspondence maps store two values a pixel, held next to each other.
    const int channels = kind == TARNSIM_CORRESPOND_MAP ? 2 : 1;
    // make_grid_map is instantiated with Tarn::DepthMap for every kind; the registry passed in
    // decides where the map lives.
    const Tarn::HandleValue handle = make_grid_map<Tarn::DepthMap>(*registry, width, height, channels);
    auto map = registry->find(handle);
    if (!map) return -1;
    // i / channels is the pixel index row * width + column, and the odd i of a two-channel map
    // adds 0.5. For example, with width 3 and a correspondence map, values[8] and values[9] belong
    // to pixel 4 (row 1, column 1) and hold 4.0 and 4.5.
    for (std::size_t i = 0; i < map->values.size(); ++i)
        map->values[i] = double(i / std::size_t(channels)) + (i % std::size_t(channels) ? 0.5 : 0.0);
    *slot = handle.slot;
    *generation = handle.generation;
    return 0;
}

int tarnsim_destroy_test_map(int kind, unsigned int slot, unsigned int generation) {
    Registry<GridMapObject>* registry = test_map_registry(kind);
    // Returns 0 only when the kind is known and remove accepts the slot and generation pair;
    // otherwise it returns -1.
    return registry && registry->remove(Tarn::HandleValue{slot, generation}) ? 0 : -1;
}

}  // extern "C"
