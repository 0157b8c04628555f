// The device configuration: a JSON file named by the environment variable
// TARN_SIM_DEVICES (format: device_config.cpp).
#pragma once

#include <string>
#include <vector>

#include "core/failure.h"
#include "devices/virtual_device.h"

namespace tarnsim {

// Reads the configuration file at `path`. Else a Failure (NotFound, IoError,
// FormatError or OutOfMemory, naming the file and the fault); never throws.
Status read_device_config(const std::string& path, std::vector<DeviceModel>& models);

}  // namespace tarnsim
