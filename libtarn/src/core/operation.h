// The entry of every library operation: it applies the scripted scenario for
// the operation (see Tarn/Simulator.h) and writes the call journal entry.
//
//     Operation op("Image::SaveImage");
//     op.arg("handle", *this).arg("filename", filename);
//     if (op.scripted_failure()) return false;
//
// With no rule set and the journal off, an Operation costs two relaxed
// atomic loads; arguments are formatted only while the journal records.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "Tarn/Records.h"

namespace tarnsim {

enum class Action {
    Normal = 0,
    Fail = 1,
    FailNoOutput = 2,
    TextNull = 3,
    TextInvalidUtf8 = 4,
    TextUnterminated = 5,
    TextHandoff = 6,
    OverrideCount = 7,
};

class Operation {
public:
    explicit Operation(const char* name);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    template <class T, class = std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value>>
    Operation& arg(const char* key, T value) {
        if (journal_) add_number(key, static_cast<long long>(value), std::is_same<T, bool>::value);
        return *this;
    }
    Operation& arg(const char* key, double value);
    Operation& arg(const char* key, const char* text);  // null is journaled as null
    Operation& arg(const char* key, const void* pointer);  // journaled as null or "ptr"
    Operation& arg(const char* key, const Tarn::HandleValue& handle);  // "slot:generation"
    Operation& arg(const char* key, const Tarn::Size& size);          // [width, height]

    // True when a rule makes this call fail; the last error is then set.
    bool scripted_failure();
    // False when the failure must leave every out-value untouched.
    bool writes_outputs() const { return action_ != Action::FailNoOutput; }
    // A replacement for an int result or count, when a rule gives one.
    bool count_override(long long& value) const;

    // The text to return: `normal`, or what a text rule asks for.
    const char* text(const char* normal);
    // Writes `normal` into a fixed-size text field of `size` bytes, NUL-padded,
    // or what a text rule asks for.
    void fill_text(char* field, std::size_t size, const char* normal);

private:
    void add_number(const char* key, long long value, bool boolean);
    void add_raw(const char* key, const std::string& json);

    const char* name_;
    Action action_ = Action::Normal;
    int code_ = 0;
    std::string message_;
    bool journal_ = false;
    bool handoff_ = false;
    std::string args_;
};

// Whether `name` is an operation the library knows.
bool is_operation_name(const std::string& name);

}  // namespace tarnsim
