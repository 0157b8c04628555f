/*
 * Holds the shared integer and number-list checks and the out-of-line members of FieldReader.
 * Every typed read in FieldReader starts with take, which records the key in seen_ and keeps a
 * fault when the key is missing. The item checks then keep a fault through bad on a wrong type or
 * range. Once fault_ holds a failure, take returns null, so each later read leaves its field alone
 * and the first fault is the one reported. finish returns that fault, or else names the first key
 * of the object that no read recorded.
 */
#include "formats/json_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace tarnsim::json_fields {

bool integer_within(const nlohmann::json& value, long long min, long long max, long long& out) {
    if (!value.is_number_integer()) return false;
    long long number;
    // An unsigned value may exceed int64_t, so it is compared with max as unsigned before the
    // cast: 2^64−1 with max 100 is refused rather than wrapped to −1. A negative max admits no
    // unsigned value at all.
    if (value.is_number_unsigned()) {
        const auto unsigned_number = value.get<std::uint64_t>();
        if (max < 0 || unsigned_number > static_cast<std::uint64_t>(max)) return false;
        number = static_cast<long long>(unsigned_number);
    } else {
        number = value.get<std::int64_t>();
    }
    // Both paths meet here, so the lower bound is checked for unsigned values too: 0 with min 1 is
    // refused.
    if (number < min || number > max) return false;
    out = number;
    return true;
}

Expected<int> integer_value(const nlohmann::json& value, const std::string& at, long long min, long long max) {
    long long number;
    if (!integer_within(value, min, max, number))
        return refusal(at + "must be an integer within " + std::to_string(min) + ".." + std::to_string(max));
    return static_cast<int>(number);
}

Status numbers(const nlohmann::json& value, double* out, std::size_t n, const std::string& at, const std::string& note) {
    const std::string shape = "must be a list of " + std::to_string(n) + " numbers" + note;
    if (!value.is_array() || value.size() != n) return refusal(at + shape);
    for (std::size_t i = 0; i < n; ++i) {
        if (!value[i].is_number()) return refusal(at + shape);
        out[i] = value[i].get<double>();
        // Each number is stored before it is checked, so on a refusal `out` may already hold the
        // earlier items of the list.
        if (!std::isfinite(out[i])) return refusal(at + "holds a value that is not finite");
    }
    return {};
}

namespace {

std::string range_text(double lo, double hi) {
    std::ostringstream text;
    text << lo << ".." << hi;
    return text.str();
}

}  // namespace

const nlohmann::json* FieldReader::take(const char* key) {
    // A kept fault stops every later read here, before its key is recorded.
    if (!fault_) return nullptr;
    // Recording the key lets finish tell the fields that were read from unknown keys.
    seen_.emplace_back(key);
    auto it = in_.find(key);
    if (it == in_.end()) {
        fault_ = refusal("field " + prefix_ + key + " is missing");
        return nullptr;
    }
    return &*it;
}

const nlohmann::json* FieldReader::list(const char* key, std::size_t n) {
    const nlohmann::json* j = take(key);
    // A present value that is not an array of exactly n entries refuses the whole field before any
    // item is converted.
    if (j && (!j->is_array() || j->size() != n)) {
        bad(key, "must be a list of " + std::to_string(n) + " numbers");
        return nullptr;
    }
    return j;
}

void FieldReader::bad(const char* key, const std::string& what) { fault_ = refusal("field " + prefix_ + key + " " + what); }

bool FieldReader::integer_item(const char* key, const nlohmann::json& j, long long lo, long long hi, long long& out) {
    // The comma expression keeps the fault through bad and then yields false, so the caller leaves
    // its field unchanged.
    if (!j.is_number_integer()) return bad(key, "must be an integer"), false;
    if (!integer_within(j, lo, hi, out))
        return bad(key, j.dump() + " is outside " + std::to_string(lo) + ".." + std::to_string(hi)), false;
    return true;
}

bool FieldReader::real_item(const char* key, const nlohmann::json& j, double lo, double hi, double& out) {
    if (!j.is_number()) return bad(key, "must be a number"), false;
    const double value = j.get<double>();
    // The isfinite test refuses infinities and NaN, which would otherwise pass the range
    // comparisons.
    if (!std::isfinite(value) || value < lo || value > hi) {
        std::ostringstream text;
        text << value;
        return bad(key, text.str() + " is outside " + range_text(lo, hi)), false;
    }
    out = value;
    return true;
}

bool FieldReader::choice_item(const char* key, const EnumNames& names, unsigned& out) {
    const nlohmann::json* j = take(key);
    if (!j) return false;
    if (j->is_string() && value_named(j->get_ref<const std::string&>(), names, out)) return true;
    std::string known;
    // Builds the accepted names from the second of each pair as "a, b, c" for the message.
    for (const auto& name : names) known += std::string(known.empty() ? "" : ", ") + name.second;
    bad(key, "must be one of " + known);
    return false;
}

void FieldReader::boolean(const char* key, bool& value) {
    const nlohmann::json* j = take(key);
    if (!j) return;
    if (!j->is_boolean()) return bad(key, "must be true or false");
    value = j->get<bool>();
}

Status FieldReader::finish() && {
    // A value that is not an object has no keys to check, so only the kept status is returned.
    if (!fault_ || !in_.is_object()) return std::move(fault_);
    for (auto it = in_.begin(); it != in_.end(); ++it)
        if (std::find(seen_.begin(), seen_.end(), it.key()) == seen_.end())
            return refusal("field " + prefix_ + it.key() + " is not a known field");
    return {};
}

}  // namespace tarnsim::json_fields
