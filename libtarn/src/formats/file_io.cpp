#include "formats/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Tarn/ErrorCodes.h"

namespace tarnsim {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

namespace {

bool lies_inside(const std::string& real, const std::string& folder) {
    if (folder == "/") return real.size() > 1;
    return real.size() > folder.size() + 1 && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/';
}

struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

// What opening a file for reading found.
enum class OpenFault { None, Missing, NotRegular, Outside, Unreadable };

// `path` opened for reading without waiting (a pipe would block the open)
// and looked at before any read: a regular file only, and with `inside` one
// whose real path lies inside that folder (opened by that path, a link put
// in its place meanwhile refused). -1, with `fault` and `detail`, otherwise.
int open_regular_file(const std::string& path, const InsideFolder* inside, OpenFault& fault, std::string& detail) {
    std::string real;
    if (inside) {
        real = real_path(path);
        if (real.empty()) {
            const int error = errno;
            detail = std::strerror(error);
            fault = error == ENOENT || error == ENOTDIR ? OpenFault::Missing : OpenFault::Unreadable;
            return -1;
        }
        if (!lies_inside(real, inside->real_folder)) {
            detail = "it leads to " + quoted(real) + ", outside " + quoted(inside->real_folder);
            fault = OpenFault::Outside;
            return -1;
        }
    }
    const int fd = inside ? ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
                          : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        detail = error == ELOOP ? "it was replaced by a symbolic link" : std::strerror(error);
        fault = error == ENOENT || error == ENOTDIR ? OpenFault::Missing : OpenFault::Unreadable;
        return -1;
    }
    struct stat info;
    fault = OpenFault::None;
    if (::fstat(fd, &info) != 0) {
        detail = std::strerror(errno);
        fault = OpenFault::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        detail = S_ISDIR(info.st_mode) ? "it is a directory" : "not a regular file";
        fault = OpenFault::NotRegular;
    }
    if (fault == OpenFault::None) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

Expected<FileHandle> open_for_reading(const std::string& path, const char* what, const InsideFolder* inside) {
    namespace E = Tarn::ErrorCode;
    if (inside) {
        OpenFault fault;
        std::string detail;
        const int fd = open_regular_file(path, inside, fault, detail);
        const std::string reason = std::string("cannot read ") + what + " " + quoted(path) + ": ";
        if (fd < 0)
            return Failure{fault == OpenFault::Missing ? E::NotFound : E::IoError,
                           reason + (fault == OpenFault::Missing ? std::string("no such file") : detail)};
        FileHandle file(::fdopen(fd, "rb"));
        if (!file) {
            const int error = errno;
            ::close(fd);
            return Failure{E::IoError, reason + std::strerror(error)};
        }
        return file;
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return Failure{E::NotFound, std::string("cannot read ") + what + " " + quoted(path) + ": no such file"};
        return Failure{E::IoError,
                       std::string("cannot read ") + what + " " + quoted(path) + ": " + std::strerror(err)};
    }
    // fopen() accepts a directory for reading; refuse it here with a clear reason.
    if (S_ISDIR(info.st_mode))
        return Failure{E::IoError, std::string("cannot read ") + what + " " + quoted(path) + ": it is a directory"};
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return Failure{E::IoError,
                       std::string("cannot open ") + what + " " + quoted(path) + ": " + std::strerror(errno)};
    return file;
}

OutputFile::OutputFile(std::string path, const char* what, int missing_directory_code)
    : path_(std::move(path)),
      what_(what),
      missing_directory_code_(missing_directory_code) {}

OutputFile::~OutputFile() {
    if (file_) discard();
}

Failure OutputFile::io_failure(const char* doing, int error) const {
    const int code = error == ENOENT ? missing_directory_code_ : int(Tarn::ErrorCode::IoError);
    return Failure{code, std::string("cannot ") + doing + " " + what_ + " " + quoted(path_) + ": " + std::strerror(error)};
}

namespace {

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `path` that no one else picks: hidden, with this process's
// id and a counter. It is short whatever the target's name (at most 27
// bytes), so every name the file system takes can be saved.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::size_t name_start = path.rfind('/') + 1;  // 0 without a slash (npos + 1)
    return path.substr(0, name_start) + ".tarn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
           ".tmp";
}

// Whether a file opened unnamed can be linked in through /proc/self/fd
// (absent in some containers); it does not change while the process runs.
bool can_link_unnamed() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

// TARN_SIM_SYNC_WRITES=1: each file (and its directory entry) reaches the
// disk before a save returns, at the cost of waiting for the disk.
bool sync_writes() {
    const char* value = std::getenv("TARN_SIM_SYNC_WRITES");
    return value && *value && std::strcmp(value, "0") != 0;
}

void sync_directory(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

Status OutputFile::open() {
    struct stat existing;
    const bool exists = ::lstat(path_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        // A device or pipe cannot be replaced: it is written into as given
        // (and a directory refuses).
        file_.reset(std::fopen(path_.c_str(), "wb"));
        if (!file_) return io_failure("create", errno);
        return {};
    }
    // A regular file or a symbolic link in the way is replaced, never
    // written through. The new file is written unnamed where the file system
    // allows (nothing is left behind if the process dies midway) and named
    // only once complete; else under a hidden temporary name.
    int fd = ::open(directory_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = fd >= 0 && can_link_unnamed();
    if (fd >= 0 && !unnamed_) ::close(fd), fd = -1;
    if (fd < 0) {
        temporary_ = temporary_name(path_);
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            temporary_.clear();
            return io_failure("create", error);
        }
    }
    // The new file keeps the permissions of the one it replaces.
    if (exists && S_ISREG(existing.st_mode)) (void)::fchmod(fd, existing.st_mode & 07777);
    file_.reset(::fdopen(fd, "wb"));
    if (!file_) {
        const int error = errno;
        ::close(fd);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
        unnamed_ = false;
        return io_failure("create", error);
    }
    return {};
}

Status OutputFile::write(const void* data, std::size_t size) {
    if (size == 0 || std::fwrite(data, 1, size, file_.get()) == size) return {};
    return io_failure("write", errno);
}

Status OutputFile::finish(Status written) {
    const bool replacing = unnamed_ || !temporary_.empty();
    const bool sync = replacing && sync_writes();
    Status ok = std::move(written);
    if (ok && std::fflush(file_.get()) != 0) ok = io_failure("write", errno);
    if (ok && sync && ::fsync(::fileno(file_.get())) != 0) ok = io_failure("write", errno);
    if (ok && unnamed_) {
        // Complete: give it a name beside the target, to rename from.
        temporary_ = temporary_name(path_);
        const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file_.get()));
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int error = errno;
            temporary_.clear();
            ok = io_failure("write", error);
        }
    }
    if (!ok) {
        discard();
        return ok;
    }
    const bool closed = std::fclose(file_.release()) == 0;
    const int error = errno;
    if (!replacing) {
        if (!closed) return io_failure("write", error);
        return {};
    }
    if (!closed || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int failure = closed ? errno : error;
        ::unlink(temporary_.c_str());
        return io_failure("write", failure);
    }
    if (sync) sync_directory(path_);
    return {};
}

// An unnamed file vanishes as it closes; a device or pipe written in place
// is never removed.
void OutputFile::discard() {
    std::fclose(file_.release());
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

SmallFileFault read_small_file(const std::string& path, std::size_t max_bytes, std::string& text,
                               std::string& detail, const InsideFolder* inside) {
    OpenFault opened;
    const int fd = open_regular_file(path, inside, opened, detail);
    switch (opened) {
        case OpenFault::None: break;
        case OpenFault::Missing: return SmallFileFault::Missing;
        case OpenFault::NotRegular: return SmallFileFault::NotRegular;
        case OpenFault::Outside: return SmallFileFault::Outside;
        case OpenFault::Unreadable: return SmallFileFault::Unreadable;
    }
    const ClosedAtEnd closing{fd};  // also when the text cannot grow (std::bad_alloc)
    struct stat info;
    SmallFileFault fault = SmallFileFault::None;
    if (::fstat(fd, &info) != 0) {
        detail = std::strerror(errno);
        fault = SmallFileFault::Unreadable;
    } else if (std::uintmax_t(info.st_size) > max_bytes) {
        detail = "it holds " + std::to_string(info.st_size) + " bytes, more than " + std::to_string(max_bytes);
        fault = SmallFileFault::TooLarge;
    } else {
        text.clear();
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                detail = std::strerror(errno);
                fault = SmallFileFault::Unreadable;
                break;
            }
            if (got == 0) break;
            text.append(buffer, std::size_t(got));
            if (text.size() > max_bytes) {  // it grew while being read
                detail = "it holds more than " + std::to_string(max_bytes) + " bytes";
                fault = SmallFileFault::TooLarge;
                break;
            }
        }
    }
    return fault;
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
