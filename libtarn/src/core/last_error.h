// The calling thread's most recent failure, as GetLastError() and
// GetLastErrorMessage() report it.
#pragma once

#include <string>

#include "core/failure.h"

namespace tarnsim {

void set_last_error(int code, std::string message);
int last_error_code();
const char* last_error_message();
void clear_last_error();
// For exception handlers: "<name>: <what>" as the message, or with no memory
// for it the code alone.
void set_last_error_noexcept(int code, const char* name, const char* what) noexcept;

// Records a failure and returns `result`, so operations can write
// `return fail(false, ErrorCode::InvalidHandle, "...")`. Code below api/
// returns a Failure instead (core/failure.h); these remain where a caller
// not yet converted to that reports through the last error.
template <class Result>
Result fail(Result result, int code, std::string message) {
    set_last_error(code, std::move(message));
    return result;
}
// The other way, where code returning a Failure calls code not yet
// converted, which has set the last error (the PLY and .npy checks, the
// mesh files): that error as a Failure. Goes with the last such callee.
inline Failure failure_reported() { return Failure{last_error_code(), last_error_message()}; }

template <class Result>
Result fail(Result result, Failure failure) {
    set_last_error(failure.code, std::move(failure.message));
    return result;
}

}  // namespace tarnsim
