// The virtual instrument's model in its parts: how long a capture takes on
// the device, the warm-up clock, the systematic error's field and where a
// capture's noise comes from. The captures themselves are measured against
// ground truth in tests/test_virtual_camera_physics.py.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "cameras/device_timing.h"
#include "cameras/noise_seed.h"
#include "cameras/physical_model.h"
#include "cameras/systematic_error.h"
#include "devices/warm_up_clock.h"
#include "scene/camera_model.h"

namespace {

using namespace tarnsim;
using namespace tarnsim::cameras;

DeviceModel device(int width, int height, Tarn::PortType port = Tarn::PortType_USB) {
    DeviceModel model;
    model.serial = "TIMED";
    model.width = width, model.height = height;
    model.port_type = port;
    return model;
}

double milliseconds(const DeviceModel& model, const CaptureSettings& s, float bandwidth = 1.0f) {
    return capture_milliseconds(s, true, true, model, bandwidth);
}

TEST(CaptureTime, FollowsTheSensorTheDecodingAndTheLink) {
    CaptureSettings short_exposure, shorter_exposure, long_exposure, longer_exposure, hdr;
    short_exposure.exposure_3d = 6, shorter_exposure.exposure_3d = 3;
    long_exposure.exposure_3d = 12, longer_exposure.exposure_3d = 20;
    hdr.hdr_times = 2, hdr.hdr_exposure[0] = 10, hdr.hdr_exposure[1] = 20;
    const DeviceModel usb = device(1280, 1024), gige = device(1280, 1024, Tarn::PortType_GIGE);
    const DeviceModel small = device(320, 256);
    const double patterns = pattern_count(short_exposure.capture_mode);
    const double bytes = 13.0 * 1280 * 1024;  // points as three floats and a mono image
    // The same bytes cross GigE slower than USB, by what the link rates say.
    EXPECT_NEAR(milliseconds(gige, short_exposure) - milliseconds(usb, short_exposure),
                bytes / kGigEBytesPerMs - bytes / kUsbBytesPerMs, 1e-6);
    EXPECT_GT(milliseconds(gige, short_exposure), milliseconds(usb, short_exposure) + 100.0);
    // A frame takes at least the sensor's readout (6.6 ms at 1280 x 1024):
    // below it a shorter exposure saves nothing; a small sensor reads fast.
    EXPECT_EQ(milliseconds(usb, shorter_exposure), milliseconds(usb, short_exposure));
    EXPECT_NEAR(milliseconds(small, short_exposure) - milliseconds(small, shorter_exposure), 3.0 * patterns, 1e-9);
    EXPECT_NEAR(milliseconds(usb, longer_exposure) - milliseconds(usb, long_exposure), 8.0 * patterns, 1e-9);
    // Decoding is in the device's time: more pixels, more of it.
    const double usb_decode = milliseconds(usb, long_exposure) - 11.0 - 12.0 * patterns - bytes / kUsbBytesPerMs;
    EXPECT_GT(usb_decode, 50.0);
    EXPECT_LT(milliseconds(small, long_exposure), milliseconds(usb, long_exposure) - usb_decode * 0.9);
    // HDR exposes each exposure's patterns in turn.
    EXPECT_NEAR(milliseconds(usb, hdr) - milliseconds(usb, long_exposure), (10.0 + 20.0 - 12.0) * patterns + usb_decode,
                1e-6);
    // A tenth of the link: ten times the transfer.
    EXPECT_NEAR(milliseconds(usb, short_exposure, 0.1f) - milliseconds(usb, short_exposure),
                9.0 * bytes / kUsbBytesPerMs, 1e-3);
}

TEST(WarmUpClock, RunsWithWorkOrWithRealTime) {
    const auto start = WarmUpClock::Clock::now();
    const auto hour = std::chrono::hours(1);
    WarmUpClock clock(30.0, start);
    // Deterministic: only work counts, however long the pause.
    EXPECT_EQ(clock.read(false, start + hour), 30.0);
    clock.add_work(2.5, false);
    EXPECT_EQ(clock.read(false, start + 2 * hour), 32.5);
    // Real time: what passed since the last reading counts; work is in it.
    clock.add_work(100.0, true);
    EXPECT_NEAR(clock.read(true, start + 2 * hour + std::chrono::seconds(10)), 42.5, 1e-9);
    // A clock read out of order never runs back.
    EXPECT_NEAR(clock.read(true, start), 42.5, 1e-9);
}

TEST(SystematicError, HasItsClassSizeAndEachDeviceItsShape) {
    const scene::CameraModel camera = scene::make_camera(320, 256, 50.0);
    auto field = [&](std::uint64_t key, double size) {
        const SystematicError error(key, size, camera);
        std::vector<double> values(320 * 256);
        for (int row = 0; row < 256; ++row) error.row(row, values.data() + row * 320);
        return values;
    };
    for (double size : {kIndustrialSystematic, kMetrologySystematic}) {
        const std::vector<double> a = field(text_hash("DEVICE-A"), size), b = field(text_hash("DEVICE-B"), size);
        double sum_a = 0.0, sum_ab = 0.0, sum_b = 0.0, steepest = 0.0, largest = 0.0;
        for (std::size_t p = 0; p < a.size(); ++p) {
            sum_a += a[p] * a[p], sum_b += b[p] * b[p], sum_ab += a[p] * b[p];
            largest = std::max(largest, std::abs(a[p]));
            if (p % 320) steepest = std::max(steepest, std::abs(a[p] - a[p - 1]));
        }
        const double rms = std::sqrt(sum_a / double(a.size()));
        EXPECT_NEAR(rms, size, 0.1 * size);
        EXPECT_LT(largest, 5.0 * size);
        EXPECT_LT(std::abs(sum_ab) / std::sqrt(sum_a * sum_b), 0.9) << "another device, another pattern";
        EXPECT_LT(steepest, 0.05 * size) << "smooth over the field";
    }
    EXPECT_EQ(field(7, kIndustrialSystematic), field(7, kIndustrialSystematic));
}

TEST(NoiseSeed, EveryCaptureDeviceAndRunHasItsOwn) {
    DeviceModel a = device(320, 256), b = device(320, 256), seeded = device(320, 256);
    a.serial = "A", b.serial = "B", seeded.serial = "A", seeded.seed = 7;
    const std::uint64_t first = capture_noise_seed(a, nullptr, 0);
    EXPECT_EQ(first, capture_noise_seed(a, nullptr, 0)) << "the default: the same in every process";
    EXPECT_EQ(first, capture_noise_seed(a, "", 0));
    const std::set<std::uint64_t> seeds = {first,
                                           capture_noise_seed(a, nullptr, 1),
                                           capture_noise_seed(b, nullptr, 0),
                                           capture_noise_seed(seeded, nullptr, 0),
                                           capture_noise_seed(a, "run 2", 0),
                                           capture_noise_seed(a, "run 3", 0)};
    EXPECT_EQ(seeds.size(), 6u);
}

}  // namespace
