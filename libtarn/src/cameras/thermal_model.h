// Temperatures of a device that warms up after it is opened: each sensor
// starts at the room temperature and approaches its own plateau
// exponentially, with a time constant of a few minutes.
#pragma once

#include "Tarn/Enums.h"

namespace tarnsim::cameras {

constexpr double kRoomCelsius = 25.0;
constexpr double kWarmUpSeconds = 180.0;

// False for a selector that names no sensor.
bool camera_temperature(Tarn::CameraTempSelector selector, double seconds_open, float& celsius);
float projector_temperature(double seconds_open);

}  // namespace tarnsim::cameras
