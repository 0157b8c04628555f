/*
 * Gives the fuzz targets a shared place to work: a private scratch directory made on first use and
 * removed at process exit, files written into it from the fuzzer's bytes, and checks that abort
 * the process so libFuzzer records the input. Making the directory or writing a file aborts on any
 * failure, since no target can go on without its files. Every abort goes through broken, which
 * prints the library's last error code and message beside the reason.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/last_error.h"

namespace tarnfuzz {
namespace {

std::string make_scratch_directory() {
    // /dev/shm is used only when the process can write there; otherwise the directory goes under
    // /tmp.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tarn-fuzz-XXXXXX";
    // mkdtemp overwrites the six X characters in the buffer, so on success pattern already holds
    // the path of the directory it made.
    if (!::mkdtemp(pattern.data())) {
        std::perror("tarn fuzz: mkdtemp");
        std::abort();
    }
    return pattern;
}

void remove_scratch_directory() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal at exit from throwing; the failure is
    // ignored.
    std::filesystem::remove_all(scratch_directory(), ignored);
}

}  // namespace

const std::string& scratch_directory() {
    // Never destroyed: the exit handler that removes the directory runs after
    // the destructors of statics made before it was registered.
    static const std::string* const path = [] {
        const std::string* made = new std::string(make_scratch_directory());
        std::atexit(remove_scratch_directory);
        return made;
    }();
    return *path;
}

std::string write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch_directory() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // An empty input skips fwrite but still creates or truncates the file; fclose is checked too,
    // because buffered write errors can surface only when the file is flushed.
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(("tarn fuzz: cannot write " + path).c_str());
        std::abort();
    }
    return path;
}

void expect_failure_reported(const char* operation) {
    // A code with an empty message counts as unreported, as does a message with code 0.
    if (tarnsim::last_error_code() == 0 || !*tarnsim::last_error_message())
        broken(std::string(operation) + " failed without setting the last error");
}

void expect_failure(const char* operation, const tarnsim::Failure& failure) {
    if (failure.code == 0 || failure.message.empty()) broken(std::string(operation) + " failed without a code or a reason");
}

void broken(const std::string& what) {
    // The last error is printed even when the broken promise has nothing to do with it, so it may
    // be stale or empty.
    std::fprintf(stderr, "tarn fuzz: %s (last error %d: %s)\n", what.c_str(), tarnsim::last_error_code(),
                 tarnsim::last_error_message());
    std::abort();
}

}  // namespace tarnfuzz
