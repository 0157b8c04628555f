// A robot in the cell holding a device (eye in hand) or the calibration
// board (eye to hand) on its flange: moving the flange moves what it holds.
#pragma once

#include "scene/geometry.h"

namespace tarnsim {

enum class RobotHolds { Nothing, Device, Board };

struct RobotMount {
    RobotHolds holds = RobotHolds::Nothing;
    scene::Pose cell_from_base;    // where the robot stands
    scene::Pose flange_from_held;  // how the device or board sits on the flange
    scene::Pose base_from_flange;  // where the robot moved its flange last

    // Where what the robot holds stands in the cell.
    scene::Pose cell_from_held() const { return cell_from_base * base_from_flange * flange_from_held; }
};

}  // namespace tarnsim
