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

}  // namespace tarnsim
