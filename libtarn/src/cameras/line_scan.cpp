// X2 fixed line scan. Start runs one capture with the scan's options; the
// rows of its point map then count as scanned in order, a full frame every
// line_scanner_scan_time_ms, measured from the start. Reading the map asks
// the clock rather than a background thread, so nothing runs between calls.
#include <algorithm>

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_calls.h"
#include "containers/containers.h"
#include "core/failure.h"

namespace tarnsim::cameras {
namespace {

namespace Error = Tarn::ErrorCode;

// The first `rows` rows of `result` into `object`; the rest get no point.
void copy_rows(const CaptureResult& result, int rows, PointMapObject& object) {
    const std::size_t scanned = 3 * std::size_t(rows) * std::size_t(result.width);
    double* points = object.points.data;
    std::copy(result.points.begin(), result.points.begin() + std::ptrdiff_t(scanned), points);
    std::fill(points + scanned, points + object.points.count, 0.0);
    if (object.normals.empty()) return;
    if (result.has_normals)
        std::copy(result.normals.begin(), result.normals.begin() + std::ptrdiff_t(scanned), object.normals.begin());
    else
        std::fill(object.normals.begin(), object.normals.begin() + std::ptrdiff_t(scanned), 0.0);
    std::fill(object.normals.begin() + std::ptrdiff_t(scanned), object.normals.end(), 0.0);
}

Expected<Tarn::PointMap> new_map(const CaptureResult& result, int rows) {
    TARN_ASSIGN_OR_RETURN(const Tarn::PointMap map,
                          make_point_map(result.has_normals ? Tarn::PointMapType::PointsNormals
                                                            : Tarn::PointMapType::PointsOnly,
                                         result.width, result.height));
    if (auto object = point_map_registry().find(map)) copy_rows(result, rows, *object);
    return map;
}

}  // namespace

Status start_line_scan(const Call& c, const CaptureSettings* settings) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    if (!(camera->model().capture_modes & Tarn::CaptureMode_FixedLineScan))
        return Failure{Error::Unsupported,
                       std::string(c.name) + ": device " + camera->model().serial + " offers no FixedLineScan capture mode"};
    TARN_TRY(sees_scene(c, *camera));  // a recording holds no line scans
    TARN_TRY(checked(c, *camera, settings, SettingsUse::LineScan));
    return camera->start_line_scan(c.name, settings);
}

Expected<Tarn::PointMap> line_scan_map(const Call& c) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    TARN_ASSIGN_OR_RETURN(const VirtualCamera::ScannedRows scan, camera->line_scan(c.name));
    return new_map(*scan.result, scan.rows);
}

Status line_scan_map_into(const Call& c, Tarn::PointMap& map) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    TARN_ASSIGN_OR_RETURN(const VirtualCamera::ScannedRows scan, camera->line_scan(c.name));
    const CaptureResult& result = *scan.result;
    if (map.slot == 0 && map.generation == 0) {
        TARN_ASSIGN_OR_RETURN(map, new_map(result, scan.rows));
        return {};
    }
    auto object = point_map_registry().find(map);
    if (!object) return Failure{Error::InvalidArgument, std::string(c.name) + ": map is neither empty nor a live point map"};
    if (object->width != result.width || object->height != result.height)
        return Failure{Error::InvalidArgument,
                       std::string(c.name) + ": map is " + std::to_string(object->width) + " x " + std::to_string(object->height) +
                           ", the scan " + std::to_string(result.width) + " x " + std::to_string(result.height)};
    copy_rows(result, scan.rows, *object);
    return {};
}

Status stop_line_scan(const Call& c) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_of(c));
    return camera->stop_line_scan(c.name);
}

}  // namespace tarnsim::cameras
