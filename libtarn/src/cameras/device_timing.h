// How long a capture takes on the device (physical_model.h): each pattern
// and image exposed, at least for the time the sensor needs to read a frame
// (its frame-rate floor); the patterns decoded and triangulated; the points
// and the image sent over the link at the bandwidth set (SetBandwidth: a
// share of the link). What TARN_SIM_REALTIME makes a capture last, and
// what a capture adds to its device's warm-up clock otherwise.
#pragma once

#include "cameras/capture_settings.h"
#include "devices/virtual_device.h"

namespace tarnsim::cameras {

double capture_milliseconds(const CaptureSettings& s, bool want_3d, bool want_2d, const DeviceModel& device,
                            float bandwidth);

}  // namespace tarnsim::cameras
