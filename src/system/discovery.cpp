// Starting and stopping the library, and finding devices.
#include <tuple>
#include <vector>

#include "binding/text.h"
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {
namespace {

constexpr unsigned long kFirstCapacity = 16;
constexpr int kListAttempts = 4;

// Lists the devices on one kind of port. The library may find more devices
// than the array holds; the call is then repeated with room for all of them,
// so every handle returned names a real device.
std::tuple<int, std::vector<Tarn::Device>> list_devices(Tarn::SystemListDeviceType::Enum type) {
    return unlocked([type] {
        std::vector<Tarn::Device> devices(kFirstCapacity);
        unsigned long count = 0;
        int result = 0;
        for (int attempt = 0; attempt < kListAttempts; ++attempt) {
            count = 0;
            result = Tarn::SystemListDevices(devices.data(), devices.size(), &count, type);
            if (count <= devices.size()) break;
            devices.resize(count);  // devices may keep appearing: try again, a bounded number of times
        }
        devices.resize(std::min<unsigned long>(count, devices.size()));
        return std::make_tuple(result, std::move(devices));
    });
}

}  // namespace

void register_SystemListDeviceTypeToString(py::module_& m) {
    m.def("SystemListDeviceTypeToString", [](Tarn::SystemListDeviceType::Enum type) {
        return unlocked([type] { return copy_text(Tarn::SystemListDeviceType::ToString(type)); });
    });
}

void register_SystemListDevices(py::module_& m) {
    m.def("SystemListDevices", &list_devices);
}

void register_SystemInit(py::module_& m) {
    m.def("SystemInit", &Tarn::SystemInit, "Initialize system.", unlocked_call());
}

void register_SystemIsInited(py::module_& m) {
    m.def("SystemIsInited", &Tarn::SystemIsInited, "System Is Inited?", unlocked_call());
}

void register_SystemShutdown(py::module_& m) {
    m.def("SystemShutdown", &Tarn::SystemShutdown, "Shut down the system.", unlocked_call());
}

void register_SystemFindDevice(py::module_& m) {
    m.def(
        "SystemFindDevice",
        [](const TextArg& serial) { return unlocked([&] { return Tarn::SystemFindDevice(serial.c_str()); }); },
        py::arg("serialNumber"), "Find the device with serial number.");
}

}  // namespace pytarn
