// What the device sources share beyond devices.h: the configuration reader,
// discovery's access to the device table, and the IPv4 checks that both the
// configuration and the network settings apply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/virtual_device.h"

namespace tarnsim {

// The devices present when TARN_SIM_DEVICES names no file.
std::vector<DeviceModel> default_device_models();

// Reads the configuration file at `path` (format: device_config.cpp).
// Returns false with the last error set (IoError or FormatError, naming the
// file and the fault); never throws.
bool read_device_config(const std::string& path, std::vector<DeviceModel>& models);

// The handles of the loaded devices whose port kind is in `kinds` (bits of
// Tarn::SystemListDeviceType), in configuration order. A device keeps its
// handle until it is destroyed; then the next call makes a new one. False
// with the last error set (NotInitialized) while no devices are loaded.
bool device_handles(unsigned kinds, std::vector<Tarn::HandleValue>& handles);
// The handle of the device with exactly this serial number; the empty handle
// with the last error set when there is none.
Tarn::HandleValue device_handle_by_serial(const std::string& serial);
// The device a handle names, or null; sets no error (for queries).
std::shared_ptr<VirtualDevice> find_device(const Tarn::HandleValue& handle);
// Device::Destroy: the handle becomes invalid. False with the last error set.
bool release_device_handle(const Tarn::HandleValue& handle);

// Strict dotted-quad IPv4: four decimal octets 0..255 without signs, spaces
// or leading zeros (which some parsers read as octal).
bool parse_ipv4(const char* text, std::uint32_t& address);
// Ones followed by zeros, with at least one network bit.
bool is_netmask(std::uint32_t mask);

}  // namespace tarnsim
