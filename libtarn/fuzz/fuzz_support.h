// Shared by the fuzz targets: scratch files made from the fuzzer's bytes,
// header values taken off the front of an input, and stopping on a broken
// invariant so that libFuzzer records the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/failure.h"

namespace tarnfuzz {

// A private directory for the process, on tmpfs where there is one (the
// settings loaders sync what they write), removed at exit.
const std::string& scratch_directory();

// Writes `size` bytes to `name` in the scratch directory, replacing what was
// there, and returns the file's path.
std::string write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// Aborts with `what` and the last error's message: the library broke one of
// its own promises for this input.
[[noreturn]] void broken(const std::string& what);

// Aborts unless the last error holds a code and a message; call after a
// failure, with the last error cleared before the call.
void expect_failure_reported(const char* operation);
// The same for a Failure returned.
void expect_failure(const char* operation, const tarnsim::Failure& failure);

// Reads fixed-size values off the front of an input; past its end they read
// as 0, so every input decodes to something.
class InputBytes {
public:
    InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }
    std::uint16_t u16() { return std::uint16_t(byte() | byte() << 8); }
    const std::uint8_t* rest() const { return data_ + used_; }
    std::size_t rest_size() const { return size_ - used_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace tarnfuzz
