// Shared by the file-format tests: a scratch directory, raw file contents,
// and checking how a call failed.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "core/failure.h"
#include "core/last_error.h"

namespace formats_test {

using Bytes = std::vector<unsigned char>;

// A fresh directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-formats-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_file(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// While it lives, writes past `bytes` into any file fail (EFBIG), as on a
// disk that fills up midway.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previous_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_signal_)(int);
};

// A character device like /dev/full at `path` (every write fails: no space);
// false where device nodes cannot be made.
inline bool make_full_device(const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
}

inline bool is_character_device(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

inline std::size_t entries_in(const std::string& directory) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) (void)entry, ++count;
    return count;
}

// `ok` must be false with the last error `code` and a message naming `path`'s
// file.
inline ::testing::AssertionResult failed_with(bool ok, int code, const std::string& path) {
    if (ok) return ::testing::AssertionFailure() << "the call succeeded";
    const std::string message = tarnsim::last_error_message();
    if (tarnsim::last_error_code() != code)
        return ::testing::AssertionFailure() << "error code " << tarnsim::last_error_code() << " (\"" << message
                                             << "\"), expected " << code;
    const std::string name = std::filesystem::path(path).filename().string();
    if (message.find(name) == std::string::npos)
        return ::testing::AssertionFailure() << "message \"" << message << "\" does not name " << name;
    return ::testing::AssertionSuccess();
}

// `result`, a Status or an Expected, must have succeeded; else its message.
template <class Result>
::testing::AssertionResult succeeded(const Result& result) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed with " << result.failure().code << ": " << result.failure().message;
}

// `failure` must have `code` and a message naming `path`'s file.
inline ::testing::AssertionResult failed_with(const tarnsim::Failure& failure, int code, const std::string& path) {
    if (failure.code != code)
        return ::testing::AssertionFailure() << "error code " << failure.code << " (\"" << failure.message
                                             << "\"), expected " << code;
    const std::string name = std::filesystem::path(path).filename().string();
    if (failure.message.find(name) == std::string::npos)
        return ::testing::AssertionFailure() << "message \"" << failure.message << "\" does not name " << name;
    return ::testing::AssertionSuccess();
}

// The same for what a call returned, a Status or an Expected: it must have failed so.
template <class Result, class = decltype(std::declval<const Result&>().failure())>
::testing::AssertionResult failed_with(const Result& result, int code, const std::string& path) {
    if (result) return ::testing::AssertionFailure() << "the call succeeded";
    return failed_with(result.failure(), code, path);
}

// Saving with `write(path)` ("full<extension>", "kept<extension>" in `dir`):
// into a device that refuses every write fails and leaves the device; a
// save that fails midway keeps the file that was there and leaves nothing
// beside it.
template <class Write>
void expect_failed_writes_keep_what_was_there(const TempDir& dir, const std::string& extension, Write write) {
    const std::string full = dir.file("full" + extension);
    if (make_full_device(full)) {
        EXPECT_TRUE(failed_with(write(full), Tarn::ErrorCode::IoError, full));
        EXPECT_TRUE(is_character_device(full)) << "a device given is never removed";
        std::filesystem::remove(full);
    }
    const std::string kept = dir.file("kept" + extension);
    ASSERT_TRUE(write(kept));
    const Bytes before = read_file(kept);
    const std::size_t entries = entries_in(dir.file(""));
    {
        const FileSizeLimit limit(before.size() / 2);
        EXPECT_TRUE(failed_with(write(kept), Tarn::ErrorCode::IoError, kept));
    }
    EXPECT_EQ(read_file(kept), before);
    EXPECT_EQ(entries_in(dir.file("")), entries);
    std::filesystem::remove(kept);
}

}  // namespace formats_test
