#include "formats/json_fields.h"

#include <cmath>
#include <cstdint>

namespace tarnsim::json_fields {

bool integer_within(const nlohmann::json& value, long long min, long long max, long long& out) {
    if (!value.is_number_integer()) return false;
    long long number;
    if (value.is_number_unsigned()) {
        const auto unsigned_number = value.get<std::uint64_t>();
        if (max < 0 || unsigned_number > static_cast<std::uint64_t>(max)) return false;
        number = static_cast<long long>(unsigned_number);
    } else {
        number = value.get<std::int64_t>();
    }
    if (number < min || number > max) return false;
    out = number;
    return true;
}

int integer_value(const nlohmann::json& value, const std::string& at, long long min, long long max) {
    long long number;
    if (!integer_within(value, min, max, number))
        refuse(at + "must be an integer within " + std::to_string(min) + ".." + std::to_string(max));
    return static_cast<int>(number);
}

void numbers(const nlohmann::json& value, double* out, std::size_t n, const std::string& at, const std::string& note) {
    const std::string shape = "must be a list of " + std::to_string(n) + " numbers" + note;
    if (!value.is_array() || value.size() != n) refuse(at + shape);
    for (std::size_t i = 0; i < n; ++i) {
        if (!value[i].is_number()) refuse(at + shape);
        out[i] = value[i].get<double>();
        if (!std::isfinite(out[i])) refuse(at + "holds a value that is not finite");
    }
}

}  // namespace tarnsim::json_fields
