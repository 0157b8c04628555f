// Library lifecycle, version and the last-error queries.
#include <atomic>
#include <mutex>

#include "Tarn/System.h"
#include "cameras/capture_pipeline.h"
#include "core/last_error.h"
#include "core/operation.h"
#include "devices/device_table.h"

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
    return run(OperationId::SystemInit, false, journal(), []() -> Status {
        std::lock_guard<std::mutex> lock(g_lifecycle);
        if (g_inited) return {};  // a second call keeps the running system
        TARN_TRY(load_devices());
        g_inited = true;
        return {};
    });
}

bool Tarn::SystemIsInited() {
    return run(OperationId::SystemIsInited, false, journal(), [] { return g_inited.load(); });
}

void Tarn::SystemShutdown() {
    run(OperationId::SystemShutdown, kNoResult, journal(), [] {
        std::lock_guard<std::mutex> lock(g_lifecycle);
        g_inited = false;
        unload_devices();
        // What the captures cached for the next one goes back to the system.
        cameras::release_capture_caches();
    });
}

const char* Tarn::GetVersion() {
    return run(OperationId::GetVersion, nullptr, journal(),
               [](Operation& op) { return op.text(TARN_VERSION " (simulated)"); });
}

// The queries of the last error take no scripted failure: it would replace
// what they report.
int Tarn::GetLastError() {
    return run(OperationId::GetLastError, ScriptedFailure::NotApplied, 0, journal(),
               [](Operation& op) { return op.count_or(last_error_code()); });
}

const char* Tarn::GetLastErrorMessage() {
    return run(OperationId::GetLastErrorMessage, ScriptedFailure::NotApplied, nullptr, journal(),
               [](Operation& op) { return op.text(last_error_message()); });
}
