#include "formats/json_fields.h"

#include <cmath>
#include <cstdint>

namespace tarnsim::json_fields {

int integer_value(const nlohmann::json& value, const std::string& at, long long min, long long max) {
    const std::string range = "must be an integer within " + std::to_string(min) + ".." + std::to_string(max);
    if (!value.is_number_integer()) refuse(at + range);
    long long number;
    if (value.is_number_unsigned()) {
        const auto unsigned_number = value.get<std::uint64_t>();
        if (unsigned_number > static_cast<std::uint64_t>(max)) refuse(at + range);
        number = static_cast<long long>(unsigned_number);
    } else {
        number = value.get<std::int64_t>();
    }
    if (number < min || number > max) refuse(at + range);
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
