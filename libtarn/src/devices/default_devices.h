// The devices present when TARN_SIM_DEVICES names no configuration file.
#pragma once

#include <vector>

#include "devices/virtual_device.h"

namespace tarnsim {

std::vector<DeviceModel> default_device_models();

}  // namespace tarnsim
