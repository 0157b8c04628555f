// The library's one way to open, read and write files, for every format
// reader and writer and for the JSON documents; failures are returned as a
// Failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Tarn/ErrorCodes.h"
#include "core/failure.h"

namespace tarnsim {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A folder that files read must lie in (the files a recording names): such
// a file is opened only as a regular file whose real path, every symbolic
// link followed, lies inside the folder's real path. A link leading
// elsewhere, or a pipe or device swapped in, is refused unread rather than
// read or waited on.
struct InsideFolder {
    std::string real_folder;  // real_path() of the folder
};

// The real path of `path` (absolute, every link followed, no "." or ".."),
// or empty with errno set.
std::string real_path(const std::string& path);

// The file opened for reading, else a Failure: NotFound when nothing is at
// `path`, IoError for a directory or an unreadable file, and with `inside`,
// IoError for anything but a regular file inside that folder. `what` names the kind of
// file in messages ("PNG image"). Without `inside` a path is opened as given:
// a caller's own path may name a pipe or device on purpose.
Expected<FileHandle> open_for_reading(const std::string& path, const char* what, const InsideFolder* inside = nullptr);

// The one way the library writes a file, whatever its format:
//
//     OutputFile out(path, "PLY file");
//     TARN_TRY(out.open());
//     return out.finish(out.write(header.data(), header.size()));
//
// A new file, or one replacing a regular file or a symbolic link, is written
// beside `path` (unnamed while it is written, where the file system allows)
// and renamed over `path` by finish(): readers see the old file or the new
// one, never a torn one; a failed or killed save leaves the old file as it
// was; a link is replaced, never written through; concurrent saves leave
// one complete file. A device or pipe at `path` is written into as given,
// and never removed. Files are flushed to the kernel, which survives the
// process; TARN_SIM_SYNC_WRITES=1 also waits for the disk. Failures are
// IoError, or `missing_directory_code` when the directory does not exist.
class OutputFile {
public:
    OutputFile(std::string path, const char* what, int missing_directory_code = Tarn::ErrorCode::IoError);
    ~OutputFile();  // abandons a file that was not finished, as a failed one
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    Status open();
    // Writes all of `size` bytes, else fails with IoError.
    Status write(const void* data, std::size_t size);
    // Completes the file when `written` succeeded, else (or when completing
    // fails) removes what was written. Succeeds when the file is in place;
    // else the failure of `written`, or of completing the file.
    Status finish(Status written);

private:
    Failure io_failure(const char* doing, int error) const;
    void discard();

    std::string path_;
    const char* what_;
    int missing_directory_code_;
    bool unnamed_ = false;   // written without a name, linked in at finish()
    std::string temporary_;  // the name it is renamed from; empty and not unnamed_: written in place
    FileHandle file_;
};

// The whole of a small regular file, for the readers of documents (JSON):
// nothing that is not a regular file is read (a device or pipe could be
// endless), nor one larger than `max_bytes`, nor with `inside` one that lies
// outside that folder.
enum class SmallFileFault { None, Missing, NotRegular, Outside, TooLarge, Unreadable };
SmallFileFault read_small_file(const std::string& path, std::size_t max_bytes, std::string& text,
                               std::string& detail, const InsideFolder* inside = nullptr);

// Bytes left from the current position to the end, or -1 when unknown.
std::int64_t bytes_remaining(std::FILE* file);

// False when the file is known to end fewer than `bytes` after the current
// position: readers check this before allocating what a header declares.
bool may_hold(std::FILE* file, std::uint64_t bytes);

// `path` quoted for messages.
std::string quoted(const std::string& path);

}  // namespace tarnsim
