// What a camera of the user's own, fixed to a device, would see of the
// device's scene as the device stands now. Tests and examples need such
// images to register that camera; a real installation takes them itself.
#pragma once

#include "devices/virtual_device.h"

namespace tarnsim::cameras {

// Renders `grey` (width x height bytes) for the camera given by its lens and
// its pose in the device's frame; false for values no camera can have.
bool render_external_view(VirtualDevice& device, int width, int height, const double* intrinsics9,
                          const double* distortion5, const double* camera_from_device16, unsigned char* grey);

}  // namespace tarnsim::cameras
