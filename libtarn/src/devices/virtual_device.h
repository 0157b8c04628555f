// A simulated device: what the configuration describes and the state it
// keeps (network settings, which camera object uses it, where it stands,
// its protective cover, its warm-up and its place in its noise stream).
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>

#include "Tarn/System.h"
#include "devices/protective_cover.h"
#include "devices/robot.h"
#include "devices/scene_cell.h"
#include "devices/warm_up_clock.h"
#include "replay/replay_stream.h"
#include "scene/geometry.h"

namespace tarnsim {

// How large a device's systematic 3D error is (cameras/physical_model.h).
enum class AccuracyClass { Industrial, Metrology };

// One device as the configuration describes it.
struct DeviceModel {
    std::string serial;
    std::string name;
    std::string factory_date;  // YYYY-MM-DD
    std::string port;          // e.g. "USB3-1" or "192.168.10.21"
    Tarn::PortType port_type = Tarn::PortType_USB;
    int board_model = 0;
    int width = 0;   // camera resolution
    int height = 0;
    bool color = false;  // cameras deliver BGR8 images, else Mono8
    bool support_x1 = true;
    bool support_x2 = true;
    bool support_extra = false;
    bool support_protective_cover = false;
    unsigned capture_modes = 0;     // Tarn::CaptureMode bits
    unsigned projector_colors = 0;  // Tarn::ProjectorColor bits
    int working_distance_near_mm = 0;
    int working_distance_far_mm = 0;
    // Where the scene's plane stands in front of the device, mm; 0: the
    // middle of the working range.
    double scene_distance_mm = 0.0;
    bool firmware_match = true;
    int mtu = 1500;  // of each network part; GigE devices only
    // Where the device stands in the cell, the frame the scene is fixed in
    // (the identity: where the scene was laid out for).
    scene::Pose cell_from_device;
    AccuracyClass accuracy = AccuracyClass::Industrial;
    // Seeds the device's noise stream, with TARN_SIM_SEED (0: the fixed default).
    std::uint64_t seed = 0;
    // How long the device had been switched on when SystemInit found it, s.
    double warm_up_seconds = 0.0;
    // A replay device serves this recording instead of looking at the scene.
    std::shared_ptr<replay::ReplayStream> replay;
    // The "scene" file (resolved); empty: the built-in cell alone.
    std::string scene_file;
    // What the device looks at besides the built-in cell: the scene file's
    // cell, shared by the devices naming that file, or a cell of its own.
    std::shared_ptr<SceneCell> cell;
};

struct NetworkSettings {
    Tarn::NetworkType type = Tarn::NetworkType_DHCP;
    std::string ip, netmask, gateway;  // dotted IPv4, at most 15 characters
    int mtu = 1500;
};

struct VirtualDevice {
    DeviceModel model;

    std::mutex mutex;  // guards what follows
    std::array<NetworkSettings, 4> network;  // by Tarn::NetworkDevice
    // The camera object that has the device open, if any (a handle's slot
    // word; 0 for none): a device serves one camera object at a time.
    std::uint32_t opened_by = 0;
    // Where the device stands now; tests move it with tarnsim_set_device_pose.
    scene::Pose cell_from_device;
    ProtectiveCover cover;  // the device's own: every camera object sees it
    // Captures since power-up (SystemInit): each capture's place in the
    // device's noise stream, whichever camera object takes it.
    std::uint64_t captures = 0;
    // A robot holding the device or the board (tarnsim_robot_mount).
    RobotMount robot;
    // Power-up is SystemInit: the device stays warm between Close and Open.
    WarmUpClock warm_up;

    Tarn::DeviceInfo info() const;
};

}  // namespace tarnsim
