// Library lifecycle, version and the last-error queries.
#include <atomic>

#include "Tarn/System.h"
#include "last_error.h"
#include "operation.h"

#ifndef TARN_VERSION
#error "TARN_VERSION must be defined by the build"
#endif

namespace tarnsim {
namespace {
// The flag is shared by the three lifecycle calls and is atomic, so calls from different threads
// read and write it without a data race.
std::atomic<bool> g_inited{false};
}  // namespace
}  // namespace tarnsim

using namespace tarnsim;

bool Tarn::SystemInit() {
    Operation op("SystemInit");
    // When the scripted check fires, the call reports failure before the flag is touched.
    if (op.scripted_failure()) return false;
    g_inited = true;  // a second call keeps the running system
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
    g_inited = false;
}

const char* Tarn::GetVersion() {
    Operation op("GetVersion");
    if (op.scripted_failure()) return nullptr;
    // The build must define TARN_VERSION as a string literal, because it is joined with "
    // (simulated)" at compile time.
    return op.text(TARN_VERSION " (simulated)");
}

int Tarn::GetLastError() {
    Operation op("GetLastError");
    long long code;
    // When count_override yields a value, that value is returned instead of the recorded
    // last-error code.
    if (op.count_override(code)) return static_cast<int>(code);
    return last_error_code();
}

const char* Tarn::GetLastErrorMessage() {
    Operation op("GetLastErrorMessage");
    // This query has no scripted-failure check, so it always reaches the recorded message.
    return op.text(last_error_message());
}
