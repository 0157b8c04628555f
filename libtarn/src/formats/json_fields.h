// Reading the fields of a JSON document that is refused whole at its first
// fault (the device configuration, a recording's manifest): a fault is
// thrown as a Refusal, which the reader's entry point turns into the last
// error, the message naming the field.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "Tarn/ErrorCodes.h"

namespace tarnsim::json_fields {

struct Refusal {
    int code;
    std::string what;
};

[[noreturn]] inline void refuse(std::string what, int code = Tarn::ErrorCode::FormatError) {
    throw Refusal{code, std::move(what)};
}

// The first key of `object` that `keys` lacks; null when there is none.
template <std::size_t N>
const std::string* unknown_key(const nlohmann::json& object, const char* const (&keys)[N]) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : keys) known = known || it.key() == key;
        if (!known) return &it.key();
    }
    return nullptr;
}

template <std::size_t N>
std::string joined(const char* const (&names)[N]) {
    std::string text;
    for (const char* name : names) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

// Whether `value` is a JSON integer within min..max, into `out`: the one
// rule for integers of every document we read (an unsigned one beyond `max`,
// however large, is outside). Readers that report rather than refuse use it
// directly.
bool integer_within(const nlohmann::json& value, long long min, long long max, long long& out);

// `value` as an integer within min..max; else refused with `at` (the
// field's name and its separator) before "must be an integer within ...".
int integer_value(const nlohmann::json& value, const std::string& at, long long min, long long max);

// `value` as a list of exactly `n` finite numbers, into `out`; else refused
// with `at` before "must be a list of n numbers" and `note`.
void numbers(const nlohmann::json& value, double* out, std::size_t n, const std::string& at, const std::string& note = "");

}  // namespace tarnsim::json_fields
