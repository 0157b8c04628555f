// Library lifecycle, version and the last-error queries.
#include <atomic>
#include <mutex>

#include "Tarn/System.h"
#include "devices/virtual_device.h"
#include "core/last_error.h"
#include "core/operation.h"

#ifndef TARN_VERSION
#error "TARN_VERSION must be defined by the build"
#endif

namespace tarnsim {
namespace {
std::atomic<bool> g_inited{false};
// Init and shutdown run one at a time, so the flag and the loaded devices agree.
std::mutex g_lifecycle;
}  // namespace
}  // namespace tarnsim

using namespace tarnsim;

bool Tarn::SystemInit() {
    Operation op("SystemInit");
    if (op.scripted_failure()) return false;
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_inited) return true;  // a second call keeps the running system
    if (!load_devices()) return false;
    g_inited = true;
    return true;
}

bool Tarn::SystemIsInited() {
    Operation op("SystemIsInited");
    if (op.scripted_failure()) return false;
    return g_inited;
}

void Tarn::SystemShutdown() {
    Operation op("SystemShutdown");
    if (op.scripted_failure()) return;
    std::lock_guard<std::mutex> lock(g_lifecycle);
    g_inited = false;
    unload_devices();
}

const char* Tarn::GetVersion() {
    Operation op("GetVersion");
    if (op.scripted_failure()) return nullptr;
    return op.text(TARN_VERSION " (simulated)");
}

int Tarn::GetLastError() {
    Operation op("GetLastError");
    long long code;
    if (op.count_override(code)) return static_cast<int>(code);
    return last_error_code();
}

const char* Tarn::GetLastErrorMessage() {
    Operation op("GetLastErrorMessage");
    return op.text(last_error_message());
}
