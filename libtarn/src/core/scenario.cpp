/*
 * Keeps the scripted rules by operation name, a bounded call journal and the one text handoff, all
 * behind the controls declared in core/scenario.h. take_rule and set_rule change the rule table
 * under its mutex and keep the fast-path flag in step with it. A handoff runs in order:
 * handoff_text publishes the text and waits, handoff_poison releases it, handoff_returned reports
 * the return, then handoff_poison overwrites the text and resets the flags for the next round.
 */
#include "core/scenario.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Tarn/Simulator.h"
#include "core/operation_names.h"

namespace tarnsim::scenario {

namespace detail {
// After every change under g_rules_mutex this equals !g_rules.empty(), so a false relaxed load in
// any_rules lets operations skip take_rule.
std::atomic<bool> g_any_rules{false};
std::atomic<bool> g_journal_on{false};
}  // namespace detail

namespace {

struct Rule {
    Action action = Action::Normal;
    int remaining = -1;  // calls left; -1: until cleared
    int code = 0;
    std::string message;
};

std::mutex g_rules_mutex;
std::unordered_map<std::string, Rule> g_rules;

// Entries beyond this count are dropped without notice, so journal_size stops growing at 200000.
constexpr std::size_t kJournalCapacity = 200000;
std::mutex g_journal_mutex;
std::vector<std::string> g_journal;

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

}  // namespace

ScriptedRule take_rule(const char* operation) {
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    auto found = g_rules.find(operation);
    if (found == g_rules.end()) return {};
    Rule& rule = found->second;
    ScriptedRule taken{rule.action, rule.code, rule.message};
    // A rule set with times -1 is never counted down. With times 2, the first call leaves 1 and
    // the second reaches 0 and erases it, so exactly two calls see it.
    if (rule.remaining > 0 && --rule.remaining == 0) {
        g_rules.erase(found);
        detail::g_any_rules = !g_rules.empty();
    }
    return taken;
}

void journal_append(std::string entry) {
    std::lock_guard<std::mutex> lock(g_journal_mutex);
    if (g_journal.size() < kJournalCapacity) g_journal.push_back(std::move(entry));
}

const char* handoff_text(const char* normal) {
    std::unique_lock<std::mutex> lock(g_handoff.mutex);
    std::snprintf(g_handoff.text, sizeof g_handoff.text, "%s", normal ? normal : "");
    g_handoff.started = true;
    g_handoff.changed.notify_all();
    // Returns once released or after five seconds, whichever comes first; either way the pointer
    // is to g_handoff.text.
    g_handoff.changed.wait_for(lock, kHandoffWait, [] { return g_handoff.released; });
    return g_handoff.text;
}

void handoff_returned() {
    std::lock_guard<std::mutex> lock(g_handoff.mutex);
    g_handoff.returned = true;
    g_handoff.changed.notify_all();
}


bool set_rule(const char* operation, int action, int times, int code, const char* message) {
    if (!operation || !is_operation_name(operation)) return false;
    // times must be -1 or positive, so 0 and values below -1 are refused; action may be up to
    // OverrideCount.
    if (action < TARNSIM_NORMAL || action > TARNSIM_OVERRIDE_COUNT || times == 0 || times < -1) return false;
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    // Normal is never stored: it removes any rule for the operation.
    if (action == TARNSIM_NORMAL) {
        g_rules.erase(operation);
    } else {
        g_rules[operation] = Rule{static_cast<Action>(action), times, code, message ? message : ""};
    }
    detail::g_any_rules = !g_rules.empty();
    return true;
}

void clear_rules() {
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    g_rules.clear();
    detail::g_any_rules = false;
}

void journal_enable(bool on) { detail::g_journal_on = on; }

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
    // The full entry length is returned even when truncated: a 10-byte entry with capacity 4
    // copies 3 bytes plus NUL and returns 10.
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
    // Reports whether handoff_returned came within five seconds.
    const bool returned = g_handoff.changed.wait_for(lock, kHandoffWait, [] { return g_handoff.returned; });
    lock.unlock();
    // The lock is dropped while sleeping so that other handoff calls are not blocked during the
    // delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    lock.lock();
    std::snprintf(g_handoff.text, sizeof g_handoff.text, "poisoned");
    // Clearing all three flags lets the next handoff_wait_started wait for a fresh call.
    g_handoff.started = g_handoff.released = g_handoff.returned = false;
    return returned;
}

}  // namespace tarnsim::scenario
