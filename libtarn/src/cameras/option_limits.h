// The limits of capture options that the cameras also report or propose;
// the option table (capture_option_fields.h) holds every field's limits.
#pragma once

namespace tarnsim::cameras {

// Also what GetExposureTimeRange / GetGainRange / GetGammaRange report.
constexpr int kExposureMin = 3, kExposureMax = 100;  // ms
constexpr float kGainMin = 0.0f, kGainMax = 20.0f;   // dB
constexpr float kGammaMin = 0.25f, kGammaMax = 4.0f;
// White balance ratios (not an option field, but kept in settings files).
constexpr float kBalanceMin = 0.5f, kBalanceMax = 4.0f;

// Also what AutoNoiseRemovalSetting may propose, mm.
constexpr double kNoiseRemovalDistanceMax = 1000.0;

// The ROI's x, y, width and height (what depends on the sensor:
// check_roi_geometry).
constexpr long long kRoiValueMax = 1 << 20;

}  // namespace tarnsim::cameras
