// Status tuples: a library call with out-parameters becomes a function that
// returns (library result, out-value, ...).
//
// Each out-value is preset before the call, so the tuple is defined even when
// the library fails and writes nothing. The call runs with the interpreter
// lock released; the result is a plain std::tuple, which pybind11 turns into
// a Python tuple (typed Tuple[...] in the signature) once the lock is back.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "unlocked.h"

namespace pytarn {

// `call` receives a reference to each out-value, in order, and returns the
// library's result:
//
//     return status_tuple([&](float& min, float& max) { return camera.GetGainRange(&min, &max); },
//                         0.0f, 0.0f);
template <class Call, class... Outs>
auto status_tuple(Call&& call, Outs... presets) {
    std::tuple<Outs...> outs(std::move(presets)...);
    auto result = unlocked([&] { return std::apply(call, outs); });
    return std::tuple_cat(std::make_tuple(result), std::move(outs));
}

}  // namespace pytarn
