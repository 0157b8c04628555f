// The text Device::Print shows: what the device is and how it is set up.
#pragma once

#include <string>

#include "devices/virtual_device.h"

namespace tarnsim {

std::string device_summary(VirtualDevice& device);

}  // namespace tarnsim
