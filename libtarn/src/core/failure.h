// The one way a call inside the library fails: it returns a Failure (the
// error code the public call reports and its message), as a Status for work
// that returns nothing or an Expected<T> for work that returns a T.
//
//     Status check(...) {
//         if (bad) return Failure{Error::InvalidArgument, "roi is smaller than 64 x 64"};
//         return {};
//     }
//     if (Status checked = check(...); !checked) return std::move(checked).within(operation);
//
// The layers below api/ never set the last error themselves: run() and
// enter() (core/operation.h) take a body returning a Status or an Expected
// and set GetLastError()/GetLastErrorMessage() once, at the boundary. A
// caller that knows more (the file being read, the operation) adds it to the
// value with within(), never by reading the last error back.
//
// Success costs an empty std::optional: pixel loops keep to plain values and
// report a failure once, after the loop.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnsim {

struct [[nodiscard]] Failure {
    int code;
    std::string message;

    // The same failure, its message after "<context>: ".
    Failure within(const std::string& context) && { return std::move(*this).after(context + ": "); }
    // The same failure, its message after `prefix` as it is ("roi " + "is not aligned ...").
    Failure after(const std::string& prefix) && {
        message = prefix + message;
        return std::move(*this);
    }
};

// Success, or the Failure that stopped the work.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: a Failure is a failed Status

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    // Only for a failed Status.
    const Failure& failure() const& { return *failure_; }
    Failure failure() && { return std::move(*failure_); }

    Status within(const std::string& context) && { return std::move(*this).after(context + ": "); }
    Status after(const std::string& prefix) && {
        if (failure_) failure_->message = prefix + failure_->message;
        return std::move(*this);
    }

private:
    std::optional<Failure> failure_;
};

// A T, or the Failure that stopped the work making it.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Expected(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT
    // A failed Status carried on as a failed Expected.
    static Expected failed(Status status) { return Expected(std::move(status).failure()); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only for a value.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T value() && { return std::move(std::get<0>(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only for a failure.
    const Failure& failure() const& { return std::get<1>(state_); }
    Failure failure() && { return std::move(std::get<1>(state_)); }
    // The failure alone, for a caller that returns a Status.
    Status status() && { return ok() ? Status() : Status(std::move(std::get<1>(state_))); }

    Expected within(const std::string& context) && { return std::move(*this).after(context + ": "); }
    Expected after(const std::string& prefix) && {
        if (!ok()) std::get<1>(state_).message = prefix + std::get<1>(state_).message;
        return std::move(*this);
    }

private:
    std::variant<T, Failure> state_;
};

template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<Expected<T>> : std::true_type {};

}  // namespace tarnsim

// Returns from the enclosing function (one returning a Status or an
// Expected) with the Failure of `expr`, a Status or an Expected, when it failed.
#define TARN_TRY(expr)                                                    \
    do {                                                                  \
        if (auto tarn_try_result_ = (expr); !tarn_try_result_)            \
            return std::move(tarn_try_result_).failure();                 \
    } while (0)

// `lhs = value of expr` (an Expected), or returns with its Failure.
#define TARN_ASSIGN_OR_RETURN(lhs, expr) TARN_ASSIGN_OR_RETURN_AS(TARN_FAILURE_CONCAT(tarn_expected_, __LINE__), lhs, expr)
#define TARN_ASSIGN_OR_RETURN_AS(holder, lhs, expr)   \
    auto holder = (expr);                             \
    if (!holder) return std::move(holder).failure();  \
    lhs = std::move(holder).value()
#define TARN_FAILURE_CONCAT(a, b) TARN_FAILURE_CONCAT_INNER(a, b)
#define TARN_FAILURE_CONCAT_INNER(a, b) a##b
