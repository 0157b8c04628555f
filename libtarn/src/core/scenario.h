// The simulator's scenario state behind Tarn/Simulator.h: the scripted
// rules, the call journal and the text handoff. Operations consult it
// (core/operation.h); api/simulator.cpp sets it.
#pragma once

#include <atomic>
#include <string>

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

namespace scenario {

namespace detail {
extern std::atomic<bool> g_any_rules;
extern std::atomic<bool> g_journal_on;
}  // namespace detail

// Relaxed loads: an operation with no rule set and the journal off pays no more.
inline bool any_rules() { return detail::g_any_rules.load(std::memory_order_relaxed); }
inline bool journal_on() { return detail::g_journal_on.load(std::memory_order_relaxed); }

struct ScriptedRule {
    Action action = Action::Normal;
    int code = 0;
    std::string message;
};

// The rule for `operation`, counting this call against its times; Normal
// when there is none.
ScriptedRule take_rule(const char* operation);
void journal_append(std::string entry);
// TARNSIM_TEXT_HANDOFF: `normal` handed over in static storage, returned once
// handoff_poison lets the call go on (or after a while); handoff_returned()
// when the call returns it.
const char* handoff_text(const char* normal);
void handoff_returned();

// The controls.
bool set_rule(const char* operation, int action, int times, int code, const char* message);
void clear_rules();
void journal_enable(bool on);
void journal_clear();
int journal_size();
int journal_entry(int index, char* buffer, int capacity);
bool handoff_wait_started(int timeout_ms);
bool handoff_poison(int delay_ms);

}  // namespace scenario
}  // namespace tarnsim
