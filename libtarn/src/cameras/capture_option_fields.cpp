#include "cameras/capture_option_fields.h"

#include <cmath>
#include <sstream>

namespace tarnsim::cameras {
namespace {

std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Stops at the first field outside its limits, named in `why`.
struct Checker {
    std::string why;

    void outside(const char* key, const std::string& value, const std::string& lo, const std::string& hi) {
        why = std::string(key) + " " + value + " is outside " + lo + ".." + hi;
    }
    void boolean(const char*, bool) {}
    template <class T>
    void integer(const char* key, T value, long long lo, long long hi) {
        const long long number = static_cast<long long>(value);
        if (why.empty() && (number < lo || number > hi))
            outside(key, std::to_string(number), std::to_string(lo), std::to_string(hi));
    }
    template <class T>
    void real(const char* key, T value, double lo, double hi) {
        const double number = static_cast<double>(value);
        if (why.empty() && !(std::isfinite(number) && number >= lo && number <= hi))
            outside(key, number_text(number), number_text(lo), number_text(hi));
    }
    template <class T, std::size_t N>
    void integers(const char* key, const T (&values)[N], long long lo, long long hi) {
        for (const T& value : values) integer(key, value, lo, hi);
    }
    template <class T, std::size_t N>
    void reals(const char* key, const T (&values)[N], double lo, double hi) {
        for (const T& value : values) real(key, value, lo, hi);
    }
    template <class E>
    void choice(const char* key, E value, const EnumNames& names) {
        if (!why.empty()) return;
        std::string known;
        for (const auto& name : names) {
            if (name.first == unsigned(value)) return;
            known += (known.empty() ? "" : ", ") + std::string(name.second);
        }
        why = std::string(key) + " must be one of " + known;
    }
    void roi(const char* key, const Tarn::ROI& r) {
        Checker inner;
        roi_fields(inner, r);
        if (why.empty() && !inner.why.empty()) why = std::string(key) + "." + inner.why;
    }
};

template <class Options>
bool check_fields(const Options& opts, std::string& why) {
    Checker checker;
    Options copy = opts;  // the table visits fields it may write
    fields(checker, copy);
    why = checker.why;
    return why.empty();
}

}  // namespace

bool check_option_fields(const Tarn::X1::CaptureOptions& opts, std::string& why) { return check_fields(opts, why); }
bool check_option_fields(const Tarn::X2::CaptureOptions& opts, std::string& why) { return check_fields(opts, why); }

}  // namespace tarnsim::cameras
