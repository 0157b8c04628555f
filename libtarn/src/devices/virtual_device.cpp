/*
 * Builds the Tarn::DeviceInfo for a simulated device from its configured DeviceModel.
 */
#include "devices/virtual_device.h"

#include <cstring>

namespace tarnsim {
namespace {

void copy_text(char (&field)[32], const std::string& text) {
    // At most 31 characters are copied. Because info was zeroed beforehand, byte 31 stays zero, so
    // every field ends in a terminator even when the text is cut.
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

}  // namespace

Tarn::DeviceInfo VirtualDevice::info() const {
    Tarn::DeviceInfo info;
    std::memset(&info, 0, sizeof info);  // reserved bytes and padding stay zero
    copy_text(info.name, model.name);
    copy_text(info.sn, model.serial);
    copy_text(info.factroydate, model.factory_date);
    copy_text(info.port, model.port);
    info.type = model.port_type;
    // The stereo pair; the extra camera is told by support_extra.
    info.cameraid = model.support_x2 ? Tarn::CameraID_Both : Tarn::CameraID_Left;
    info.boardmodel = model.board_model;
    info.support_x2 = model.support_x2;
    // The configured bit sets are passed through unchanged as the enum types.
    info.support_color = static_cast<Tarn::ProjectorColor>(model.projector_colors);
    info.workingdist_near_mm = model.working_distance_near_mm;
    info.workingdist_far_mm = model.working_distance_far_mm;
    info.support_capture_mode = static_cast<Tarn::CaptureMode>(model.capture_modes);
    info.support_x1 = model.support_x1;
    info.support_protective_cover = model.support_protective_cover;
    info.support_extra = model.support_extra;
    return info;
}

}  // namespace tarnsim
