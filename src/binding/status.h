// Status tuples: a library call with out-parameters becomes a function that
// returns (library result, out-value, ...).
//
// Each out-value is preset before the call, so the tuple is defined even when
// the library fails and writes nothing. The call runs with the interpreter
// lock released; the tuple is built once the lock is back.
#pragma once

#include <tuple>
#include <utility>

#include "unlocked.h"

namespace pytarn {

// `call` receives a reference to each out-value, in order, and returns the
// library's result:
//
//     return status_tuple([&](float& min, float& max) { return camera.GetGainRange(&min, &max); },
//                         0.0f, 0.0f);
template <class Call, class... Outs>
py::tuple status_tuple(Call&& call, Outs... presets) {
    std::tuple<Outs...> outs(std::move(presets)...);
    auto result = unlocked([&] { return std::apply(call, outs); });
    return std::apply([&](Outs&... values) { return py::make_tuple(result, std::move(values)...); }, outs);
}

}  // namespace pytarn
