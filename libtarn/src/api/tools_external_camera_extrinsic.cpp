// Tarn::GetExternalCameraExtrinsicMatrix: where a camera fixed to the device
// sits, from markers the device measures in 3D and the camera sees in 2D.
#include <map>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "api/tool_inputs.h"
#include "containers/containers.h"
#include "core/operation.h"
#include "geometry/camera_pose.h"
#include "geometry/lens.h"
#include "markers/marker_detector.h"

using namespace tarnsim;

namespace {

// Holds references to one view's inputs. The views array built from it lives only inside the call
// that receives those arguments.
struct View {
    const Tarn::Image& image;
    const Tarn::PointMap& map;
    // The external camera's picture of this view: width x height bytes, one channel per pixel, as
    // passed to the detector.
    const unsigned char* external;
};

// Sightings of one view: each marker the device measured, at the centre the
// external camera sees it at. A code seen twice in either is ambiguous and
// left out.
void add_sightings(const std::vector<MarkerPoint>& measured, const std::vector<Tarn::CodedCircleMarker>& seen,
                   int view, std::vector<PointSighting>& out) {
    // emplace fails on a repeated code, so the second sighting of a code overwrites its index with
    // -1. A third sighting finds the key and keeps -1.
    std::map<int, int> seen_at;  // code -> index, -1 once repeated
    for (std::size_t i = 0; i < seen.size(); ++i) {
        auto inserted = seen_at.emplace(seen[i].code, int(i));
        if (!inserted.second) inserted.first->second = -1;
    }
    // Measured codes are counted apart from seen codes. A code the device measured twice is
    // skipped even when the camera saw it only once.
    std::map<int, int> measured_count;
    for (const MarkerPoint& marker : measured) ++measured_count[marker.code];
    for (const MarkerPoint& marker : measured) {
        auto found = seen_at.find(marker.code);
        if (found == seen_at.end() || found->second < 0 || measured_count[marker.code] != 1) continue;
        const Tarn::CodedCircleMarker& s = seen[std::size_t(found->second)];
        // Each sighting joins a 3D device position with 2D external pixel coordinates and carries
        // the view index v it came from.
        out.push_back({marker.position, s.x, s.y, view});
    }
}

}  // namespace

// Returns 1 on success and 0 on every failure. matrix16 and rms_px are written only after the pose
// fit succeeds.
int Tarn::GetExternalCameraExtrinsicMatrix(Image const& image1, PointMap const& map1, unsigned char const* external1,
                                           Image const& image2, PointMap const& map2, unsigned char const* external2,
                                           Image const& image3, PointMap const& map3, unsigned char const* external3,
                                           int width, int height, float const* intrinsics9, float const* distortion5,
                                           float* matrix16, double& rms_px) {
    return run(
        OperationId::GetExternalCameraExtrinsicMatrix, 0,
        journal("image1", image1, "map1", map1, "external1", static_cast<const void*>(external1), "image2", image2,
                "map2", map2, "external2", static_cast<const void*>(external2), "image3", image3, "map3", map3,
                "external3", static_cast<const void*>(external3), "width", width, "height", height, "intrinsics",
                static_cast<const void*>(intrinsics9), "distortion", static_cast<const void*>(distortion5), "matrix",
                static_cast<const void*>(matrix16), "rms", static_cast<const void*>(&rms_px)),
        [&](Operation& op) -> Expected<int> {
            const std::string name = op.name();
            // Every pointer is checked before any handle is resolved, so a null argument fails
            // without looking at the images or maps.
            if (!external1 || !external2 || !external3 || !intrinsics9 || !distortion5 || !matrix16)
                return Failure{ErrorCode::InvalidArgument,
                               name + ": null external image, intrinsics, distortion or matrix"};
            // The external images are checked as width x height grids of 1 byte per cell.
            TARN_TRY(check_grid_size(width, height, 1, (name + ": the external image").c_str()));
            TARN_ASSIGN_OR_RETURN(const Lens lens, lens_from_values(intrinsics9, distortion5).within(name));

            const View views[3] = {
                {image1, map1, external1}, {image2, map2, external2}, {image3, map3, external3}};
            const char* const names[3] = {"the first image and map", "the second image and map",
                                          "the third image and map"};
            const CodedCircleMarkerType type;  // the markers the device's targets carry
            std::vector<PointSighting> sightings;
            // If one view's image or map fails to resolve, the whole call fails. A view with no
            // usable markers only adds no sightings.
            for (int v = 0; v < 3; ++v) {
                TARN_ASSIGN_OR_RETURN(const ImageWithMap device,
                                      resolve_image_with_map(name, names[v], views[v].image, views[v].map));
                add_sightings(marker_points_of(device, type),
                              detect_coded_markers(views[v].external, width, height, 1, type), v, sightings);
            }
            // kMinPoseSightings applies to the total over all three views, so one view with many
            // markers can make up for a sparse one.
            if (int(sightings.size()) < kMinPoseSightings)
                return Failure{ErrorCode::NotFound,
                               name + ": " + std::to_string(sightings.size()) +
                                   " markers are both measured by the device and seen by the external camera over the "
                                   "three views; at least " + std::to_string(kMinPoseSightings) + " are needed"};
            CameraPoseFit fit;
            TARN_TRY(fit_camera_pose(sightings, lens, fit).within(name));
            double matrix[16];
            scene::matrix_from_pose(fit.camera_from_points.inverse(), matrix);  // the device's frame from the camera's
            // The double matrix is narrowed to float element by element, in the order
            // matrix_from_pose wrote it.
            for (int i = 0; i < 16; ++i) matrix16[i] = float(matrix[i]);
            rms_px = fit.rms_px;
            return 1;
        });
}
