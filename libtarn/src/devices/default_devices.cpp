#include "devices/default_devices.h"

namespace tarnsim {

std::vector<DeviceModel> default_device_models() {
    DeviceModel usb;
    usb.serial = "TSU1280-20417";
    usb.name = "Tarn Sim M-1280";
    usb.factory_date = "2023-11-08";
    usb.port = "USB3-1";
    usb.port_type = Tarn::PortType_USB;
    usb.board_model = 3;
    usb.width = 1280;
    usb.height = 1024;
    usb.color = false;
    usb.capture_modes = Tarn::CaptureMode_Fast | Tarn::CaptureMode_Normal | Tarn::CaptureMode_Ultra |
                        Tarn::CaptureMode_Robust;
    usb.projector_colors = Tarn::ProjectorColor_Blue;
    usb.working_distance_near_mm = 300;
    usb.working_distance_far_mm = 1500;
    // Both keep the scene where it was laid out, inside their ranges.
    usb.scene_distance_mm = 800.0;

    DeviceModel gige;
    gige.serial = "TSG1920-30952";
    gige.name = "Tarn Sim C-1920";
    gige.factory_date = "2024-03-21";
    gige.port = "192.168.10.21";
    gige.port_type = Tarn::PortType_GIGE;
    gige.board_model = 5;
    gige.width = 1920;
    gige.height = 1200;
    gige.color = true;
    gige.support_extra = true;
    gige.support_protective_cover = true;
    gige.capture_modes = Tarn::CaptureMode_Fast | Tarn::CaptureMode_Normal | Tarn::CaptureMode_Ultra |
                         Tarn::CaptureMode_Robust | Tarn::CaptureMode_AntiInterReflection | Tarn::CaptureMode_FixedLineScan;
    gige.projector_colors = Tarn::ProjectorColor_Blue | Tarn::ProjectorColor_White;
    gige.working_distance_near_mm = 500;
    gige.working_distance_far_mm = 2500;
    gige.scene_distance_mm = 800.0;
    // 150 mm aside and 150 mm back, turned to the scene: the two default
    // devices see the same markers from two viewpoints (the wider colour
    // frame would miss the top and bottom markers from the first's place).
    gige.cell_from_device = {scene::rotation_y(scene::radians(-8.0)), {150.0, 0.0, -150.0}};
    return {usb, gige};
}

}  // namespace tarnsim
