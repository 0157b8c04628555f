#include "formats/file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Tarn/ErrorCodes.h"
#include "core/last_error.h"

namespace tarnsim {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

FileHandle open_for_reading(const std::string& path, const char* what) {
    namespace E = Tarn::ErrorCode;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return fail(FileHandle(), E::NotFound, std::string("cannot read ") + what + " " + quoted(path) + ": no such file");
        return fail(FileHandle(), E::IoError,
                    std::string("cannot read ") + what + " " + quoted(path) + ": " + std::strerror(err));
    }
    // fopen() accepts a directory for reading; refuse it here with a clear reason.
    if (S_ISDIR(info.st_mode))
        return fail(FileHandle(), E::IoError, std::string("cannot read ") + what + " " + quoted(path) + ": it is a directory");
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(FileHandle(), E::IoError,
                    std::string("cannot open ") + what + " " + quoted(path) + ": " + std::strerror(errno));
    return file;
}

FileHandle open_for_writing(const std::string& path, const char* what) {
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return fail(FileHandle(), Tarn::ErrorCode::IoError,
                    std::string("cannot create ") + what + " " + quoted(path) + ": " + std::strerror(errno));
    return file;
}

bool finish_writing(FileHandle& file, const std::string& path, bool ok, const char* what) {
    if (ok && std::fflush(file.get()) != 0) {
        ok = fail(false, Tarn::ErrorCode::IoError,
                  std::string("cannot write ") + what + " " + quoted(path) + ": " + std::strerror(errno));
    }
    const int closed = std::fclose(file.release());
    if (ok && closed != 0) {
        ok = fail(false, Tarn::ErrorCode::IoError,
                  std::string("cannot write ") + what + " " + quoted(path) + ": " + std::strerror(errno));
    }
    // A half-written file would later read as corrupt; leave nothing behind.
    // The path itself may name a device or a pipe, which must outlive a
    // failed write; unlinking a symbolic link leaves what it points to.
    struct stat info;
    if (!ok && ::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        std::remove(path.c_str());
    return ok;
}

bool write_all(std::FILE* file, const void* data, std::size_t size, const std::string& path,
               const char* what) {
    if (size == 0 || std::fwrite(data, 1, size, file) == size) return true;
    return fail(false, Tarn::ErrorCode::IoError,
                std::string("cannot write ") + what + " " + quoted(path) + ": " + std::strerror(errno));
}

std::int64_t bytes_remaining(std::FILE* file) {
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const off_t position = ::ftello(file);
    if (position < 0) return -1;
    // A seek may go past the end; nothing is left there.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(info.st_size) - position);
}

bool may_hold(std::FILE* file, std::uint64_t bytes) {
    const std::int64_t remaining = bytes_remaining(file);
    return remaining < 0 || std::uint64_t(remaining) >= bytes;
}

}  // namespace tarnsim
