// The parameters of the virtual instrument: what a measurement shows beside
// the scene's exact geometry. One place, so the README's model and the
// tests' figures have one source.
#pragma once

#include <cstdint>

namespace tarnsim::cameras {

// Depth noise of a well-lit point at 800 mm with one scan and Normal mode,
// X2 (X1: 1.5 times); grows with the square of the distance and falls with
// the square root of the photons × scans.
constexpr double kBaseSigmaMm = 0.08;
constexpr double kReferenceDistance = 800.0;
constexpr double kPerReferenceDistance = 1.0 / kReferenceDistance;
// The stripes' contrast (grey levels at 0 dB gain) whose photons give
// kBaseSigmaMm. Gain amplifies grey levels but brings no photons: the
// noise follows the contrast divided by the gain's linear factor. A gamma
// remaps grey levels after the photons are counted: it moves the contrast
// the threshold sees, not the noise.
constexpr double kReferenceContrast = 40.0;
// The phase noise splits into a per-pixel part and a part shared with
// neighbours (a lattice of kCorrelationPixels, interpolated with weights
// normalised so every pixel's share has the same variance, on the lattice
// and between): shares of the standard deviation, squares summing to 1.
constexpr double kWhiteShare = 0.87;
constexpr double kCorrelatedShare = 0.5;
constexpr int kCorrelationPixels = 12;
// A decoding outlier: per pixel chance at good contrast (ten times more at
// the threshold), jumping one or two stripe periods along the ray.
constexpr double kOutlierChance = 3e-4;
// The depth one stripe period spans at 800 mm for a triangulation baseline
// of kStripeBaselineMm (X1: camera to projector); inversely with the
// baseline (X2 triangulates over the 100 mm between its cameras: half) and
// with the square of the distance.
constexpr double kStripePeriodDepthMm = 6.0;
constexpr double kStripeBaselineMm = 50.0;
// Mixed pixels: a pixel whose footprint straddles a depth edge (a step
// beyond its surface's own slope, scene::kDepthEdgeFootprints) takes up to
// this share of its light from the surface across the edge, fixed per pixel
// (where the edge crosses it). It decodes between the two surfaces at the
// light-weighted share, and the two surfaces' stripes, out of phase, lower
// its modulation, so its confidence falls.
constexpr double kMixedShareMax = 0.5;
constexpr std::uint64_t kEdgeCrossingSeed = 0x5eed0ed9eull;  // where edges cross pixels: the scene's, fixed
// Inter-reflection: the bias at a groove's crease (mm at 800 mm) in Normal
// mode; other modes scale it (mode_interreflection_factor).
constexpr double kInterReflectionBiasMm = 1.2;
// Systematic error: what a calibration leaves, repeatable capture after
// capture. Relative to the distance, along each pixel's ray (the points
// stay on the rays the reported calibration gives): a scale error, a tilt,
// a bowl over the field and a smooth pattern of the device's own, fixed per
// device, camera and mode (systematic_error.h). Its size by the device's
// accuracy class ("accuracy_class"): about this RMS over the field.
constexpr double kIndustrialSystematic = 3e-4;
constexpr double kMetrologySystematic = 1e-5;
// Warm-up: a device just switched on measures distances this much too long;
// the stretch falls as the device warms (thermal_model.h), with the time
// constant of its temperatures, following the device's clock (devices/
// warm_up_clock.h).
constexpr double kWarmUpDriftScale = 2.5e-4;
constexpr double kWarmUpSeconds = 180.0;
// Out of the working range the blur grows with the distance outside over
// this share of the range's length (contrast 1 / (1 + blur²)).
constexpr double kDefocusRangeShare = 0.15;
constexpr std::uint64_t kWorkingRangeSeed = 0x5eedf0c05ull;
// The images blur with the stripes: a Gaussian of this many pixels per unit
// of blur on a 1280-column sensor (in proportion on others), the width that
// takes a 16-pixel stripe's contrast as the working range's blur does.
constexpr double kDefocusImagePixels = 3.6;
constexpr double kDefocusImageColumns = 1280.0;
// Vignetting: the lens passes cos^k of the field angle (cos⁴ for a bare
// lens, less with a design that corrects part of it): 0.63 at the corners
// of a 50° lens.
constexpr int kVignettingPower = 3;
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
// Timing (device_timing.h): the sensor reads this many pixels a
// millisecond, the frame-rate floor of every pattern and image (1280 x 1024:
// 6.6 ms, 150 frames a second); decoding and triangulation take this long a
// pixel and pattern; the link carries so many bytes a millisecond.
constexpr double kSensorPixelsPerMs = 200e3;
constexpr double kDecodeNsPerPixelPattern = 5.0;
constexpr double kUsbBytesPerMs = 400e3;
constexpr double kGigEBytesPerMs = 110e3;

double mode_noise_factor(unsigned capture_mode);
// The projector's colour (X2 projector_color): how much pattern light it
// gives relative to blue, and how much noise it leaves (longer waves
// scatter deeper into surfaces, which blurs the stripes).
double colour_light_factor(unsigned projector_color);
double colour_noise_factor(unsigned projector_color);
double mode_interreflection_factor(unsigned capture_mode);
// 1 inside [near, far]; the stripes' remaining contrast outside.
double defocus_factor(double z, double near, double far);
// The blur outside [near, far] (0 inside): defocus_factor is 1 / (1 + blur²).
double defocus_blur(double z, double near, double far);
// Relative stretch of distances of a device switched on `seconds` ago.
double warm_up_drift(double seconds);
// The depth of one stripe period at distance z for a baseline (mm).
double stripe_period_depth(double z, double baseline);

}  // namespace tarnsim::cameras
