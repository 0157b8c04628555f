// Where a capture's random artefacts come from: its device's noise stream.
// The stream is the device's own (its serial), fixed by default so the same
// configuration and program give bit-identical captures in every process;
// the device's "seed" key and the environment variable TARN_SIM_SEED (any
// text, read at each capture) give a run noise of its own. Each capture
// takes the next place in the stream, whichever camera object takes it.
#pragma once

#include <cstdint>
#include <string>

#include "devices/virtual_device.h"

namespace tarnsim::cameras {

// A hash of a text that is the same in every process and build.
std::uint64_t text_hash(const std::string& text);

// The seed of the `index`-th capture since power-up; `run_seed` is
// TARN_SIM_SEED (null or empty: none).
std::uint64_t capture_noise_seed(const DeviceModel& device, const char* run_seed, std::uint64_t index);

}  // namespace tarnsim::cameras
