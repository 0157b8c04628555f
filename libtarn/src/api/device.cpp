// Discovery (SystemListDevices, SystemFindDevice) and Tarn::Device.
//
// Scripted failures: TARNSIM_FAIL still writes the out-values the call would
// write on success (then fails), TARNSIM_FAIL_NO_OUTPUT writes none.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "devices/device_table.h"
#include "core/enum_names.h"
#include "core/last_error.h"
#include "core/operation.h"

namespace tarnsim {
namespace {

namespace Error = Tarn::ErrorCode;
using Tarn::NetworkDevice;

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

const char* on_off(bool value) { return value ? "yes" : "no"; }

std::string bit_names(unsigned bits, const EnumNames& names) {
    std::string text;
    for (const auto& name : names)
        if (bits & name.first) text += (text.empty() ? "" : ", ") + std::string(name.second);
    return text.empty() ? "none" : text;
}

std::string summary(VirtualDevice& device) {
    const DeviceModel& m = device.model;
    const bool gige = m.port_type == Tarn::PortType_GIGE;
    std::string cameras = m.support_x2 ? "left + right" : "left";
    if (m.support_extra) cameras += " + extra";
    char line[256];
    std::string text;
    auto add = [&](const char* label, const std::string& value) {
        std::snprintf(line, sizeof line, "  %-18s %s\n", label, value.c_str());
        text += line;
    };
    text += "Device " + m.serial + " (" + m.name + ")\n";
    add("port:", std::string(gige ? "GigE " : "USB ") + m.port);
    add("factory date:", m.factory_date);
    add("board model:", std::to_string(m.board_model));
    add("cameras:", cameras + ", " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                        (m.color ? " colour" : " mono"));
    add("modes:", std::string(m.support_x1 ? "X1" : "") + (m.support_x1 && m.support_x2 ? ", " : "") +
                      (m.support_x2 ? "X2" : ""));
    add("capture modes:", bit_names(m.capture_modes, capture_mode_names()));
    add("projector colours:", bit_names(m.projector_colors, projector_color_names()));
    add("working distance:",
        std::to_string(m.working_distance_near_mm) + " .. " + std::to_string(m.working_distance_far_mm) + " mm");
    add("protective cover:", on_off(m.support_protective_cover));
    add("firmware matches:", on_off(m.firmware_match));
    if (gige) {
        static const char* const kParts[] = {"light machine:", "left camera:", "right camera:", "extra camera:"};
        std::lock_guard<std::mutex> lock(device.mutex);
        for (unsigned part = 0; part < device.network.size(); ++part) {
            if (part == Tarn::NetworkDevice_ExtraCamera && !m.support_extra) continue;
            const NetworkSettings& n = device.network[part];
            std::string value = n.type == Tarn::NetworkType_STATIC ? "static " + n.ip + " / " + n.netmask + " via " + n.gateway
                                                                   : std::string("DHCP");
            add(kParts[part], value + ", MTU " + std::to_string(n.mtu));
        }
    }
    return text;
}

}  // namespace
}  // namespace tarnsim

using namespace tarnsim;
using Tarn::Device;
using Tarn::SystemListDeviceType;

const char* SystemListDeviceType::ToString(Enum type) {
    Operation op("SystemListDeviceType::ToString");
    op.arg("type", type);
    if (op.scripted_failure()) return nullptr;
    switch (type) {
        case USB: return op.text("USB");
        case GigE: return op.text("GigE");
        case All: return op.text("All");
    }
    return fail<const char*>(nullptr, Error::InvalidArgument, "unknown device list type " + std::to_string(type));
}

int Tarn::SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count,
                            SystemListDeviceType::Enum type) {
    Operation op("SystemListDevices");
    op.arg("devices", static_cast<const void*>(devices)).arg("capacity", capacity)
        .arg("count", static_cast<const void*>(count)).arg("type", type);
    const bool scripted = op.scripted_failure();
    if (scripted && !op.writes_outputs()) return last_error_code();
    const char* const prefix = "SystemListDevices: ";
    if (count) *count = 0;
    if (!count) return fail(int(Error::InvalidArgument), Error::InvalidArgument, std::string(prefix) + "count is null");
    if (!devices && capacity != 0)
        return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                    std::string(prefix) + "devices is null but capacity is " + std::to_string(capacity));
    if (type < SystemListDeviceType::USB || type > SystemListDeviceType::All)
        return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                    std::string(prefix) + "unknown device list type " + std::to_string(type));
    std::vector<Tarn::HandleValue> found;
    if (!device_handles(type, found)) return last_error_code();
    for (std::size_t i = 0; i < found.size() && i < capacity; ++i) static_cast<HandleValue&>(devices[i]) = found[i];
    *count = found.size();
    long long scripted_count;
    if (op.count_override(scripted_count)) *count = static_cast<unsigned long>(scripted_count);
    return scripted ? last_error_code() : 0;
}

Device Tarn::SystemFindDevice(const char* serialNumber) {
    Operation op("SystemFindDevice");
    op.arg("serial", serialNumber);
    Device device;
    if (op.scripted_failure()) return device;
    if (!serialNumber) return fail(device, Error::InvalidArgument, "SystemFindDevice: serial number is null");
    static_cast<HandleValue&>(device) = device_handle_by_serial(serialNumber);
    return device;
}

void Device::Destroy(Device device) {
    Operation op("Device::Destroy");
    op.arg("handle", device);
    if (op.scripted_failure()) return;
    release_device_handle(device);
}

bool Device::IsValid() const {
    Operation op("Device::IsValid");
    op.arg("handle", *this);
    if (op.scripted_failure()) return false;
    return find_device(*this) != nullptr;  // a query: "no" is not a failure
}

void Device::Print() const {
    Operation op("Device::Print");
    op.arg("handle", *this);
    if (op.scripted_failure()) return;
    std::string text;
    if (auto device = resolve_device(*this)) {
        text = summary(*device);
    } else {
        text = "Device " + std::to_string(slot) + ":" + std::to_string(generation) + ": not a valid device (" +
               last_error_message() + ")\n";
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

bool Device::GetDeviceInfo(DeviceInfo* info) {
    Operation op("Device::GetDeviceInfo");
    op.arg("handle", *this).arg("info", static_cast<const void*>(info));
    const bool scripted = op.scripted_failure();
    if (scripted && !op.writes_outputs()) return false;
    if (!info) return fail(false, Error::InvalidArgument, "Device::GetDeviceInfo: info is null");
    auto device = resolve_device(*this);
    if (!device) return false;
    DeviceInfo out = device->info();
    const DeviceModel& m = device->model;
    op.fill_text(out.name, sizeof out.name, m.name.c_str());
    op.fill_text(out.sn, sizeof out.sn, m.serial.c_str());
    op.fill_text(out.factroydate, sizeof out.factroydate, m.factory_date.c_str());
    op.fill_text(out.port, sizeof out.port, m.port.c_str());
    std::memcpy(static_cast<void*>(info), &out, sizeof out);
    return !scripted;
}

bool Device::IsFirmwareMatch() {
    Operation op("Device::IsFirmwareMatch");
    op.arg("handle", *this);
    if (op.scripted_failure()) return false;
    auto device = resolve_device(*this);
    return device && device->model.firmware_match;
}

int Device::SetNetworkConfig(NetworkDevice part, NetworkType type, const char* ip, const char* netmask,
                             const char* gateway) {
    Operation op("Device::SetNetworkConfig");
    op.arg("handle", *this).arg("part", part).arg("type", type).arg("ip", ip).arg("netmask", netmask)
        .arg("gateway", gateway);
    if (op.scripted_failure()) return last_error_code();
    const char* const name = "Device::SetNetworkConfig";
    auto device = resolve_device(*this);
    if (!device) return last_error_code();
    const int index = network_index(*device, part, name);
    if (index < 0) return last_error_code();
    if (type != NetworkType_DHCP && type != NetworkType_STATIC)
        return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                    std::string(name) + ": unknown network type " + std::to_string(type));
    const bool required = type == NetworkType_STATIC;
    if (!check_address(ip, false, required, "ip", name) || !check_address(netmask, true, required, "netmask", name) ||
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
    long long scripted_result;
    return op.count_override(scripted_result) ? static_cast<int>(scripted_result) : 0;
}

int Device::GetNetworkConfig(NetworkDevice part, NetworkType* type, char* ip, char* netmask, char* gateway,
                             int* mtu) {
    Operation op("Device::GetNetworkConfig");
    op.arg("handle", *this).arg("part", part).arg("type", static_cast<const void*>(type))
        .arg("ip", static_cast<const void*>(ip)).arg("netmask", static_cast<const void*>(netmask))
        .arg("gateway", static_cast<const void*>(gateway)).arg("mtu", static_cast<const void*>(mtu));
    const bool scripted = op.scripted_failure();
    if (scripted && !op.writes_outputs()) return last_error_code();
    const char* const name = "Device::GetNetworkConfig";
    if (!type || !ip || !netmask || !gateway || !mtu)
        return fail(int(Error::InvalidArgument), Error::InvalidArgument,
                    std::string(name) + ": every out-pointer (type, ip, netmask, gateway, mtu) is required");
    auto device = resolve_device(*this);
    if (!device) return last_error_code();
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
    if (scripted) return last_error_code();
    long long scripted_result;
    return op.count_override(scripted_result) ? static_cast<int>(scripted_result) : 0;
}
