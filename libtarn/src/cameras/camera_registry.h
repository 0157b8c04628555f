// The live camera objects of each class.
#pragma once

#include <string>

#include "cameras/virtual_camera.h"
#include "core/failure.h"
#include "core/registry.h"

namespace tarnsim::cameras {

Registry<VirtualCamera>& camera_registry(Mode mode);

// The camera a handle names: InvalidHandle for none, WrongState for a
// camera of the process this one was forked from.
Expected<std::shared_ptr<VirtualCamera>> find_camera(Mode mode, const Tarn::HandleValue& handle, const std::string& operation);

}  // namespace tarnsim::cameras
