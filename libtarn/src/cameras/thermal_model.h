// Temperatures of a device warming up after it is switched on: each sensor
// starts at the room temperature and approaches its own plateau
// exponentially, with the warm-up's time constant (physical_model.h), on
// the device's warm-up clock (devices/warm_up_clock.h).
#pragma once

#include "Tarn/Enums.h"

namespace tarnsim::cameras {

constexpr double kRoomCelsius = 25.0;

// How far a device `seconds` on has come from the room temperature to its
// plateau: 0 cold, 1 warm.
double warmth(double seconds);
// False for a selector that names no sensor.
bool camera_temperature(Tarn::CameraTempSelector selector, double seconds_on, float& celsius);
float projector_temperature(double seconds_on);

}  // namespace tarnsim::cameras
