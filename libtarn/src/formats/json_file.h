// JSON documents on disk (the device configuration, settings files, stored
// options, recording manifests), all read by one reader with one set of
// rules, and the values the library keeps or builds of them.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "Tarn/ErrorCodes.h"
#include "core/failure.h"
#include "formats/file_io.h"

namespace tarnsim {

// A document of ours holds a few kilobytes; a larger file is not one.
constexpr std::size_t kMaxJsonFileBytes = std::size_t(1) << 20;

// Ours nest four levels deep. Deeper documents are refused, so every walk
// over a value read (a copy, a comparison, the release below) stays shallow
// instead of running off the stack.
constexpr std::size_t kMaxJsonDepth = 64;

// Reads the JSON document in the file at `path`. Refused with a Failure,
// its message `subject` followed by the reason:
// - a missing file: `missing_code` (what a missing file means to the caller);
// - anything that is not a regular file, unread (a device or pipe may never
//   end), with `inside` a file outside that folder (formats/file_io.h), and a
//   file that cannot be read: IoError;
// - a file larger than kMaxJsonFileBytes, before it is read: FormatError;
// - text that is not JSON, values nested deeper than kMaxJsonDepth, or an
//   object with a key twice (a parser would keep one of the two silently):
//   FormatError.
// std::bad_alloc leaves here when memory runs out; what was read is then
// released without allocating (release_json).
Status read_json_file(const std::string& path, const std::string& subject, int missing_code, nlohmann::json& document,
                      const InsideFolder* inside = nullptr);

// Writes `document` (indented, as people read it) through OutputFile; `what`
// names the kind of file in messages, `missing_directory_code` as there.
Status write_json_file(const std::string& path, const char* what, const nlohmann::json& document,
                       int missing_directory_code = Tarn::ErrorCode::IoError);

// Empties `value` without allocating: members first, deepest first. A
// container of nlohmann::json frees its members through a list it allocates,
// which cannot be had once memory has run out (a destructor that throws ends
// the process); an emptied one allocates nothing. The walk is as deep as the
// value, which kMaxJsonDepth bounds for what the library reads.
void release_json(nlohmann::json& value) noexcept;

// A JSON value that is released (release_json) when it goes, so dropping it
// never needs memory: every document the library reads, keeps or builds is
// held in one. It is moved, never copied (a copy cut short by running out of
// memory would be freed by nlohmann::json itself). It goes into another value
// as nlohmann::json (static_cast<nlohmann::json&&>): nlohmann::json takes any
// other container, this one too, as a list of its values.
class JsonValue : public nlohmann::json {
public:
    JsonValue() = default;
    JsonValue(nlohmann::json&& value) noexcept : nlohmann::json(std::move(value)) {}
    JsonValue(JsonValue&& other) noexcept : nlohmann::json(static_cast<nlohmann::json&&>(other)) {}
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;
    JsonValue& operator=(nlohmann::json&& value) noexcept {
        release_json(*this);
        nlohmann::json::operator=(std::move(value));
        return *this;
    }
    JsonValue& operator=(JsonValue&& other) noexcept { return *this = static_cast<nlohmann::json&&>(other); }
    ~JsonValue() { release_json(*this); }
};

}  // namespace tarnsim
