// Tarn::DetectCodedCircleMarker: the public face of the marker detector.
#include <algorithm>
#include <new>
#include <string>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Tools.h"
#include "containers/containers.h"
#include "core/last_error.h"
#include "core/operation.h"
#include "markers/marker_detector.h"
#include "api/tool_inputs.h"

namespace tarnsim {

// The callers' buffers hold this many markers; more are not written.
constexpr int kMaxMarkers = 1000;

}  // namespace tarnsim

using namespace tarnsim;

bool Tarn::DetectCodedCircleMarker(Image const& image, CodedCircleMarkerType const& type, int* count,
                                   CodedCircleMarker* markers) {
    Operation op("DetectCodedCircleMarker");
    op.arg("image", image).arg("N", type.N).arg("r1_to_r0_ratio", type.r1_to_r0_ratio)
        .arg("r2_to_r0_ratio", type.r2_to_r0_ratio).arg("count", static_cast<const void*>(count))
        .arg("markers", static_cast<const void*>(markers));
    if (op.scripted_failure()) {
        if (op.writes_outputs() && count) *count = 0;
        return false;
    }
    long long scripted;
    if (op.count_override(scripted)) {  // lets tests show what callers do with an unlikely count
        if (count) *count = static_cast<int>(scripted);
        return true;
    }
    if (!count || !markers) return fail(false, ErrorCode::InvalidArgument, "DetectCodedCircleMarker: null output");
    *count = 0;
    auto object = image_registry().find(image);
    if (!object) return fail(false, ErrorCode::InvalidHandle, "DetectCodedCircleMarker: the image handle names no live image");
    if (!check_marker_type("DetectCodedCircleMarker", type)) return false;
    try {
        const int channels = object->type == ImageType::Mono8 ? 1 : 3;
        std::vector<CodedCircleMarker> found =
            detect_coded_markers(object->pixels.data, object->width, object->height, channels, type);
        const int written = std::min<int>(static_cast<int>(found.size()), kMaxMarkers);
        std::copy(found.begin(), found.begin() + written, markers);
        *count = written;
    } catch (const std::bad_alloc&) {
        return fail(false, ErrorCode::OutOfMemory, "DetectCodedCircleMarker: no memory");
    }
    return true;
}
