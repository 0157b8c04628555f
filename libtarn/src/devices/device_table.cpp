// The device table: the devices loaded by SystemInit, each with at most one
// live handle, and the handle registry behind resolve_device().
#include <cstdlib>
#include <cstring>
#include <new>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "devices/device_table.h"
#include "core/last_error.h"
#include "core/registry.h"

namespace tarnsim {
namespace {

namespace Error = Tarn::ErrorCode;

const char* const kNotInitialized = "the system is not initialised: call SystemInit() first";

struct Entry {
    std::shared_ptr<VirtualDevice> device;
    Tarn::HandleValue handle;  // slot 0: none handed out since load or Destroy
};

// Lock order: the table's mutex before the registry's.
struct Table {
    std::mutex mutex;
    bool loaded = false;
    std::vector<Entry> entries;
    Registry<VirtualDevice> registry{kDevice};
};

// Never destroyed: SystemShutdown may run from another object's destructor
// at process exit, after this file's statics would be gone.
Table& table() {
    static Table* instance = new Table;
    return *instance;
}

bool same(const Tarn::HandleValue& a, const Tarn::HandleValue& b) {
    return a.slot == b.slot && a.generation == b.generation;
}

// With the table locked.
Tarn::HandleValue handle_of(Table& t, Entry& entry) {
    if (entry.handle.slot == 0) entry.handle = t.registry.add(entry.device);
    if (entry.handle.slot == 0) set_last_error(Error::Internal, "no free device handle");
    return entry.handle;
}

std::shared_ptr<VirtualDevice> make_device(const DeviceModel& model) {
    auto device = std::make_shared<VirtualDevice>();
    device->model = model;
    for (NetworkSettings& settings : device->network) settings.mtu = model.mtu;
    device->cell_from_device = model.cell_from_device;
    return device;
}

void copy_text(char (&field)[32], const std::string& text) {
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

}  // namespace

std::vector<DeviceModel> default_device_models() {
    DeviceModel usb;
    usb.serial = "TSU1280-20417";
    usb.name = "Tarn Sim M-1280";
    usb.factory_date = "2023-11-08";
    usb.port = "USB3-1";
    usb.port_type = Tarn::PortType_USB;
    usb.board_model = 3;
    usb.width = 1280;
    usb.height = 1024;
    usb.color = false;
    usb.capture_modes = Tarn::CaptureMode_Fast | Tarn::CaptureMode_Normal | Tarn::CaptureMode_Ultra |
                        Tarn::CaptureMode_Robust;
    usb.projector_colors = Tarn::ProjectorColor_Blue;
    usb.working_distance_near_mm = 300;
    usb.working_distance_far_mm = 1500;

    DeviceModel gige;
    gige.serial = "TSG1920-30952";
    gige.name = "Tarn Sim C-1920";
    gige.factory_date = "2024-03-21";
    gige.port = "192.168.10.21";
    gige.port_type = Tarn::PortType_GIGE;
    gige.board_model = 5;
    gige.width = 1920;
    gige.height = 1200;
    gige.color = true;
    gige.support_extra = true;
    gige.support_protective_cover = true;
    gige.capture_modes = Tarn::CaptureMode_Fast | Tarn::CaptureMode_Normal | Tarn::CaptureMode_Ultra |
                         Tarn::CaptureMode_Robust | Tarn::CaptureMode_AntiInterReflection | Tarn::CaptureMode_FixedLineScan;
    gige.projector_colors = Tarn::ProjectorColor_Blue | Tarn::ProjectorColor_White;
    gige.working_distance_near_mm = 500;
    gige.working_distance_far_mm = 2500;
    // 150 mm aside and 150 mm back, turned to the scene: the two default
    // devices see the same markers from two viewpoints (the wider colour
    // frame would miss the top and bottom markers from the first's place).
    gige.cell_from_device = {scene::rotation_y(scene::radians(-8.0)), {150.0, 0.0, -150.0}};
    return {usb, gige};
}

Tarn::DeviceInfo VirtualDevice::info() const {
    Tarn::DeviceInfo info;
    std::memset(&info, 0, sizeof info);  // reserved bytes and padding stay zero
    copy_text(info.name, model.name);
    copy_text(info.sn, model.serial);
    copy_text(info.factroydate, model.factory_date);
    copy_text(info.port, model.port);
    info.type = model.port_type;
    // The stereo pair; the extra camera is told by support_extra.
    info.cameraid = model.support_x2 ? Tarn::CameraID_Both : Tarn::CameraID_Left;
    info.boardmodel = model.board_model;
    info.support_x2 = model.support_x2;
    info.support_color = static_cast<Tarn::ProjectorColor>(model.projector_colors);
    info.workingdist_near_mm = model.working_distance_near_mm;
    info.workingdist_far_mm = model.working_distance_far_mm;
    info.support_capture_mode = static_cast<Tarn::CaptureMode>(model.capture_modes);
    info.support_x1 = model.support_x1;
    info.support_protective_cover = model.support_protective_cover;
    info.support_extra = model.support_extra;
    return info;
}

std::shared_ptr<VirtualDevice> find_device(const Tarn::HandleValue& handle) { return table().registry.find(handle); }

std::shared_ptr<VirtualDevice> resolve_device(const Tarn::HandleValue& handle) {
    Table& t = table();
    if (auto device = t.registry.find(handle)) return device;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return fail<std::shared_ptr<VirtualDevice>>(nullptr, Error::NotInitialized, kNotInitialized);
    return fail<std::shared_ptr<VirtualDevice>>(
        nullptr, Error::InvalidHandle, "the device handle names no live device (destroyed, never made, or of another kind)");
}

bool load_devices() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.loaded) return true;  // a running system keeps its devices and handles
    try {
        std::vector<DeviceModel> models;
        const char* path = std::getenv("TARN_SIM_DEVICES");
        if (path && *path) {
            if (!read_device_config(path, models)) return false;
        } else {
            models = default_device_models();
        }
        std::vector<Entry> entries;
        entries.reserve(models.size());
        for (const DeviceModel& model : models) entries.push_back(Entry{make_device(model), {}});
        t.entries = std::move(entries);
    } catch (const std::bad_alloc&) {
        return fail(false, Error::OutOfMemory, "no memory for the simulated devices");
    }
    t.loaded = true;
    return true;
}

void unload_devices() {
    Table& t = table();
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<VirtualDevice>> released;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.loaded = false;
        entries.swap(t.entries);
        released = t.registry.clear();
    }
    // Devices still used by a call in progress live on until it returns.
}

bool device_handles(unsigned kinds, std::vector<Tarn::HandleValue>& handles) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return fail(false, Error::NotInitialized, kNotInitialized);
    handles.clear();
    for (Entry& entry : t.entries) {
        const bool usb = entry.device->model.port_type == Tarn::PortType_USB;
        if (!(kinds & (usb ? Tarn::SystemListDeviceType::USB : Tarn::SystemListDeviceType::GigE))) continue;
        const Tarn::HandleValue handle = handle_of(t, entry);
        if (handle.slot == 0) return false;
        handles.push_back(handle);
    }
    return true;
}

Tarn::HandleValue device_handle_by_serial(const std::string& serial) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return fail(Tarn::HandleValue{}, Error::NotInitialized, kNotInitialized);
    for (Entry& entry : t.entries)
        if (entry.device->model.serial == serial) return handle_of(t, entry);
    return fail(Tarn::HandleValue{}, Error::NotFound, "no device with serial number \"" + serial + "\"");
}

bool release_device_handle(const Tarn::HandleValue& handle) {
    Table& t = table();
    std::shared_ptr<VirtualDevice> released;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return fail(false, Error::NotInitialized, kNotInitialized);
    released = t.registry.remove(handle);
    if (!released)
        return fail(false, Error::InvalidHandle,
                    "the device handle names no live device (destroyed, never made, or of another kind)");
    for (Entry& entry : t.entries)
        if (same(entry.handle, handle)) entry.handle = {};
    return true;
}

bool parse_ipv4(const char* text, std::uint32_t& address) {
    if (!text) return false;  // the rules below allow 15 characters at most
    std::uint32_t result = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // leading zero
        unsigned value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (++digits > 3) return false;
            value = value * 10 + unsigned(*p - '0');
        }
        if (value > 255) return false;
        result = (result << 8) | value;
    }
    if (*p != '\0') return false;
    address = result;
    return true;
}

bool is_netmask(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t host = ~mask;
    return (host & (host + 1)) == 0;  // the host part is 0...01...1
}

}  // namespace tarnsim

std::shared_ptr<tarnsim::VirtualDevice> tarnsim::loaded_device(const char* serial) {
    if (!serial) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (Entry& entry : t.entries)
        if (entry.device->model.serial == serial) return entry.device;
    return nullptr;
}

extern "C" {

int tarnsim_set_device_pose(const char* serial, const double* cell_from_device) {
    auto device = tarnsim::loaded_device(serial);
    tarnsim::scene::Pose pose;
    if (!device || !cell_from_device || !tarnsim::scene::pose_from_matrix(cell_from_device, pose)) return -1;
    std::lock_guard<std::mutex> lock(device->mutex);
    device->cell_from_device = pose;
    return 0;
}

int tarnsim_get_device_pose(const char* serial, double* cell_from_device) {
    auto device = tarnsim::loaded_device(serial);
    if (!device || !cell_from_device) return -1;
    std::lock_guard<std::mutex> lock(device->mutex);
    tarnsim::scene::matrix_from_pose(device->cell_from_device, cell_from_device);
    return 0;
}

}  // extern "C"
