// Releasing the interpreter lock around camera-library calls.
//
// Bindings convert arguments with the lock held, run the library call and
// the plain native copying that belongs to it without the lock, and build
// Python objects only after the lock is taken back. If the library call
// throws, the lock is re-acquired before the exception is translated.
#pragma once

#include <utility>

#include "library.h"

namespace pytarn {

// For bindings that forward straight to a library function or member.
using unlocked_call = py::call_guard<py::gil_scoped_release>;

// Runs `work` (native code only: it must not touch a Python object) with the
// interpreter lock released, and returns its plain result.
template <class Work>
decltype(auto) unlocked(Work&& work) {
    py::gil_scoped_release release;
    return std::forward<Work>(work)();
}

}  // namespace pytarn
