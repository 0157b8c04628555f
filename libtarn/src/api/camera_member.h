// A member of Tarn::X1 or Tarn::X2 is one run() of the member's operation
// whose body is a shared camera call (cameras/camera_calls.h):
//
//     return member(OperationId::X1_Open).run(false, journal(), cameras::open);
//
// The camera's handle is journaled first, then the member's arguments.
#pragma once

#include <utility>

#include "cameras/camera_calls.h"
#include "core/operation.h"

namespace tarnsim {

struct CameraMember {
    OperationId id;
    cameras::Mode mode;
    const Tarn::HandleValue& handle;

    // `body` is called with the cameras::Call of this member.
    template <class Failed, class Journal, class Body>
    auto run(ScriptedFailure scripted, const Failed& failed, Journal&& journal, Body&& body) const {
        return tarnsim::run(
            id, scripted, failed,
            [&](Operation& op) {
                op.arg("handle", handle);
                journal(op);
            },
            [&] { return body(cameras::Call{operation_name(id), mode, handle}); });
    }

    template <class Failed, class Journal, class Body>
    auto run(const Failed& failed, Journal&& journal, Body&& body) const {
        return run(ScriptedFailure::SkipsBody, failed, std::forward<Journal>(journal), std::forward<Body>(body));
    }

    // For the members with out-values: TARNSIM_FAIL still writes them.
    template <class Failed, class Journal, class Body>
    auto run_writing_outputs(const Failed& failed, Journal&& journal, Body&& body) const {
        return run(ScriptedFailure::WritesOutputs, failed, std::forward<Journal>(journal), std::forward<Body>(body));
    }
};

}  // namespace tarnsim
