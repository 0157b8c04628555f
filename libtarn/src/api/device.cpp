// Discovery (SystemListDevices, SystemFindDevice, SystemListDeviceType) and
// Tarn::Device.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/System.h"
#include "core/last_error.h"
#include "core/operation.h"
#include "devices/device_summary.h"
#include "devices/device_table.h"
#include "devices/ipv4.h"

namespace tarnsim {
namespace {

namespace Error = Tarn::ErrorCode;

constexpr std::size_t kNetworkText = 16;  // the caller's buffers: 15 characters and a NUL

// The network part `part` of `device`, or -1 with the last error set.
int network_index(const VirtualDevice& device, unsigned part, const char* operation) {
    const std::string prefix = std::string(operation) + ": ";
    if (device.model.port_type != Tarn::PortType_GIGE)
        return fail(-1, Error::Unsupported,
                    prefix + "device " + device.model.serial + " is on USB and has no network settings");
    if (part > Tarn::NetworkDevice_ExtraCamera)
        return fail(-1, Error::InvalidArgument, prefix + "network part " + std::to_string(part) + " does not exist");
    if (part == Tarn::NetworkDevice_ExtraCamera && !device.model.support_extra)
        return fail(-1, Error::Unsupported, prefix + "device " + device.model.serial + " has no extra camera");
    return static_cast<int>(part);
}

// Empty or null texts are "not given"; given ones must be valid.
bool check_address(const char* text, bool is_mask, bool required, const char* what, const char* operation) {
    const std::string prefix = std::string(operation) + ": ";
    if (!text || !*text) {
        if (!required) return true;
        return fail(false, Error::InvalidArgument, prefix + what + " is required for a static configuration");
    }
    std::uint32_t value;
    if (!parse_ipv4(text, value))
        return fail(false, Error::InvalidArgument,
                    prefix + what + " \"" + text + "\" is not a dotted IPv4 address (four numbers 0..255, no leading zeros)");
    if (is_mask && !is_netmask(value))
        return fail(false, Error::InvalidArgument, prefix + what + " \"" + text + "\" is not a network mask");
    return true;
}

}  // namespace
}  // namespace tarnsim

using namespace tarnsim;
using Tarn::Device;
using Tarn::SystemListDeviceType;

const char* SystemListDeviceType::ToString(Enum type) {
    return run(OperationId::SystemListDeviceType_ToString, nullptr, journal("type", type),
               [&](Operation& op) -> const char* {
                   switch (type) {
                       case USB: return op.text("USB");
                       case GigE: return op.text("GigE");
                       case All: return op.text("All");
                   }
                   return fail<const char*>(nullptr, Error::InvalidArgument,
                                            "unknown device list type " + std::to_string(type));
               });
}

int Tarn::SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count,
                            SystemListDeviceType::Enum type) {
    return run_writing_outputs(
        OperationId::SystemListDevices, kErrorCode,
        journal("devices", static_cast<const void*>(devices), "capacity", capacity, "count",
                static_cast<const void*>(count), "type", type),
        [&](Operation& op) {
            const std::string prefix = "SystemListDevices: ";
            if (count) *count = 0;
            if (!count) return fail(int(Error::InvalidArgument), Error::InvalidArgument, prefix + "count is null");
            if (!devices && capacity != 0)
                return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                            prefix + "devices is null but capacity is " + std::to_string(capacity));
            if (type < SystemListDeviceType::USB || type > SystemListDeviceType::All)
                return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                            prefix + "unknown device list type " + std::to_string(type));
            Expected<std::vector<Tarn::HandleValue>> listed = device_handles(type);
            if (!listed) return fail(listed.failure().code, listed.failure());
            const std::vector<Tarn::HandleValue>& found = *listed;
            for (std::size_t i = 0; i < found.size() && i < capacity; ++i)
                static_cast<HandleValue&>(devices[i]) = found[i];
            *count = op.count_or<unsigned long>(found.size());
            return 0;
        });
}

Device Tarn::SystemFindDevice(const char* serialNumber) {
    return run(OperationId::SystemFindDevice, Device(), journal("serial", serialNumber), [&] {
        Device device;
        if (!serialNumber) return fail(device, Error::InvalidArgument, "SystemFindDevice: serial number is null");
        Expected<HandleValue> found = device_handle_by_serial(serialNumber);
        if (!found) return fail(device, std::move(found).failure());
        static_cast<HandleValue&>(device) = *found;
        return device;
    });
}

void Device::Destroy(Device device) {
    run(OperationId::Device_Destroy, kNoResult, journal("handle", device), [&] { return release_device_handle(device); });
}

bool Device::IsValid() const {
    // A query: "no" is not a failure.
    return run(OperationId::Device_IsValid, false, journal("handle", *this),
               [&] { return find_device(*this) != nullptr; });
}

void Device::Print() const {
    run(OperationId::Device_Print, kNoResult, journal("handle", *this), [&] {
        std::string text;
        if (Expected<std::shared_ptr<VirtualDevice>> device = resolve_device(*this)) {
            text = device_summary(**device);
        } else {
            report(device.failure());
            text = "Device " + std::to_string(slot) + ":" + std::to_string(generation) + ": not a valid device (" +
                   device.failure().message + ")\n";
        }
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    });
}

bool Device::GetDeviceInfo(DeviceInfo* info) {
    return run_writing_outputs(
        OperationId::Device_GetDeviceInfo, false, journal("handle", *this, "info", static_cast<const void*>(info)),
        [&](Operation& op) {
            if (!info) return fail(false, Error::InvalidArgument, "Device::GetDeviceInfo: info is null");
            Expected<std::shared_ptr<VirtualDevice>> resolved = resolve_device(*this);
            if (!resolved) return fail(false, std::move(resolved).failure());
            const std::shared_ptr<VirtualDevice> device = std::move(resolved).value();
            DeviceInfo out = device->info();
            const DeviceModel& m = device->model;
            op.fill_text(out.name, sizeof out.name, m.name.c_str());
            op.fill_text(out.sn, sizeof out.sn, m.serial.c_str());
            op.fill_text(out.factroydate, sizeof out.factroydate, m.factory_date.c_str());
            op.fill_text(out.port, sizeof out.port, m.port.c_str());
            std::memcpy(static_cast<void*>(info), &out, sizeof out);
            return true;
        });
}

bool Device::IsFirmwareMatch() {
    return run(OperationId::Device_IsFirmwareMatch, false, journal("handle", *this), [&] {
        Expected<std::shared_ptr<VirtualDevice>> device = resolve_device(*this);
        return device ? (*device)->model.firmware_match : fail(false, std::move(device).failure());
    });
}

int Device::SetNetworkConfig(NetworkDevice part, NetworkType type, const char* ip, const char* netmask,
                             const char* gateway) {
    return run(
        OperationId::Device_SetNetworkConfig, kErrorCode,
        journal("handle", *this, "part", part, "type", type, "ip", ip, "netmask", netmask, "gateway", gateway),
        [&](Operation& op) {
            const char* const name = op.name();
            Expected<std::shared_ptr<VirtualDevice>> resolved = resolve_device(*this);
            if (!resolved) return fail(resolved.failure().code, std::move(resolved).failure());
            const std::shared_ptr<VirtualDevice> device = std::move(resolved).value();
            const int index = network_index(*device, part, name);
            if (index < 0) return last_error_code();
            if (type != NetworkType_DHCP && type != NetworkType_STATIC)
                return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                            std::string(name) + ": unknown network type " + std::to_string(type));
            const bool required = type == NetworkType_STATIC;
            if (!check_address(ip, false, required, "ip", name) ||
                !check_address(netmask, true, required, "netmask", name) ||
                !check_address(gateway, false, required, "gateway", name))
                return last_error_code();
            {
                std::lock_guard<std::mutex> lock(device->mutex);
                NetworkSettings& settings = device->network[static_cast<std::size_t>(index)];
                settings.type = type;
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
        [&](Operation& op) {
            const char* const name = op.name();
            if (!type || !ip || !netmask || !gateway || !mtu)
                return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                            std::string(name) + ": every out-pointer (type, ip, netmask, gateway, mtu) is required");
            Expected<std::shared_ptr<VirtualDevice>> resolved = resolve_device(*this);
            if (!resolved) return fail(resolved.failure().code, std::move(resolved).failure());
            const std::shared_ptr<VirtualDevice> device = std::move(resolved).value();
            const int index = network_index(*device, part, name);
            if (index < 0) return last_error_code();
            NetworkSettings settings;
            {
                std::lock_guard<std::mutex> lock(device->mutex);
                settings = device->network[static_cast<std::size_t>(index)];
            }
            *type = settings.type;
            op.fill_text(ip, kNetworkText, settings.ip.c_str());
            op.fill_text(netmask, kNetworkText, settings.netmask.c_str());
            op.fill_text(gateway, kNetworkText, settings.gateway.c_str());
            *mtu = settings.mtu;
            return op.count_or(0);
        });
}
