// JSON documents on disk (the device configuration, settings files, stored
// options), all read by one reader with one set of rules.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "Tarn/ErrorCodes.h"
#include "formats/file_io.h"

namespace tarnsim {

// A document of ours holds a few kilobytes; a larger file is not one.
constexpr std::size_t kMaxJsonFileBytes = std::size_t(1) << 20;

// Reads the JSON document in the file at `path`. Refused, with the last
// error set to `subject` followed by the reason:
// - a missing file: `missing_code` (what a missing file means to the caller);
// - anything that is not a regular file, unread (a device or pipe may never
//   end), and a file that cannot be read: IoError;
// - a file larger than kMaxJsonFileBytes, before it is read: FormatError;
// - text that is not JSON, or an object with a key twice (a parser would keep
//   one of the two silently): FormatError.
// With `inside`, the file must lie in that folder (formats/file_io.h):
// IoError otherwise.
bool read_json_file(const std::string& path, const std::string& subject, int missing_code, nlohmann::json& document,
                    const InsideFolder* inside = nullptr);

// Writes `document` (indented, as people read it) through OutputFile; `what`
// names the kind of file in messages, `missing_directory_code` as there.
bool write_json_file(const std::string& path, const char* what, const nlohmann::json& document,
                     int missing_directory_code = Tarn::ErrorCode::IoError);

}  // namespace tarnsim
