#include "cameras/thermal_model.h"

#include <cmath>

namespace tarnsim::cameras {
namespace {

float warm(double plateau, double seconds) {
    return float(kRoomCelsius + (plateau - kRoomCelsius) * (1.0 - std::exp(-seconds / kWarmUpSeconds)));
}

}  // namespace

bool camera_temperature(Tarn::CameraTempSelector selector, double seconds, float& celsius) {
    static const double kPlateau[] = {38.0, 45.0, 52.0, 42.0, 40.0, 36.0};  // by selector
    if (unsigned(selector) >= sizeof kPlateau / sizeof kPlateau[0]) return false;
    celsius = warm(kPlateau[selector], seconds);
    return true;
}

float projector_temperature(double seconds) { return warm(48.0, seconds); }

}  // namespace tarnsim::cameras
