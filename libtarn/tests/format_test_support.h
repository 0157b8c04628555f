// Shared by the file-format tests: a scratch directory, raw file contents,
// and checking how a call failed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace formats_test
