// The parameters of the virtual instrument: what a measurement shows beside
// the scene's exact geometry. One place, so the README's model and the
// tests' figures have one source.
#pragma once

#include <cstdint>

namespace tarnsim::cameras {

// Depth noise of a well-lit point at 800 mm with one scan and Normal mode,
// X2 (X1: 1.5 times); grows with the square of the distance and falls with
// the square root of signal × scans.
constexpr double kBaseSigmaMm = 0.08;
constexpr double kReferenceDistance = 800.0;
constexpr double kPerReferenceDistance = 1.0 / kReferenceDistance;
// The phase noise splits into a per-pixel part and a part shared with
// neighbours (a lattice of kCorrelationPixels, interpolated): shares of the
// standard deviation, squares summing to 1.
constexpr double kWhiteShare = 0.87;
constexpr double kCorrelatedShare = 0.5;
constexpr int kCorrelationPixels = 12;
// A decoding outlier: per pixel chance at good contrast (ten times more at
// the threshold), jumping one or two stripe periods along the ray.
constexpr double kOutlierChance = 3e-4;
constexpr double kOutlierJumpMm = 6.0;  // at 800 mm, with the square of the distance
// Mixed pixels: a pixel next to a depth step of more than this many pixel
// footprints decodes between the two surfaces with this chance.
constexpr double kMixedPixelFootprints = 8.0;
constexpr double kMixedPixelChance = 0.6;
// Inter-reflection: the bias at a groove's crease (mm at 800 mm) in Normal
// mode; other modes scale it (mode_interreflection_factor).
constexpr double kInterReflectionBiasMm = 1.2;
// Warm-up: a device just powered up (SystemInit) measures distances this
// much too long, decaying with its captures: deterministic per device and
// capture index.
constexpr double kWarmUpDriftScale = 2.5e-4;
constexpr double kWarmUpCaptures = 20.0;
// Out of the working range the blur grows with the distance outside over
// this share of the range's length (contrast 1 / (1 + blur²)).
constexpr double kDefocusRangeShare = 0.15;
constexpr std::uint64_t kWorkingRangeSeed = 0x5eedf0c05ull;
// LineArrayShift's stripes leave a ripple of this amplitude across columns.
constexpr double kLineArrayRippleMm = 0.03;
// Fixed line scan: grey levels per microsecond of exposure from a white
// surface lit head-on at the scene's distance; the laser's default place is
// the projector's, this far from the left camera.
constexpr double kLaserGreyPerMicrosecond = 0.8;
constexpr double kDefaultLaserBaseline = 50.0;
// Images: shot noise of a sensor holding this many electrons a grey level
// at 0 dB, beside the read noise.
constexpr double kElectronsPerGreyLevel = 40.0;
constexpr double kReadNoiseGreyLevels = 0.8;
// Calibration residual (noise on): the reported lens differs from the one
// that made the data by up to this much.
constexpr double kFocalResidual = 3e-4;       // relative
constexpr double kCentreResidualPixels = 0.15;

double mode_noise_factor(unsigned capture_mode);
// The projector's colour (X2 projector_color): how much pattern light it
// gives relative to blue, and how much noise it leaves (longer waves
// scatter deeper into surfaces, which blurs the stripes).
double colour_light_factor(unsigned projector_color);
double colour_noise_factor(unsigned projector_color);
double mode_interreflection_factor(unsigned capture_mode);
// 1 inside [near, far]; the stripes' remaining contrast outside.
double defocus_factor(double z, double near, double far);
// Relative stretch of distances after the device's first `device_captures`.
double warm_up_drift(std::uint64_t device_captures);

}  // namespace tarnsim::cameras
