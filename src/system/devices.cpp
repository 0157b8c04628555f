// Device and DeviceInfo: what discovery finds, its description and the
// network settings of its network parts.
#include <array>
#include <tuple>

#include "binding/status.h"
#include "binding/text.h"
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {
namespace {

// A read-only property of a fixed 32-byte text field of DeviceInfo.
template <std::size_t N>
auto text_field(char (Tarn::DeviceInfo::*field)[N]) {
    // N is deduced from the field's array type, so copy_text_field is bounded by the field's real
    // size even if no terminating zero is present.
    return [field](const Tarn::DeviceInfo& info) { return LibraryText{copy_text_field(info.*field, N)}; };
}

// Sizes the three address buffers of GetNetworkConfig, and bounds the copy out of each.
constexpr std::size_t kAddressText = 16;  // bytes of each address text buffer

}  // namespace

// No constructor is registered, so Python cannot create a DeviceInfo directly; instances come from
// Device.GetDeviceInfo. Every property is read-only.
void register_DeviceInfo(py::module_& m) {
    using Info = Tarn::DeviceInfo;
    // The four text fields go through text_field; the remaining fields are exposed as they are
    // with def_readonly.
    py::class_<Info>(m, "DeviceInfo")
        .def_property_readonly("name", text_field(&Info::name))
        .def_property_readonly("sn", text_field(&Info::sn))
        .def_property_readonly("factroydate", text_field(&Info::factroydate))
        .def_property_readonly("port", text_field(&Info::port))
        .def_readonly("type", &Info::type)
        .def_readonly("cameraid", &Info::cameraid)
        .def_readonly("boardmodel", &Info::boardmodel)
        .def_readonly("support_x2", &Info::support_x2)
        .def_readonly("support_color", &Info::support_color)
        .def_readonly("workingdist_near_mm", &Info::workingdist_near_mm)
        .def_readonly("workingdist_far_mm", &Info::workingdist_far_mm)
        .def_readonly("support_x1", &Info::support_x1)
        .def_readonly("support_capture_mode", &Info::support_capture_mode)
        .def_readonly("support_protective_cover", &Info::support_protective_cover)
        .def_readonly("support_extra", &Info::support_extra);
}

// No constructor is registered either. Device objects come from discovery, e.g. SystemListDevices
// or SystemFindDevice.
void register_Device(py::module_& m) {
    using Tarn::Device;
    py::class_<Device>(m, "Device")
        .def_static("Destroy", &Device::Destroy, unlocked_call())
        .def("IsValid", &Device::IsValid, unlocked_call())
        .def("Print", &Device::Print, unlocked_call())
        .def("GetDeviceInfo",
             [](Device& device) {
                 // The out-value starts as a value-initialised DeviceInfo, and the lambda passes
                 // its address to the library to fill.
                 return status_tuple([&](Tarn::DeviceInfo& info) { return device.GetDeviceInfo(&info); },
                                     Tarn::DeviceInfo{});
             })
        .def("IsFirmwareMatch", &Device::IsFirmwareMatch, unlocked_call())
        .def("SetNetworkConfig",
             [](Device& device, Tarn::NetworkDevice part, Tarn::NetworkType type, const TextArg& ip,
                const TextArg& netmask, const TextArg& gateway) {
                 // The three TextArg values are already converted before this point, so only the
                 // library call runs without the lock.
                 return unlocked([&] {
                     // A status of 0 maps to True. Any other status gives False, with no
                     // exception.
                     return device.SetNetworkConfig(part, type, ip.c_str(), netmask.c_str(), gateway.c_str()) == 0;
                 });
             })
        .def("GetNetworkConfig", [](Device& device, Tarn::NetworkDevice part) {
            // The library's status is not part of the result: what it left in
            // the out-values is.
            Tarn::NetworkType type = Tarn::NetworkType_DHCP;
            // The `{}` zero-fills each buffer, so an address the library does not write still
            // reads back as a bounded, zero-filled text.
            std::array<char, kAddressText> ip{}, netmask{}, gateway{};
            // Starts at 0, so 0 is returned if the library leaves it unset.
            int value = 0;
            // The return value of GetNetworkConfig is discarded.
            unlocked([&] { device.GetNetworkConfig(part, &type, ip.data(), netmask.data(), gateway.data(), &value); });
            // The addresses are returned as bytes rather than str, copied no further than
            // kAddressText bytes each.
            return std::make_tuple(type, py::bytes(copy_text_field(ip.data(), kAddressText)),
                                   py::bytes(copy_text_field(netmask.data(), kAddressText)),
                                   py::bytes(copy_text_field(gateway.data(), kAddressText)), value);
        });
}

}  // namespace pytarn
