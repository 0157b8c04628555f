/*
 * Derives each capture's noise seed by mixing stable hashes of the device's serial, its seed, an
 * optional run seed and the capture index.
 */
#include "cameras/noise_seed.h"

#include "scene/sensor.h"

namespace tarnsim::cameras {

std::uint64_t text_hash(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

std::uint64_t capture_noise_seed(const DeviceModel& device, const char* run_seed, std::uint64_t index) {
    using scene::noise_detail::mix;
    std::uint64_t seed = mix(text_hash(device.serial) ^ mix(device.seed));
    // A null or empty run seed leaves the device's seed unchanged.
    if (run_seed && *run_seed) seed = mix(seed ^ text_hash(run_seed));
    return mix(seed ^ mix(index));
}

}  // namespace tarnsim::cameras
