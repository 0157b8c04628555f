/*
 * Keeps the process-wide list of simulated devices and hands out registry handles for them.
 * load_devices fills the list once, from the configuration file or the defaults. device_handles
 * and device_handle_by_serial give an entry a handle when it is first asked for, and the same
 * handle after that until release_device_handle drops it. Lookups by handle go straight to the
 * registry. unload_devices empties the list and the registry together, so every handle stops
 * resolving.
 */
#include "devices/device_table.h"

#include <cstdlib>
#include <new>

#include "Tarn/ErrorCodes.h"
#include "core/registry.h"
#include "devices/default_devices.h"
#include "devices/device_config.h"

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
Expected<Tarn::HandleValue> handle_of(Table& t, Entry& entry) {
    // Slot 0 means no handle yet, so the first request adds the device to the registry and
    // remembers the handle. A slot still 0 after add means the registry had none to give.
    if (entry.handle.slot == 0) entry.handle = t.registry.add(entry.device);
    if (entry.handle.slot == 0) return Failure{Error::Internal, "no free device handle"};
    return entry.handle;
}

std::shared_ptr<VirtualDevice> make_device(const DeviceModel& model) {
    auto device = std::make_shared<VirtualDevice>();
    device->model = model;
    // Every network part starts with the model's MTU; the other network fields keep their
    // defaults.
    for (NetworkSettings& settings : device->network) settings.mtu = model.mtu;
    device->cell_from_device = model.cell_from_device;
    // Without a scene file a device has a cell of its own.
    if (!device->model.cell) device->model.cell = std::make_shared<SceneCell>();
    device->warm_up = WarmUpClock(model.warm_up_seconds);
    return device;
}

}  // namespace

std::shared_ptr<VirtualDevice> find_device(const Tarn::HandleValue& handle) { return table().registry.find(handle); }

Expected<std::shared_ptr<VirtualDevice>> resolve_device(const Tarn::HandleValue& handle) {
    Table& t = table();
    // A live handle resolves without the table's mutex. The lock is taken only on a miss, to tell
    // NotInitialized from InvalidHandle.
    if (auto device = t.registry.find(handle)) return device;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return Failure{Error::NotInitialized, kNotInitialized};
    return Failure{Error::InvalidHandle, "the device handle names no live device (destroyed, never made, or of another kind)"};
}

Status load_devices() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.loaded) return {};  // a running system keeps its devices and handles
    try {
        std::vector<DeviceModel> models;
        const char* path = std::getenv("TARN_SIM_DEVICES");
        // An empty variable counts as unset and gives the default devices.
        if (path && *path) {
            TARN_TRY(read_device_config(path, models));
        } else {
            models = default_device_models();
        }
        // The list is built in a local and moved in at the end, so a failed allocation partway
        // leaves the table as it was and `loaded` false.
        std::vector<Entry> entries;
        entries.reserve(models.size());
        for (const DeviceModel& model : models) entries.push_back(Entry{make_device(model), {}});
        t.entries = std::move(entries);
    } catch (const std::bad_alloc&) {
        return Failure{Error::OutOfMemory, "no memory for the simulated devices"};
    }
    t.loaded = true;
    return {};
}

void unload_devices() {
    Table& t = table();
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<VirtualDevice>> released;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.loaded = false;
        // Entries and registry contents move into locals, so the last references to the devices
        // drop when the function returns, after the mutex is released.
        entries.swap(t.entries);
        released = t.registry.clear();
    }
    // Devices still used by a call in progress live on until it returns.
}

Expected<std::vector<Tarn::HandleValue>> device_handles(unsigned kinds) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return Failure{Error::NotInitialized, kNotInitialized};
    std::vector<Tarn::HandleValue> handles;
    for (Entry& entry : t.entries) {
        const bool usb = entry.device->model.port_type == Tarn::PortType_USB;
        // A USB device needs the USB bit in `kinds`, and any other port type needs the GigE bit,
        // so kinds 0 gives an empty list.
        if (!(kinds & (usb ? Tarn::SystemListDeviceType::USB : Tarn::SystemListDeviceType::GigE))) continue;
        // A handle failure aborts the whole list; entries that already got handles keep them.
        TARN_ASSIGN_OR_RETURN(const Tarn::HandleValue handle, handle_of(t, entry));
        handles.push_back(handle);
    }
    return handles;
}

Expected<Tarn::HandleValue> device_handle_by_serial(const std::string& serial) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return Failure{Error::NotInitialized, kNotInitialized};
    for (Entry& entry : t.entries)
        if (entry.device->model.serial == serial) return handle_of(t, entry);
    return Failure{Error::NotFound, "no device with serial number \"" + serial + "\""};
}

Status release_device_handle(const Tarn::HandleValue& handle) {
    Table& t = table();
    // Declared before the lock, so the removed device is released after the mutex is unlocked.
    std::shared_ptr<VirtualDevice> released;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.loaded) return Failure{Error::NotInitialized, kNotInitialized};
    released = t.registry.remove(handle);
    if (!released)
        return Failure{Error::InvalidHandle,
                       "the device handle names no live device (destroyed, never made, or of another kind)"};
    // The entry forgets its handle, so the next listing adds the device again under a new one.
    for (Entry& entry : t.entries)
        if (same(entry.handle, handle)) entry.handle = {};
    return {};
}

std::shared_ptr<VirtualDevice> loaded_device(const char* serial) {
    // There is no loaded check: after unload_devices the list is empty and every serial gives
    // null. A device found here may have no handle.
    if (!serial) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (Entry& entry : t.entries)
        if (entry.device->model.serial == serial) return entry.device;
    return nullptr;
}

}  // namespace tarnsim
