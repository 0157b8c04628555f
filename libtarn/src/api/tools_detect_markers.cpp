// Tarn::DetectCodedCircleMarker: the public face of the marker detector
// (markers/marker_detector.h).
#include <algorithm>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "api/tool_inputs.h"
#include "containers/containers.h"
#include "core/operation.h"
#include "markers/marker_detector.h"

using namespace tarnsim;

namespace {

// The callers' buffers hold this many markers; more are not written.
constexpr int kMaxMarkers = 1000;

}  // namespace

// Returns false on any failure. Once both outputs are known to be non-null, count is set to 0
// before the handle and marker type are checked, so a caller reading count after a false return
// sees 0 rather than an old value.
bool Tarn::DetectCodedCircleMarker(Image const& image, CodedCircleMarkerType const& type, int* count,
                                   CodedCircleMarker* markers) {
    return run_writing_outputs(
        OperationId::DetectCodedCircleMarker, false,
        journal("image", image, "N", type.N, "r1_to_r0_ratio", type.r1_to_r0_ratio, "r2_to_r0_ratio",
                type.r2_to_r0_ratio, "count", static_cast<const void*>(count), "markers",
                static_cast<const void*>(markers)),
        [&](Operation& op) -> Status {
            const std::string name = op.name();
            long long scripted;
            // This path writes only count, narrowed from long long to int, and leaves markers as
            // it was.
            if (op.count_override(scripted)) {  // lets tests show what callers do with an unlikely count
                if (count) *count = static_cast<int>(scripted);
                return {};
            }
            // A null count or markers fails here, before either output is written.
            if (!count || !markers) return Failure{ErrorCode::InvalidArgument, name + ": null output"};
            *count = 0;
            auto object = image_registry().find(image);
            if (!object) return Failure{ErrorCode::InvalidHandle, name + ": the image handle names no live image"};
            TARN_TRY(check_marker_type(name, type));
            // Every image type other than Mono8 reaches the detector as 3 channels per pixel.
            const int channels = object->type == ImageType::Mono8 ? 1 : 3;
            std::vector<CodedCircleMarker> found =
                detect_coded_markers(object->pixels.data, object->width, object->height, channels, type);
            // Detections past kMaxMarkers are dropped silently and keep the detector's order. For
            // example, 1200 found gives count 1000 and the first 1000 copied.
            const int written = std::min<int>(static_cast<int>(found.size()), kMaxMarkers);
            std::copy(found.begin(), found.begin() + written, markers);
            *count = written;
            return {};
        });
}
