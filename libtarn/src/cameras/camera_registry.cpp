#include "cameras/camera_registry.h"

#include "Tarn/ErrorCodes.h"
#include "core/fork_guard.h"

namespace tarnsim::cameras {

Registry<VirtualCamera>& camera_registry(Mode mode) {
    // Never destroyed: cameras may be released by other statics at exit.
    static auto* x1 = new Registry<VirtualCamera>(kX1);
    static auto* x2 = new Registry<VirtualCamera>(kX2);
    return mode == Mode::X1 ? *x1 : *x2;
}

Expected<std::shared_ptr<VirtualCamera>> find_camera(Mode mode, const Tarn::HandleValue& handle,
                                                     const std::string& operation) {
    auto camera = camera_registry(mode).find(handle);
    if (!camera)
        return Failure{Tarn::ErrorCode::InvalidHandle,
                       operation + ": the camera handle names no live camera (destroyed, never made, or of another kind)"};
    // A forked child has copies of the parent's cameras, but the device
    // they drive is the parent's (core/fork_guard.h).
    if (camera->process() != process_generation())
        return Failure{Tarn::ErrorCode::WrongState,
                       operation + ": the camera belongs to the parent process this one was forked from; "
                                   "make a camera of this process's own"};
    return camera;
}

}  // namespace tarnsim::cameras
