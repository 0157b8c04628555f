// Journal entries for the capture options: the fields that decide a capture.
#pragma once

#include "Tarn/X1.h"
#include "Tarn/X2.h"
#include "core/operation.h"

namespace tarnsim {

template <class Options>
Operation& journal_options(Operation& op, const Options& o) {
    op.arg("capture_mode", o.capture_mode)
        .arg("exposure_time_3d", o.exposure_time_3d)
        .arg("exposure_time_2d", o.exposure_time_2d)
        .arg("projector_brightness", o.projector_brightness)
        .arg("hdr_exposure_times", o.hdr_exposure_times)
        .arg("scan_times", o.scan_times)
        .arg("calc_normal", o.calc_normal)
        .arg("transform_to_camera", o.transform_to_camera)
        .arg("roi_x", o.roi.x)
        .arg("roi_y", o.roi.y)
        .arg("roi_width", o.roi.width)
        .arg("roi_height", o.roi.height);
    return op;
}

// The journal() of an operation that takes capture options.
template <class Options>
auto journal_options(const Options& o) {
    return [&o](Operation& op) { journal_options(op, o); };
}

}  // namespace tarnsim
