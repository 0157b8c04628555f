/*
 * Renders one virtual device as readable text: a heading with its serial and name, then one
 * indented line per property, the label left-aligned in 18 columns and followed by its value. Bit
 * sets become comma-separated names. For a GigE device, each network part's settings are read
 * under the device's mutex.
 */
#include "devices/device_summary.h"

#include <cstdio>

#include "core/enum_names.h"

namespace tarnsim {
namespace {

const char* on_off(bool value) { return value ? "yes" : "no"; }

// Names come in the order of `names`, and an entry is listed when any of its bits is set in
// `bits`; with no match the value is "none" rather than empty.
std::string bit_names(unsigned bits, const EnumNames& names) {
    std::string text;
    for (const auto& name : names)
        if (bits & name.first) text += (text.empty() ? "" : ", ") + std::string(name.second);
    return text.empty() ? "none" : text;
}

}  // namespace

std::string device_summary(VirtualDevice& device) {
    const DeviceModel& m = device.model;
    const bool gige = m.port_type == Tarn::PortType_GIGE;
    std::string cameras = m.support_x2 ? "left + right" : "left";
    if (m.support_extra) cameras += " + extra";
    char line[256];
    std::string text;
    auto add = [&](const char* label, const std::string& value) {
        // snprintf cuts a line longer than 255 characters instead of writing past `line`.
        std::snprintf(line, sizeof line, "  %-18s %s\n", label, value.c_str());
        text += line;
    };
    text += "Device " + m.serial + " (" + m.name + ")\n";
    add("port:", std::string(gige ? "GigE " : "USB ") + m.port);
    add("factory date:", m.factory_date);
    add("board model:", std::to_string(m.board_model));
    add("cameras:", cameras + ", " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                        (m.color ? " colour" : " mono"));
    // Gives "X1", "X2", "X1, X2", or an empty value when the model supports neither.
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
        // The network settings are read only while the device's mutex is held, and only for a GigE
        // device.
        std::lock_guard<std::mutex> lock(device.mutex);
        for (unsigned part = 0; part < device.network.size(); ++part) {
            // The extra camera's part is skipped when the model has no extra camera; every other
            // part is listed.
            if (part == Tarn::NetworkDevice_ExtraCamera && !m.support_extra) continue;
            const NetworkSettings& n = device.network[part];
            std::string value = n.type == Tarn::NetworkType_STATIC ? "static " + n.ip + " / " + n.netmask + " via " + n.gateway
                                                                   : std::string("DHCP");
            add(kParts[part], value + ", MTU " + std::to_string(n.mtu));
        }
    }
    return text;
}

}  // namespace tarnsim
