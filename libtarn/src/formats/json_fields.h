// Reading the typed fields of a JSON document, one rule for every document
// we read (the device configuration, scene files, a recording's manifest,
// settings files and stored options). A fault is a Failure (core/failure.h),
// FormatError by default, its message naming the field; the document's
// reader adds the file with within().
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarn/ErrorCodes.h"
#include "core/enum_names.h"
#include "core/failure.h"

namespace tarnsim::json_fields {

inline Failure refusal(std::string what, int code = Tarn::ErrorCode::FormatError) { return Failure{code, std::move(what)}; }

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
// rule for integers of every document we read. An integer beyond 64 bits is
// read as a real, so it is no integer; an unsigned one beyond `max`, however
// large, is outside (never wrapped into range).
bool integer_within(const nlohmann::json& value, long long min, long long max, long long& out);

// `value` as an integer within min..max; else refused with `at` (the
// field's name and its separator) before "must be an integer within ...".
Expected<int> integer_value(const nlohmann::json& value, const std::string& at, long long min, long long max);

// `value` as a list of exactly `n` finite numbers, into `out`; else refused
// with `at` before "must be a list of n numbers" and `note`.
Status numbers(const nlohmann::json& value, double* out, std::size_t n, const std::string& at, const std::string& note = "");

// Reads one JSON object into the fields of a table that is a visit (as
// cameras/capture_option_fields.h: fields(reader, options)). It stops at
// the first fault, kept with the field's dotted path ("field
// capture_options.roi.x ..."), and leaves a field unchanged unless its
// whole value is good; finish() also refuses the keys no field took.
class FieldReader {
public:
    // `prefix` is the dotted path of the object ("capture_options.").
    FieldReader(const nlohmann::json& object, std::string prefix) : in_(object), prefix_(std::move(prefix)) {}

    void boolean(const char* key, bool& value);
    template <class T>
    void integer(const char* key, T& value, long long lo, long long hi) {
        const nlohmann::json* j = take(key);
        long long read;
        if (j && integer_item(key, *j, lo, hi, read)) value = T(read);
    }
    template <class T>
    void real(const char* key, T& value, double lo, double hi) {
        const nlohmann::json* j = take(key);
        double read;
        if (j && real_item(key, *j, lo, hi, read)) value = T(read);
    }
    template <class T, std::size_t N>
    void integers(const char* key, T (&values)[N], long long lo, long long hi) {
        const nlohmann::json* j = list(key, N);
        if (!j) return;
        T read[N];
        for (std::size_t i = 0; i < N; ++i) {
            long long item;
            if (!integer_item(key, (*j)[i], lo, hi, item)) return;
            read[i] = T(item);
        }
        std::copy(read, read + N, values);
    }
    template <class T, std::size_t N>
    void reals(const char* key, T (&values)[N], double lo, double hi) {
        const nlohmann::json* j = list(key, N);
        if (!j) return;
        T read[N];
        for (std::size_t i = 0; i < N; ++i) {
            double item;
            if (!real_item(key, (*j)[i], lo, hi, item)) return;
            read[i] = T(item);
        }
        std::copy(read, read + N, values);
    }
    // An enumeration written by name.
    template <class E>
    void choice(const char* key, E& value, const EnumNames& names) {
        unsigned named;
        if (choice_item(key, names, named)) value = E(named);
    }
    // A nested object (`shape` says what it must be), its fields read by
    // read_fields(FieldReader&, T&) into a copy kept only when all are good.
    template <class T, class ReadFields>
    void object(const char* key, T& value, const char* shape, ReadFields&& read_fields) {
        const nlohmann::json* j = take(key);
        if (!j) return;
        if (!j->is_object()) return bad(key, shape);
        FieldReader inner{*j, prefix_ + key + "."};
        T read = value;
        read_fields(inner, read);
        Status status = std::move(inner).finish();
        if (!status) fault_ = std::move(status);
        else value = read;
    }

    // The first fault, or one naming a key no field took.
    Status finish() &&;

private:
    const nlohmann::json* take(const char* key);
    const nlohmann::json* list(const char* key, std::size_t n);
    void bad(const char* key, const std::string& what);
    bool integer_item(const char* key, const nlohmann::json& j, long long lo, long long hi, long long& out);
    bool real_item(const char* key, const nlohmann::json& j, double lo, double hi, double& out);
    bool choice_item(const char* key, const EnumNames& names, unsigned& out);

    const nlohmann::json& in_;
    std::string prefix_;
    Status fault_;
    std::vector<std::string> seen_;
};

}  // namespace tarnsim::json_fields
