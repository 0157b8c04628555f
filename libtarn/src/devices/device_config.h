// The device configuration: a JSON file named by the environment variable
// TARN_SIM_DEVICES (format: device_config.cpp).
#pragma once

#include <string>
#include <vector>

#include "devices/virtual_device.h"

namespace tarnsim {

// Reads the configuration file at `path`. Returns false with the last error
// set (NotFound, IoError or FormatError, naming the file and the fault);
// never throws.
bool read_device_config(const std::string& path, std::vector<DeviceModel>& models);

}  // namespace tarnsim
