/*
 * Keeps one error code and message per thread, so a set in one thread never overwrites another
 * thread's.
 */
#include "last_error.h"

namespace tarnsim {
namespace {

struct LastError {
    int code = 0;
    std::string message;
};

thread_local LastError t_last_error;

}  // namespace

void set_last_error(int code, std::string message) {
    t_last_error.code = code;
    t_last_error.message = std::move(message);
}

int last_error_code() { return t_last_error.code; }

// The pointer stays valid until this thread next sets or clears its error.
const char* last_error_message() { return t_last_error.message.c_str(); }

void clear_last_error() { t_last_error = LastError{}; }

}  // namespace tarnsim
