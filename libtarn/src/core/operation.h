// Where every call into the library begins. A public operation is one call
// of run():
//
//     return run(OperationId::Image_SaveImage, false, journal("handle", *this, "filename", filename),
//                [&] { ...the operation's body... });
//
// run() makes the Operation record (the call journal entry, see
// Tarn/Simulator.h), applies the scripted scenario for the operation, and
// then runs the body. The simulator's own C functions enter through enter(),
// which run() uses too: the one place that every call passes.
//
// With no rule set and the journal off, an operation costs two relaxed atomic
// loads; arguments are formatted only while the journal records.
#pragma once

#include <cxxabi.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Records.h"
#include "core/failure.h"
#include "core/fork_guard.h"
#include "core/last_error.h"
#include "core/operation_names.h"
#include "core/scenario.h"
#include "core/thread_storage.h"

namespace tarnsim {

// One call of an operation: its journal entry and the scenario rule it runs
// under. Bodies reach it for what a rule may change in their results.
class Operation {
public:
    explicit Operation(OperationId id);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    const char* name() const { return name_; }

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

    // arg() for each key and value in turn.
    Operation& args() { return *this; }
    template <class Value, class... Rest>
    Operation& args(const char* key, const Value& value, const Rest&... rest) {
        arg(key, value);
        return args(rest...);
    }

    // True when a rule makes this call fail; the last error is then set.
    bool scripted_failure();
    // False when the failure must leave every out-value untouched.
    bool writes_outputs() const { return action_ != Action::FailNoOutput; }
    // A replacement for an int result or count, when a rule gives one.
    bool count_override(long long& value) const;
    // `normal`, or the int result or count a rule gives in its place.
    template <class T>
    T count_or(T normal) const {
        long long scripted;
        return count_override(scripted) ? static_cast<T>(scripted) : normal;
    }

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

// The arguments an operation journals, as key, value, key, value, ...
// (values copied: they are numbers, pointers and handles).
template <class... Pairs>
auto journal(Pairs... pairs) {
    return [=](Operation& op) { op.args(pairs...); };
}

// The result of a failed operation: the value given, or with kErrorCode (for
// operations that return an error code) the code of the last error; with
// kNoResult for operations that return nothing.
struct ErrorCodeResult {};
constexpr ErrorCodeResult kErrorCode{};
struct NoResult {};
constexpr NoResult kNoResult{};

template <class Result, class Failed>
Result failure_result(const Failed& failed) {
    if constexpr (std::is_same<Failed, ErrorCodeResult>::value)
        return static_cast<Result>(last_error_code());
    else
        return static_cast<Result>(failed);
}

// The same for a thread that has no memory for its last error: OutOfMemory
// in place of the code.
template <class Result, class Failed>
Result failure_result_without_storage(const Failed& failed) {
    if constexpr (std::is_same<Failed, ErrorCodeResult>::value)
        return static_cast<Result>(Tarn::ErrorCode::OutOfMemory);
    else
        return static_cast<Result>(failed);
}

// What a scripted failure (TARNSIM_FAIL) does with the body of an operation.
enum class ScriptedFailure {
    SkipsBody,     // the operation has no out-values, or leaves them as they are
    WritesOutputs, // the body still runs for its out-values; the scripted error stays
    NotApplied,    // the last-error queries, which must not change what they report
};

// Records the exception being handled as the last error of `name`:
// OutOfMemory for std::bad_alloc, Internal for any other.
void report_exception(const char* name) noexcept;

namespace detail {

// What an operation returns for a body's result `Raw`: the value of an
// Expected (with kErrorCode, a failure gives its code); for a Status, true
// (an operation failing with false), the error code (kErrorCode) or nothing
// (kNoResult); any other result as it is.
template <class Raw, class Failed>
struct Settled {
    using type = Raw;
};
template <class T, class Failed>
struct Settled<Expected<T>, Failed> {
    using type = T;
};
template <class Failed>
struct Settled<Status, Failed> {
    static_assert(std::is_same<Failed, bool>::value || std::is_same<Failed, ErrorCodeResult>::value ||
                      std::is_same<Failed, NoResult>::value,
                  "a body returning a Status runs in an operation failing with false, kErrorCode or kNoResult");
    using type = std::conditional_t<std::is_same<Failed, NoResult>::value, void,
                                    std::conditional_t<std::is_same<Failed, ErrorCodeResult>::value, int, bool>>;
};
template <class Raw, class Failed>
using settled_t = typename Settled<std::decay_t<Raw>, Failed>::type;

}  // namespace detail

// The one place a Failure becomes the calling thread's last error.
inline void report(const Failure& failure) { set_last_error(failure.code, failure.message); }

// A body's result as the operation's: a Failure is reported and gives the
// result `failed`.
template <class Public, class Failed, class Raw>
Public settle(Raw&& raw, const Failed& failed) {
    using Plain = std::decay_t<Raw>;
    if constexpr (is_expected<Plain>::value) {
        if (raw) return std::move(raw).value();
        report(raw.failure());
        if constexpr (std::is_same<Failed, ErrorCodeResult>::value)
            return static_cast<Public>(raw.failure().code);  // a count on success, the failure's code otherwise
        else
            return failure_result<Public>(failed);
    } else if constexpr (std::is_same<Plain, Status>::value) {
        if (!raw) report(raw.failure());
        if constexpr (std::is_void<Public>::value)
            return;
        else if constexpr (std::is_same<Failed, ErrorCodeResult>::value)
            return raw ? int(Tarn::ErrorCode::Ok) : raw.failure().code;
        else
            return raw.ok();
    } else {
        return std::forward<Raw>(raw);
    }
}

// Every call into the library, a public operation or a simulator control,
// runs its body here: an exception never leaves the library, it becomes a
// failure of `name` (report_exception) with the result `failed`; a body
// returning a Status or an Expected has its Failure reported here (settle).
// A thread that cannot get its thread-local storage (core/thread_storage.h),
// for want of memory, fails at once, with no last error.
template <class Failed, class Body>
auto enter(const char* name, const Failed& failed, Body&& body) -> detail::settled_t<decltype(body()), Failed> {
    using Raw = decltype(body());
    using Result = detail::settled_t<Raw, Failed>;
    if (!secure_thread_storage()) {
        if constexpr (std::is_void<Result>::value)
            return;
        else
            return failure_result_without_storage<Result>(failed);
    }
    const CallGuard guard;  // a fork waits until no call is inside (core/fork_guard.h)
    try {
        if constexpr (std::is_void<Raw>::value)
            return body();
        else
            return settle<Result>(body(), failed);
    } catch (abi::__forced_unwind&) {
        throw;  // a cancelled thread must finish unwinding
    } catch (...) {
        report_exception(name);
    }
    if constexpr (!std::is_void<Result>::value) return failure_result<Result>(failed);
}

namespace detail {

template <class Body>
decltype(auto) call_body(Body& body, Operation& op) {
    if constexpr (std::is_invocable<Body&, Operation&>::value)
        return body(op);
    else
        return body();
}

template <class Body>
using BodyResult = std::conditional_t<std::is_invocable<Body&, Operation&>::value,
                                      std::invoke_result<Body&, Operation&>, std::invoke_result<Body&>>;

}  // namespace detail

// One public operation: the record, its journaled arguments (`journal`, a
// callable given the Operation), the scripted scenario, then `body` (called
// with the Operation, or with nothing). `failed` is the result of a failure;
// a body may return a Status or an Expected, whose Failure becomes the last
// error here.
template <class Failed, class Journal, class Body>
auto run(OperationId id, ScriptedFailure scripted, const Failed& failed, Journal&& journal, Body&& body) {
    using Raw = typename detail::BodyResult<Body>::type;
    using Result = detail::settled_t<Raw, Failed>;
    const char* name = operation_name(id);
    return enter(name, failed, [&]() -> Result {
        Operation op(id);
        journal(op);
        if (scripted != ScriptedFailure::NotApplied && op.scripted_failure()) {
            if (scripted == ScriptedFailure::WritesOutputs && op.writes_outputs()) {
                const int code = last_error_code();
                const std::string message = last_error_message();
                (void)detail::call_body(body, op);  // for its out-values; the scripted error stays
                set_last_error(code, message);
            }
            if constexpr (std::is_void<Result>::value)
                return;
            else
                return failure_result<Result>(failed);
        }
        if constexpr (std::is_void<Raw>::value)
            return detail::call_body(body, op);
        else
            return settle<Result>(detail::call_body(body, op), failed);
    });
}

// The common case: a scripted failure skips the body.
template <class Failed, class Journal, class Body>
auto run(OperationId id, const Failed& failed, Journal&& journal, Body&& body) {
    return run(id, ScriptedFailure::SkipsBody, failed, std::forward<Journal>(journal), std::forward<Body>(body));
}

// A scripted failure (TARNSIM_FAIL) still writes the out-values, as the call
// would on success; TARNSIM_FAIL_NO_OUTPUT writes none.
template <class Failed, class Journal, class Body>
auto run_writing_outputs(OperationId id, const Failed& failed, Journal&& journal, Body&& body) {
    return run(id, ScriptedFailure::WritesOutputs, failed, std::forward<Journal>(journal), std::forward<Body>(body));
}

}  // namespace tarnsim
