#include "core/operation.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"

namespace tarnsim {
namespace {

struct Rule {
    Action action = Action::Normal;
    int remaining = -1;  // calls left; -1: until cleared
    int code = 0;
    std::string message;
};

std::mutex g_rules_mutex;
std::unordered_map<std::string, Rule> g_rules;
std::atomic<bool> g_any_rules{false};

constexpr std::size_t kJournalCapacity = 200000;
std::mutex g_journal_mutex;
std::vector<std::string> g_journal;
std::atomic<bool> g_journal_on{false};

// Text handed over under TARNSIM_TEXT_HANDOFF, kept in static storage so the
// pointer stays valid while it is poisoned.
struct Handoff {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;   // an operation with the rule is waiting
    bool released = false;  // tarnsim_handoff_poison let it go on
    bool returned = false;  // the operation is returning its text
    char text[256] = {};
} g_handoff;

constexpr auto kHandoffWait = std::chrono::seconds(5);

int thread_number() {
    static std::atomic<int> next{1};
    thread_local int number = next++;
    return number;
}

// Whether the calling thread holds the Python interpreter lock, when the
// library runs inside a Python process: -1 outside one.
int python_lock_held() {
    using Check = int (*)();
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

const char* const kInvalidUtf8Prefix = "\xff\xfe";

}  // namespace

Operation::Operation(OperationId id) : name_(operation_name(id)) {
    journal_ = g_journal_on.load(std::memory_order_relaxed);
    if (!g_any_rules.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    auto found = g_rules.find(name_);
    if (found == g_rules.end()) return;
    Rule& rule = found->second;
    action_ = rule.action;
    code_ = rule.code;
    message_ = rule.message;
    if (rule.remaining > 0 && --rule.remaining == 0) {
        g_rules.erase(found);
        g_any_rules = !g_rules.empty();
    }
}

Operation::~Operation() {
    if (handoff_) {
        std::lock_guard<std::mutex> lock(g_handoff.mutex);
        g_handoff.returned = true;
        g_handoff.changed.notify_all();
    }
    if (!journal_) return;
    const int gil = python_lock_held();
    std::string entry = "{\"op\": " + json_text(name_) + ", \"thread\": " + std::to_string(thread_number()) +
                        ", \"gil\": " + (gil < 0 ? "null" : gil ? "true" : "false") + ", \"args\": {" + args_ +
                        "}}";
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    if (g_journal.size() < kJournalCapacity) g_journal.push_back(std::move(entry));
}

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

bool Operation::scripted_failure() {
    if (action_ != Action::Fail && action_ != Action::FailNoOutput) return false;
    set_last_error(code_ ? code_ : Tarn::ErrorCode::Simulated,
                   message_.empty() ? std::string(name_) + ": failure scripted by the scenario control" : message_);
    return true;
}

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
            thread_local std::string invalid;
            invalid = std::string(kInvalidUtf8Prefix) + (normal ? normal : "");
            return invalid.c_str();
        }
        case Action::TextHandoff: {
            std::unique_lock<std::mutex> lock(g_handoff.mutex);
            std::snprintf(g_handoff.text, sizeof g_handoff.text, "%s", normal ? normal : "");
            g_handoff.started = true;
            g_handoff.changed.notify_all();
            g_handoff.changed.wait_for(lock, kHandoffWait, [] { return g_handoff.released; });
            handoff_ = true;
            return g_handoff.text;
        }
        default:
            return normal;
    }
}

void Operation::fill_text(char* field, std::size_t size, const char* normal) {
    if (size == 0) return;
    std::memset(field, 0, size);
    switch (action_) {
        case Action::TextNull:
            return;  // an empty field
        case Action::TextUnterminated:
            std::memset(field, 'X', size);
            if (normal) std::memcpy(field, normal, std::min(size, std::strlen(normal)));
            return;
        case Action::TextInvalidUtf8:
            std::snprintf(field, size, "%s%s", kInvalidUtf8Prefix, normal ? normal : "");
            return;
        default:
            if (normal) std::strncpy(field, normal, size - 1);
    }
}

void report_exception(const char* name) noexcept {
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;  // a cancelled thread must finish unwinding
    } catch (const std::bad_alloc&) {
        set_last_error_noexcept(Tarn::ErrorCode::OutOfMemory, name, "no memory");
    } catch (const std::exception& error) {
        set_last_error_noexcept(Tarn::ErrorCode::Internal, name, error.what());
    } catch (...) {
        set_last_error_noexcept(Tarn::ErrorCode::Internal, name, "an unknown exception");
    }
}

namespace scenario {

bool set_rule(const char* operation, int action, int times, int code, const char* message) {
    if (!operation || !is_operation_name(operation)) return false;
    if (action < TARNSIM_NORMAL || action > TARNSIM_OVERRIDE_COUNT || times == 0 || times < -1) return false;
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    if (action == TARNSIM_NORMAL) {
        g_rules.erase(operation);
    } else {
        g_rules[operation] = Rule{static_cast<Action>(action), times, code, message ? message : ""};
    }
    g_any_rules = !g_rules.empty();
    return true;
}

void clear_rules() {
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    g_rules.clear();
    g_any_rules = false;
}

void journal_enable(bool on) { g_journal_on = on; }

void journal_clear() {
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    g_journal.clear();
}

int journal_size() {
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    return static_cast<int>(g_journal.size());
}

int journal_entry(int index, char* buffer, int capacity) {
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= g_journal.size()) return -1;
    const std::string& entry = g_journal[static_cast<std::size_t>(index)];
    if (buffer && capacity > 0) std::snprintf(buffer, static_cast<std::size_t>(capacity), "%s", entry.c_str());
    return static_cast<int>(entry.size());
}

bool handoff_wait_started(int timeout_ms) {
    std::unique_lock<std::mutex> lock(g_handoff.mutex);
    return g_handoff.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_handoff.started; });
}

bool handoff_poison(int delay_ms) {
    std::unique_lock<std::mutex> lock(g_handoff.mutex);
    g_handoff.released = true;
    g_handoff.changed.notify_all();
    const bool returned = g_handoff.changed.wait_for(lock, kHandoffWait, [] { return g_handoff.returned; });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    lock.lock();
    std::snprintf(g_handoff.text, sizeof g_handoff.text, "poisoned");
    g_handoff.started = g_handoff.released = g_handoff.returned = false;
    return returned;
}

}  // namespace scenario

}  // namespace tarnsim
