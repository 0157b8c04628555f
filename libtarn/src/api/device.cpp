// Discovery (SystemListDevices, SystemFindDevice, SystemListDeviceType) and
// Tarn::Device.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/System.h"
#include "core/failure.h"
#include "core/operation.h"
#include "devices/device_summary.h"
#include "devices/device_table.h"
#include "devices/ipv4.h"

namespace tarnsim {
namespace {

namespace Error = Tarn::ErrorCode;

constexpr std::size_t kNetworkText = 16;  // the caller's buffers: 15 characters and a NUL

// The index of the network part `part` of `device`.
Expected<std::size_t> network_index(const VirtualDevice& device, unsigned part, const char* operation) {
    // The checks run in this order: port type, range, then extra-camera support, so a USB device
    // reports Unsupported even for a part number that does not exist. The accepted part number
    // itself becomes the index into device->network.
    const std::string prefix = std::string(operation) + ": ";
    if (device.model.port_type != Tarn::PortType_GIGE)
        return Failure{Error::Unsupported,
                       prefix + "device " + device.model.serial + " is on USB and has no network settings"};
    // part is unsigned, so a negative value converted to unsigned is very large and is rejected
    // here like any other value above NetworkDevice_ExtraCamera.
    if (part > Tarn::NetworkDevice_ExtraCamera)
        return Failure{Error::InvalidArgument, prefix + "network part " + std::to_string(part) + " does not exist"};
    // NetworkDevice_ExtraCamera is the highest part accepted, and only when the model sets
    // support_extra.
    if (part == Tarn::NetworkDevice_ExtraCamera && !device.model.support_extra)
        return Failure{Error::Unsupported, prefix + "device " + device.model.serial + " has no extra camera"};
    return std::size_t(part);
}

// Empty or null texts are "not given"; given ones must be valid.
Status check_address(const char* text, bool is_mask, bool required, const char* what, const char* operation) {
    const std::string prefix = std::string(operation) + ": ";
    // Null and "" count alike as not given, so an optional address may be passed either way, while
    // a required one fails on both.
    if (!text || !*text) {
        if (!required) return {};
        return Failure{Error::InvalidArgument, prefix + what + " is required for a static configuration"};
    }
    std::uint32_t value;
    if (!parse_ipv4(text, value))
        return Failure{Error::InvalidArgument, prefix + what + " \"" + text +
                                                   "\" is not a dotted IPv4 address (four numbers 0..255, no leading zeros)"};
    // The netmask test runs only after the text has parsed, so a malformed mask reports the parse
    // message rather than the mask message.
    if (is_mask && !is_netmask(value))
        return Failure{Error::InvalidArgument, prefix + what + " \"" + text + "\" is not a network mask"};
    return {};
}

}  // namespace
}  // namespace tarnsim

using namespace tarnsim;
using Tarn::Device;
using Tarn::SystemListDeviceType;

const char* SystemListDeviceType::ToString(Enum type) {
    return run(OperationId::SystemListDeviceType_ToString, nullptr, journal("type", type),
               [&](Operation& op) -> Expected<const char*> {
                   // Each name goes through op.text; a value outside the switch drops to the
                   // InvalidArgument failure below.
                   switch (type) {
                       case USB: return op.text("USB");
                       case GigE: return op.text("GigE");
                       case All: return op.text("All");
                   }
                   return Failure{Error::InvalidArgument, "unknown device list type " + std::to_string(type)};
               });
}

int Tarn::SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count,
                            SystemListDeviceType::Enum type) {
    // Callers can pass null devices with capacity 0 to learn the total first: *count is set from
    // the number found, not the number copied.
    return run_writing_outputs(
        OperationId::SystemListDevices, kErrorCode,
        journal("devices", static_cast<const void*>(devices), "capacity", capacity, "count",
                static_cast<const void*>(count), "type", type),
        [&](Operation& op) -> Expected<int> {
            const std::string prefix = "SystemListDevices: ";
            // *count is zeroed before any check, so every failure after this line leaves 0 in it
            // rather than a stale value.
            if (count) *count = 0;
            if (!count) return Failure{Error::InvalidArgument, prefix + "count is null"};
            if (!devices && capacity != 0)
                return Failure{Error::InvalidArgument, prefix + "devices is null but capacity is " + std::to_string(capacity)};
            // The range check relies on USB and All being the lowest and highest enum values, as
            // ToString's switch lists them.
            if (type < SystemListDeviceType::USB || type > SystemListDeviceType::All)
                return Failure{Error::InvalidArgument, prefix + "unknown device list type " + std::to_string(type)};
            TARN_ASSIGN_OR_RETURN(const std::vector<Tarn::HandleValue> found, device_handles(type));
            // At most capacity handles are copied; devices past that are dropped from the array
            // but still counted. Only the HandleValue base of each Device is assigned.
            for (std::size_t i = 0; i < found.size() && i < capacity; ++i)
                static_cast<HandleValue&>(devices[i]) = found[i];
            *count = op.count_or<unsigned long>(found.size());
            return 0;
        });
}

Device Tarn::SystemFindDevice(const char* serialNumber) {
    // The lookup by serial writes straight into the Device's HandleValue base; a null serial fails
    // before any lookup is made.
    return run(OperationId::SystemFindDevice, Device(), journal("serial", serialNumber), [&]() -> Expected<Device> {
        Device device;
        if (!serialNumber) return Failure{Error::InvalidArgument, "SystemFindDevice: serial number is null"};
        TARN_ASSIGN_OR_RETURN(static_cast<HandleValue&>(device), device_handle_by_serial(serialNumber));
        return device;
    });
}

void Device::Destroy(Device device) {
    // The handle is taken by value, and release_device_handle's status is passed through as the
    // result of the call.
    run(OperationId::Device_Destroy, kNoResult, journal("handle", device), [&] { return release_device_handle(device); });
}

bool Device::IsValid() const {
    // A query: "no" is not a failure.
    return run(OperationId::Device_IsValid, false, journal("handle", *this),
               [&] { return find_device(*this) != nullptr; });
}

void Device::Print() const {
    run(OperationId::Device_Print, kNoResult, journal("handle", *this), [&]() -> Status {
        // An invalid handle is printed as such, and fails the call too.
        Expected<std::shared_ptr<VirtualDevice>> device = resolve_device(*this);
        // For an invalid handle the text shows slot and generation, for example "Device 3:1: not a
        // valid device (...)" followed by the lookup's message.
        const std::string text = device ? device_summary(**device)
                                        : "Device " + std::to_string(slot) + ":" + std::to_string(generation) +
                                              ": not a valid device (" + device.failure().message + ")\n";
        std::fputs(text.c_str(), stdout);
        // Flushing makes the text appear at once even when stdout is buffered.
        std::fflush(stdout);
        return std::move(device).status();
    });
}

bool Device::GetDeviceInfo(DeviceInfo* info) {
    // The record is built in a local copy and copied out in one memcpy, so *info is written only
    // after the handle has resolved.
    return run_writing_outputs(
        OperationId::Device_GetDeviceInfo, false, journal("handle", *this, "info", static_cast<const void*>(info)),
        [&](Operation& op) -> Status {
            if (!info) return Failure{Error::InvalidArgument, "Device::GetDeviceInfo: info is null"};
            TARN_ASSIGN_OR_RETURN(const std::shared_ptr<VirtualDevice> device, resolve_device(*this));
            DeviceInfo out = device->info();
            const DeviceModel& m = device->model;
            // The text fields from device->info() are replaced by the model strings, each cut to
            // its field size by fill_text.
            op.fill_text(out.name, sizeof out.name, m.name.c_str());
            op.fill_text(out.sn, sizeof out.sn, m.serial.c_str());
            op.fill_text(out.factroydate, sizeof out.factroydate, m.factory_date.c_str());
            op.fill_text(out.port, sizeof out.port, m.port.c_str());
            std::memcpy(static_cast<void*>(info), &out, sizeof out);
            return {};
        });
}

bool Device::IsFirmwareMatch() {
    return run(OperationId::Device_IsFirmwareMatch, false, journal("handle", *this), [&]() -> Expected<bool> {
        TARN_ASSIGN_OR_RETURN(const std::shared_ptr<VirtualDevice> device, resolve_device(*this));
        return device->model.firmware_match;
    });
}

int Device::SetNetworkConfig(NetworkDevice part, NetworkType type, const char* ip, const char* netmask,
                             const char* gateway) {
    // The handle, part, type and all three addresses are checked before the lock is taken, so a
    // rejected call changes nothing.
    return run(
        OperationId::Device_SetNetworkConfig, kErrorCode,
        journal("handle", *this, "part", part, "type", type, "ip", ip, "netmask", netmask, "gateway", gateway),
        [&](Operation& op) -> Expected<int> {
            const char* const name = op.name();
            TARN_ASSIGN_OR_RETURN(const std::shared_ptr<VirtualDevice> device, resolve_device(*this));
            TARN_ASSIGN_OR_RETURN(const std::size_t index, network_index(*device, part, name));
            if (type != NetworkType_DHCP && type != NetworkType_STATIC)
                return Failure{Error::InvalidArgument, std::string(name) + ": unknown network type " + std::to_string(type)};
            const bool required = type == NetworkType_STATIC;
            TARN_TRY(check_address(ip, false, required, "ip", name));
            TARN_TRY(check_address(netmask, true, required, "netmask", name));
            TARN_TRY(check_address(gateway, false, required, "gateway", name));
            {
                // device->mutex guards network[]; GetNetworkConfig reads it under the same lock.
                std::lock_guard<std::mutex> lock(device->mutex);
                NetworkSettings& settings = device->network[index];
                settings.type = type;
                // A null address is stored as "", which GetNetworkConfig then returns as an empty
                // string. mtu is not touched here.
                settings.ip = ip ? ip : "";
                settings.netmask = netmask ? netmask : "";
                settings.gateway = gateway ? gateway : "";
            }
            return op.count_or(0);
        });
}

int Device::GetNetworkConfig(NetworkDevice part, NetworkType* type, char* ip, char* netmask, char* gateway,
                             int* mtu) {
    return run_writing_outputs(
        OperationId::Device_GetNetworkConfig, kErrorCode,
        journal("handle", *this, "part", part, "type", static_cast<const void*>(type), "ip",
                static_cast<const void*>(ip), "netmask", static_cast<const void*>(netmask), "gateway",
                static_cast<const void*>(gateway), "mtu", static_cast<const void*>(mtu)),
        [&](Operation& op) -> Expected<int> {
            const char* const name = op.name();
            // All five out-pointers must be non-null before the device is even looked up; the text
            // buffers must each hold kNetworkText bytes.
            if (!type || !ip || !netmask || !gateway || !mtu)
                return Failure{Error::InvalidArgument,
                               std::string(name) + ": every out-pointer (type, ip, netmask, gateway, mtu) is required"};
            TARN_ASSIGN_OR_RETURN(const std::shared_ptr<VirtualDevice> device, resolve_device(*this));
            TARN_ASSIGN_OR_RETURN(const std::size_t index, network_index(*device, part, name));
            NetworkSettings settings;
            {
                std::lock_guard<std::mutex> lock(device->mutex);
                settings = device->network[index];
            }
            *type = settings.type;
            op.fill_text(ip, kNetworkText, settings.ip.c_str());
            op.fill_text(netmask, kNetworkText, settings.netmask.c_str());
            op.fill_text(gateway, kNetworkText, settings.gateway.c_str());
            *mtu = settings.mtu;
            return op.count_or(0);
        });
}
