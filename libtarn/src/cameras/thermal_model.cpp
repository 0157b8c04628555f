/*
 * Sensor temperatures of a device warming up: warmth() gives the fraction of the way from room
 * temperature to a plateau, and warm() blends room temperature and each sensor's plateau by that
 * fraction.
 */
#include "cameras/thermal_model.h"

#include <algorithm>
#include <cmath>

#include "cameras/physical_model.h"

namespace tarnsim::cameras {
namespace {

// For example, warmth 0.5 and plateau 45 give 25 + 20 × 0.5 = 35 °C.
float warm(double plateau, double seconds) { return float(kRoomCelsius + (plateau - kRoomCelsius) * warmth(seconds)); }

}  // namespace

// Negative seconds clamp to 0, which gives 0: the device is still at room temperature.
double warmth(double seconds) { return 1.0 - std::exp(-std::max(0.0, seconds) / kWarmUpSeconds); }

bool camera_temperature(Tarn::CameraTempSelector selector, double seconds, float& celsius) {
    static const double kPlateau[] = {38.0, 45.0, 52.0, 42.0, 40.0, 36.0};  // by selector
    if (unsigned(selector) >= sizeof kPlateau / sizeof kPlateau[0]) return false;
    celsius = warm(kPlateau[selector], seconds);
    return true;
}

float projector_temperature(double seconds) { return warm(48.0, seconds); }

}  // namespace tarnsim::cameras
