// Opening, finishing and describing files for the format readers and
// writers, with failures reported through the last error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tarnsim {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Null with the last error set: NotFound when nothing is at `path`, IoError
// for a directory or an unreadable file. `what` names the kind of file in
// messages ("PNG image").
FileHandle open_for_reading(const std::string& path, const char* what);

// Null with IoError set when the file cannot be created.
FileHandle open_for_writing(const std::string& path, const char* what);

// Flushes and closes a written file. On failure (or when `ok` is already
// false) the partial file (or the link to what was written) is removed, but
// never a device or pipe named by `path`; a failure of its own sets IoError.
bool finish_writing(FileHandle& file, const std::string& path, bool ok, const char* what);

// Writes all of `size` bytes; false with IoError set otherwise.
bool write_all(std::FILE* file, const void* data, std::size_t size, const std::string& path,
               const char* what);

// Bytes left from the current position to the end, or -1 when unknown.
std::int64_t bytes_remaining(std::FILE* file);

// False when the file is known to end fewer than `bytes` after the current
// position: readers check this before allocating what a header declares.
bool may_hold(std::FILE* file, std::uint64_t bytes);

// `path` quoted for messages.
std::string quoted(const std::string& path);

}  // namespace tarnsim
