/*
 * Records each call of a library operation and applies its scripted scenario rule. The constructor
 * reads the journal flag and the rule for the operation's name. The arg overloads add JSON
 * fragments to args_, and only while the journal records. The destructor assembles those fragments
 * into one journal entry. text() and fill_text() swap a body's text results for whatever the
 * rule's action asks. report_exception turns the exception being handled into the last error.
 */
#include "core/operation.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Tarn/ErrorCodes.h"

namespace tarnsim {
namespace {

// Numbers threads from 1 in the order they first ask; the function-local thread_local is set once
// per thread, so every entry from one thread carries the same number.
int thread_number() {
    static std::atomic<int> next{1};
    thread_local int number = next++;
    return number;
}

// Whether the calling thread holds the Python interpreter lock, when the
// library runs inside a Python process: -1 outside one.
int python_lock_held() {
    using Check = int (*)();
    // Looked up once, on the first call; null when no loaded object exports the symbol, which the
    // journal shows as "gil": null.
    static Check check = reinterpret_cast<Check>(dlsym(RTLD_DEFAULT, "PyGILState_Check"));
    return check ? (check() ? 1 : 0) : -1;
}

std::string json_text(const char* text) {
    if (!text) return "null";
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);  // bytes, one each: journal stays ASCII
            out += escaped;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

// Put in front of the normal text by the TextInvalidUtf8 action, in both text() and fill_text().
const char* const kInvalidUtf8Prefix = "\xff\xfe";

}  // namespace

// The journal flag is read once here, so arg() and the destructor agree even if journaling is
// switched mid-call. With no rules set, the action stays Normal and no rule is looked up.
Operation::Operation(OperationId id) : name_(operation_name(id)) {
    journal_ = scenario::journal_on();
    if (!scenario::any_rules()) return;
    scenario::ScriptedRule rule = scenario::take_rule(name_);
    action_ = rule.action;
    code_ = rule.code;
    message_ = std::move(rule.message);
}

// handoff_returned runs before the journal check, so it happens with the journal off too. An entry
// looks like {"op": "Image::GetSize", "thread": 2, "gil": null, "args": {"handle": "3:1"}}.
Operation::~Operation() {
    if (handoff_) scenario::handoff_returned();
    if (!journal_) return;
    const int gil = python_lock_held();
    std::string entry = "{\"op\": " + json_text(name_) + ", \"thread\": " + std::to_string(thread_number()) +
                        ", \"gil\": " + (gil < 0 ? "null" : gil ? "true" : "false") + ", \"args\": {" + args_ +
                        "}}";
    scenario::journal_append(std::move(entry));
}

// Puts a separator before every key except the first.
void Operation::add_raw(const char* key, const std::string& json) {
    if (!args_.empty()) args_ += ", ";
    args_ += json_text(key) + ": " + json;
}

void Operation::add_number(const char* key, long long value, bool boolean) {
    add_raw(key, boolean ? (value ? "true" : "false") : std::to_string(value));
}

Operation& Operation::arg(const char* key, double value) {
    if (journal_) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        add_raw(key, text);
    }
    return *this;
}

Operation& Operation::arg(const char* key, const char* text) {
    if (journal_) add_raw(key, json_text(text));
    return *this;
}

Operation& Operation::arg(const char* key, const void* pointer) {
    // Only whether the pointer is null is journaled, never its value.
    if (journal_) add_raw(key, pointer ? "\"ptr\"" : "null");
    return *this;
}

Operation& Operation::arg(const char* key, const Tarn::HandleValue& handle) {
    if (journal_) add_raw(key, "\"" + std::to_string(handle.slot) + ":" + std::to_string(handle.generation) + "\"");
    return *this;
}

Operation& Operation::arg(const char* key, const Tarn::Size& size) {
    if (journal_) add_raw(key, "[" + std::to_string(size.width) + ", " + std::to_string(size.height) + "]");
    return *this;
}

// A rule code of 0 falls back to Simulated, and an empty rule message to "<name>: failure scripted
// by the scenario control".
bool Operation::scripted_failure() {
    if (action_ != Action::Fail && action_ != Action::FailNoOutput) return false;
    set_last_error(code_ ? code_ : Tarn::ErrorCode::Simulated,
                   message_.empty() ? std::string(name_) + ": failure scripted by the scenario control" : message_);
    return true;
}

// The replacement count travels in the rule's code field.
bool Operation::count_override(long long& value) const {
    if (action_ != Action::OverrideCount) return false;
    value = code_;
    return true;
}

const char* Operation::text(const char* normal) {
    switch (action_) {
        case Action::TextNull:
            return nullptr;
        case Action::TextInvalidUtf8: {
            // Thread-local, so the returned pointer stays valid after the Operation ends, until
            // this thread's next TextInvalidUtf8 text.
            thread_local std::string invalid;
            invalid = std::string(kInvalidUtf8Prefix) + (normal ? normal : "");
            return invalid.c_str();
        }
        case Action::TextHandoff:
            // Makes the destructor call handoff_returned.
            handoff_ = true;
            return scenario::handoff_text(normal);
        default:
            return normal;
    }
}

void Operation::fill_text(char* field, std::size_t size, const char* normal) {
    // A zero size returns before memset touches the field; otherwise the field starts all NUL,
    // which TextNull leaves as it is.
    if (size == 0) return;
    std::memset(field, 0, size);
    switch (action_) {
        case Action::TextNull:
            return;  // an empty field
        case Action::TextUnterminated:
            // The field ends up with no NUL at all: with size 4 and normal "ab", it holds "abXX".
            std::memset(field, 'X', size);
            if (normal) std::memcpy(field, normal, std::min(size, std::strlen(normal)));
            return;
        case Action::TextInvalidUtf8:
            std::snprintf(field, size, "%s%s", kInvalidUtf8Prefix, normal ? normal : "");
            return;
        default:
            // Copying at most size - 1 bytes keeps the last byte NUL from the memset: size 4 and
            // "abcdef" give "abc".
            if (normal) std::strncpy(field, normal, size - 1);
    }
}

// Must run inside a catch handler, since the bare throw rethrows the exception being handled.
// bad_alloc is caught before std::exception, from which it derives.
void report_exception(const char* name) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        set_last_error_noexcept(Tarn::ErrorCode::OutOfMemory, name, "no memory");
    } catch (const std::exception& error) {
        set_last_error_noexcept(Tarn::ErrorCode::Internal, name, error.what());
    } catch (...) {
        set_last_error_noexcept(Tarn::ErrorCode::Internal, name, "an unknown exception");
    }
}

}  // namespace tarnsim
