#include "meshes/embree_device.h"

#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace tarnsim::meshes {

RTCDevice embree_device() {
    static std::once_flag made;
    static RTCDevice device = nullptr;
    std::call_once(made, [] {
        // One build thread, the caller's; no affinity set on anything.
        device = rtcNewDevice("threads=1,set_affinity=0,start_threads=0,verbose=0");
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
