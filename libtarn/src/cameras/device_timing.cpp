/*
 * Estimates how long a capture takes, in milliseconds, by adding exposure time, decoding time and
 * link transfer time.
 */
#include "cameras/device_timing.h"

#include <algorithm>

#include "cameras/physical_model.h"

namespace tarnsim::cameras {

double capture_milliseconds(const CaptureSettings& s, bool want_3d, bool want_2d, const DeviceModel& device,
                            float bandwidth) {
    const double pixels = double(device.width) * double(device.height);
    const double readout = pixels / kSensorPixelsPerMs;
    // Each frame lasts its exposure or the sensor readout, whichever is longer: 1280 x 1024 reads
    // in about 6.6 ms, so a 3 ms exposure still costs 6.6 ms.
    auto frame = [readout](double exposure) { return std::max(exposure, readout); };
    double ms = want_2d ? frame(s.exposure_2d) : 0.0;
    if (want_3d) {
        const double patterns = pattern_count(s.capture_mode);
        double frames = 0.0;
        if (s.hdr_times == 0) {
            frames = patterns * s.scan_times;
            ms += frames * frame(s.exposure_3d);
        } else {
            // With HDR, each of the hdr_times levels repeats the patterns by its own
            // hdr_scan_times; frames sums them for the decoding cost below.
            for (int i = 0; i < s.hdr_times; ++i) {
                const double taken = patterns * s.scan_times * s.hdr_scan_times[i];
                ms += taken * frame(s.hdr_exposure[i]);
                frames += taken;
            }
        }
        ms += pixels * frames * kDecodeNsPerPixelPattern * 1e-6;
    }
    // Points as 3 floats and the image (3 bytes a pixel in colour).
    const double bytes = (want_3d ? 12.0 * pixels : 0.0) + (want_2d ? (device.color ? 3.0 : 1.0) * pixels : 0.0);
    const double link = device.port_type == Tarn::PortType_GIGE ? kGigEBytesPerMs : kUsbBytesPerMs;
    // The bandwidth share is floored at 0.001, so a zero or negative share gives a long transfer
    // rather than a division by zero.
    return ms + bytes / (link * std::max(1e-3f, bandwidth));
}

}  // namespace tarnsim::cameras
