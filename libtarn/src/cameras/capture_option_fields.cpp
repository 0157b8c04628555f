/*
 * Checks a CaptureOptions record against the limits in the field table. check_fields walks the
 * table over a copy of the record with a Checker, whose visit methods each test one field and keep
 * the first refusal as an InvalidArgument naming the key, the value and the limits. An ROI is
 * checked field by field by a nested Checker, whose failure is prefixed with the ROI's own key.
 */
#include "cameras/capture_option_fields.h"

#include <cmath>
#include <sstream>

#include "Tarn/ErrorCodes.h"

namespace tarnsim::cameras {
namespace {

// Default stream formatting gives six significant digits, so a limit of -1e6 appears as -1e+06 in
// a message.
std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Stops at the first field outside its limits, named in `fault`.
struct Checker {
    Status fault;

    void outside(const char* key, const std::string& value, const std::string& lo, const std::string& hi) {
        refuse(std::string(key) + " " + value + " is outside " + lo + ".." + hi);
    }
    void refuse(std::string what) { fault = Failure{Tarn::ErrorCode::InvalidArgument, std::move(what)}; }
    void boolean(const char*, bool) {}
    template <class T>
    void integer(const char* key, T value, long long lo, long long hi) {
        const long long number = static_cast<long long>(value);
        // Runs only while fault still tests true, before any refusal is stored, so the first bad
        // field is the one reported; scan_times 17 against 1..16 gives "scan_times 17 is outside
        // 1..16".
        if (fault && (number < lo || number > hi))
            outside(key, std::to_string(number), std::to_string(lo), std::to_string(hi));
    }
    template <class T>
    void real(const char* key, T value, double lo, double hi) {
        const double number = static_cast<double>(value);
        // The negated test also refuses NaN and infinities, which pass neither isfinite nor both
        // comparisons.
        if (fault && !(std::isfinite(number) && number >= lo && number <= hi))
            outside(key, number_text(number), number_text(lo), number_text(hi));
    }
    template <class T, std::size_t N>
    void integers(const char* key, const T (&values)[N], long long lo, long long hi) {
        // Every element is checked under the array's one key, so the message names the array, not
        // the element's index.
        for (const T& value : values) integer(key, value, lo, hi);
    }
    template <class T, std::size_t N>
    void reals(const char* key, const T (&values)[N], double lo, double hi) {
        for (const T& value : values) real(key, value, lo, hi);
    }
    template <class E>
    void choice(const char* key, E value, const EnumNames& names) {
        if (!fault) return;
        std::string known;
        for (const auto& name : names) {
            // Names are gathered during the search, so a miss reports all known names comma
            // separated: names a and b give "key must be one of a, b".
            if (name.first == unsigned(value)) return;
            known += (known.empty() ? "" : ", ") + std::string(name.second);
        }
        refuse(std::string(key) + " must be one of " + known);
    }
    void roi(const char* key, const Tarn::ROI& r) {
        // A fresh Checker for the ROI's x, y, width and height; its failure is taken only when
        // none is stored yet, with the key and a dot passed to after().
        Checker inner;
        roi_fields(inner, r);
        if (fault && !inner.fault) fault = std::move(inner.fault).after(std::string(key) + ".");
    }
};

template <class Options>
Status check_fields(const Options& opts) {
    Checker checker;
    // fields() takes the record non-const, so it walks a copy and the caller's options stay
    // untouched.
    Options copy = opts;  // the table visits fields it may write
    fields(checker, copy);
    return std::move(checker.fault);
}

}  // namespace

Status check_option_fields(const Tarn::X1::CaptureOptions& opts) { return check_fields(opts); }
Status check_option_fields(const Tarn::X2::CaptureOptions& opts) { return check_fields(opts); }

}  // namespace tarnsim::cameras
