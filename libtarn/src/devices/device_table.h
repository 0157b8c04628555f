// The device table: the devices SystemInit loads, each with at most one live
// handle, and the handle registry behind them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tarn/Records.h"
#include "devices/virtual_device.h"

namespace tarnsim {

// Called by SystemInit: loads the configured devices (the file that the
// environment variable TARN_SIM_DEVICES names, else the two default
// devices). Fails for a bad configuration.
Status load_devices();
// Called by SystemShutdown: every device handle becomes invalid.
void unload_devices();

// The device a handle names, or InvalidHandle (NotInitialized before
// SystemInit).
Expected<std::shared_ptr<VirtualDevice>> resolve_device(const Tarn::HandleValue& handle);
// The device a handle names, or null; sets no error (for queries).
std::shared_ptr<VirtualDevice> find_device(const Tarn::HandleValue& handle);
// The loaded device with this serial number, or null; for the simulator's
// controls, which name devices by serial rather than by handle.
std::shared_ptr<VirtualDevice> loaded_device(const char* serial);

// The handles of the loaded devices whose port kind is in `kinds` (bits of
// Tarn::SystemListDeviceType), in configuration order. A device keeps its
// handle until it is destroyed; then the next call makes a new one.
// NotInitialized while no devices are loaded.
Expected<std::vector<Tarn::HandleValue>> device_handles(unsigned kinds);
// The handle of the device with exactly this serial number; NotFound when
// there is none.
Expected<Tarn::HandleValue> device_handle_by_serial(const std::string& serial);
// Device::Destroy: the handle becomes invalid.
Status release_device_handle(const Tarn::HandleValue& handle);

}  // namespace tarnsim
