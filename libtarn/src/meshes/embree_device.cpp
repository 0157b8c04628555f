#include "meshes/embree_device.h"

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace tarnsim::meshes {
namespace {

std::atomic<long long> held_bytes{0};

// The tracer reports what it allocates (positive) and frees (negative).
bool count_bytes(void*, ssize_t bytes, bool) {
    held_bytes += bytes;
    return true;  // never refuses an allocation
}

}  // namespace

long long embree_bytes() { return held_bytes.load(); }

RTCDevice embree_device() {
    static std::once_flag made;
    static RTCDevice device = nullptr;
    std::call_once(made, [] {
        // One build thread, the caller's; no affinity set on anything.
        device = rtcNewDevice("threads=1,set_affinity=0,start_threads=0,verbose=0");
        if (device) rtcSetDeviceMemoryMonitorFunction(device, count_bytes, nullptr);
    });
    if (!device) {
        if (rtcGetDeviceError(nullptr) == RTC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
        throw std::runtime_error("the ray tracer could not start on this processor");
    }
    return device;
}

void throw_on_embree_error(const char* doing) {
    const RTCError error = rtcGetDeviceError(embree_device());
    if (error == RTC_ERROR_NONE) return;
    if (error == RTC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    throw std::runtime_error(std::string("the ray tracer failed ") + doing + " (error " + std::to_string(int(error)) + ")");
}

}  // namespace tarnsim::meshes
