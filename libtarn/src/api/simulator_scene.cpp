// The simulator's scene controls (Tarn/Simulator.h): the objects of a
// device's cell, the robot, and the ground truth of captures.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "cameras/capture_truth.h"
#include "cameras/device_scene.h"
#include "core/operation.h"
#include "devices/device_table.h"
#include "devices/mesh_library.h"
#include "devices/scene_file.h"

using namespace tarnsim;

namespace {

namespace Error = Tarn::ErrorCode;

// The loaded device a control names. Replay devices look at no scene.
Expected<std::shared_ptr<VirtualDevice>> scene_device(const char* serial) {
    // Serial is checked first because the messages below concatenate it.
    if (!serial) return Failure{Error::InvalidArgument, "no serial number given"};
    auto device = loaded_device(serial);
    if (!device) return Failure{Error::NotFound, std::string("no loaded device ") + serial + " (SystemInit loads them)"};
    // A device that serves a recording is refused here, so every scene control fails with
    // Unsupported on it.
    if (device->model.replay)
        return Failure{Error::Unsupported, std::string("device ") + serial + " serves a recording and has no scene"};
    return device;
}

// Fills `pose` from a 4 x 4 matrix. `what` names the matrix in messages; for example, "object
// pose" gives "no object pose given".
Status rigid(const double* matrix, scene::Pose& pose, const char* what) {
    if (!matrix) return Failure{Error::InvalidArgument, std::string("no ") + what + " given"};
    if (!scene::pose_from_matrix(matrix, pose))
        return Failure{Error::InvalidArgument, std::string("the ") + what +
                                                   " is not a rigid transform (a rotation, a translation, and a last row 0 0 0 1)"};
    return {};
}

// Concatenates serial, so it must not be null. It is used only after scene_device has accepted the
// serial.
std::string on_device(const char* serial) { return std::string(" (device ") + serial + ")"; }

}  // namespace

extern "C" {

// The arguments are checked in order: device, pose, scale, albedo, material, mesh name. The mesh
// is loaded only after that, so a bad argument fails before any file is read. The object reaches
// the cell only if the load succeeds.
int tarnsim_add_object(const char* serial, int id, const char* mesh_file, const double* cell_from_object16,
                       double scale, const double* albedo_bgr3, double specular, double shininess) {
    return enter("tarnsim_add_object", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        CellObject object;
        object.id = id;
        TARN_TRY(rigid(cell_from_object16, object.cell_from_object, "object pose"));
        // The negated range test also rejects NaN. A scale of 0 or 2e6 fails.
        if (!(scale >= 1e-6 && scale <= 1e6)) return Failure{Error::InvalidArgument, "the scale must be within 1e-6..1e6"};
        if (!albedo_bgr3) return Failure{Error::InvalidArgument, "no albedo given"};
        object.scale = scale;
        object.material.albedo = {albedo_bgr3[0], albedo_bgr3[1], albedo_bgr3[2]};
        object.material.specular = specular;
        object.material.shininess = shininess;
        // after() puts "material: " in front of the material check's message.
        TARN_TRY(check_material(object.material).after("material: "));
        if (!mesh_file || !*mesh_file) return Failure{Error::InvalidArgument, "no mesh file given"};
        object.mesh_path = mesh_file;
        TARN_ASSIGN_OR_RETURN(object.shape, load_mesh(object.mesh_path));
        TARN_TRY(device->model.cell->add(std::move(object)));
        return 0;
    });
}

int tarnsim_remove_object(const char* serial, int id) {
    return enter("tarnsim_remove_object", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        TARN_TRY(device->model.cell->remove(id));
        return 0;
    });
}

// The matrix is checked before the cell is asked, so a non-rigid pose fails even for an unknown
// id.
int tarnsim_set_object_pose(const char* serial, int id, const double* cell_from_object16) {
    return enter("tarnsim_set_object_pose", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        scene::Pose pose;
        TARN_TRY(rigid(cell_from_object16, pose, "object pose"));
        TARN_TRY(device->model.cell->set_pose(id, pose));
        return 0;
    });
}

// The object is looked up before the output pointer is checked, so an unknown id reports the
// cell's error first.
int tarnsim_get_object_pose(const char* serial, int id, double* cell_from_object16) {
    return enter("tarnsim_get_object_pose", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        TARN_ASSIGN_OR_RETURN(const CellObject object, device->model.cell->find(id));
        if (!cell_from_object16) return Failure{Error::InvalidArgument, "no matrix to write to"};
        scene::matrix_from_pose(object.cell_from_object, cell_from_object16);
        return 0;
    });
}

// Returns the total number of ids but copies at most capacity of them. With 5 objects and capacity
// 3, the first 3 are written and 5 is returned; capacity 0 with null ids only counts.
int tarnsim_object_ids(const char* serial, int* ids, int capacity) {
    return enter("tarnsim_object_ids", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        if (capacity < 0 || (capacity > 0 && !ids)) return Failure{Error::InvalidArgument, "no room for the ids"};
        const std::vector<int> list = device->model.cell->ids();
        std::copy_n(list.begin(), std::min(list.size(), std::size_t(capacity)), ids);
        return int(list.size());
    });
}

int tarnsim_set_builtin_cell(const char* serial, int shown) {
    return enter("tarnsim_set_builtin_cell", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        device->model.cell->set_builtin(shown != 0);
        return 0;
    });
}

int tarnsim_get_board_pose(const char* serial, double* cell_from_board16) {
    return enter("tarnsim_get_board_pose", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        if (!cell_from_board16) return Failure{Error::InvalidArgument, "no matrix to write to"};
        // The board pose is computed from the device's cell layout and the cell's current state.
        const scene::Pose pose = cameras::cell_from_board(cameras::cell_layout(device->model), device->model.cell->state());
        scene::matrix_from_pose(pose, cell_from_board16);
        return 0;
    });
}

// Holding nothing installs a default RobotMount without reading either matrix. Otherwise both
// matrices are checked before the lock is taken, so a bad one leaves the previous mount in place.
int tarnsim_robot_mount(const char* serial, int holds, const double* cell_from_base16, const double* flange_from_held16) {
    return enter("tarnsim_robot_mount", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        RobotMount mount;
        if (holds == TARNSIM_ROBOT_HOLDS_NOTHING) {
            std::lock_guard<std::mutex> lock(device->mutex);
            device->robot = mount;
            return 0;
        }
        if (holds != TARNSIM_ROBOT_HOLDS_DEVICE && holds != TARNSIM_ROBOT_HOLDS_BOARD)
            return Failure{Error::InvalidArgument, "the robot holds the device (1) or the board (2), or nothing (0)"};
        TARN_TRY(rigid(cell_from_base16, mount.cell_from_base, "robot's base pose"));
        TARN_TRY(rigid(flange_from_held16, mount.flange_from_held, "mounting on the flange"));
        mount.holds = holds == TARNSIM_ROBOT_HOLDS_DEVICE ? RobotHolds::Device : RobotHolds::Board;
        std::lock_guard<std::mutex> lock(device->mutex);
        device->robot = mount;
        return 0;
    });
}

// The flange pose is stored and the mount copied under the device mutex. A device-held mount also
// moves cell_from_device inside the lock. A board-held mount is applied to the cell after the lock
// is released.
int tarnsim_robot_move(const char* serial, const double* base_from_flange16) {
    return enter("tarnsim_robot_move", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto device, scene_device(serial));
        scene::Pose flange;
        TARN_TRY(rigid(base_from_flange16, flange, "flange pose"));
        RobotMount robot;
        {
            std::lock_guard<std::mutex> lock(device->mutex);
            // A mount must exist first, so a move without tarnsim_robot_mount fails with
            // WrongState.
            if (device->robot.holds == RobotHolds::Nothing)
                return Failure{Error::WrongState, "no robot is mounted" + on_device(serial) + "; call tarnsim_robot_mount first"};
            device->robot.base_from_flange = flange;
            robot = device->robot;
            if (robot.holds == RobotHolds::Device) device->cell_from_device = robot.cell_from_held();
        }
        if (robot.holds == RobotHolds::Board) device->model.cell->set_board_pose(robot.cell_from_held());
        return 0;
    });
}

// The depth map's value pointer identifies the capture. Width and height are optional outputs, and
// the return value is the number of objects with a pose.
int tarnsim_capture_truth_size(const void* depth_map_values, int* width, int* height) {
    return enter("tarnsim_capture_truth_size", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto truth, cameras::truth_of_camera(depth_map_values));
        if (width) *width = truth->view->geometry.width;
        if (height) *height = truth->view->geometry.height;
        return int(truth->camera_from_object.size());
    });
}

// Every per-pixel output is optional. Each one given must hold one entry per pixel, or three for
// points.
int tarnsim_capture_truth(const void* depth_map_values, int width, int height, double* depth, double* points, int* ids,
                          unsigned char* unlit, int capacity, int* object_ids, double* camera_from_object16) {
    return enter("tarnsim_capture_truth", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto truth, cameras::truth_of_camera(depth_map_values));
        const scene::RenderOutput& seen = truth->view->geometry;
        if (width != seen.width || height != seen.height)
            return Failure{Error::InvalidArgument, "the capture is " + std::to_string(seen.width) + " x " +
                                                       std::to_string(seen.height) + ", not " + std::to_string(width) +
                                                       " x " + std::to_string(height)};
        // The poses follow the same rule as tarnsim_object_ids: capacity 0 allows null arrays.
        if (capacity < 0 || (capacity > 0 && (!object_ids || !camera_from_object16)))
            return Failure{Error::InvalidArgument, "no room for the objects' poses"};
        const std::size_t pixels = seen.hit.size();
        for (std::size_t p = 0; p < pixels; ++p) {
            const bool hit = seen.hit[p] != 0;
            // Pixels that missed are written as zero depth and zero points.
            const scene::Vec3 point = hit ? seen.points[p] : scene::Vec3{};
            if (depth) depth[p] = point.z;
            if (points) points[3 * p] = point.x, points[3 * p + 1] = point.y, points[3 * p + 2] = point.z;
            // Ids are 0 when the render kept no object layer.
            if (ids) ids[p] = seen.object.empty() ? 0 : seen.object[p];
            // A pixel is marked unlit only if it was hit and is in shadow.
            if (unlit) unlit[p] = hit && seen.shadow[p] ? 1 : 0;
        }
        // At most capacity poses are copied, 16 doubles each, while the full count is returned.
        const std::size_t count = std::min(truth->camera_from_object.size(), std::size_t(capacity));
        for (std::size_t i = 0; i < count; ++i) {
            object_ids[i] = truth->camera_from_object[i].first;
            scene::matrix_from_pose(truth->camera_from_object[i].second, camera_from_object16 + 16 * i);
        }
        return int(truth->camera_from_object.size());
    });
}

int tarnsim_capture_recorded(const void* depth_map_values, char* buffer, int capacity) {
    return enter("tarnsim_capture_recorded", -1, [&]() -> Expected<int> {
        TARN_ASSIGN_OR_RETURN(const auto result, cameras::recorded_capture_of_camera(depth_map_values));
        // Empty metadata is treated as "{}". The "frame" key is added or replaced by the recorded
        // index.
        nlohmann::json served = nlohmann::json::parse(result->recorded_metadata.empty() ? "{}" : result->recorded_metadata);
        served["frame"] = result->recorded_index;
        const std::string text = served.dump();
        if (capacity < 0 || (capacity > 0 && !buffer)) return Failure{Error::InvalidArgument, "no room for the text"};
        // snprintf truncates and always ends the text with a NUL. The return value excludes that
        // NUL, so a 20-character text needs a capacity of 21 to come back whole.
        if (capacity > 0) std::snprintf(buffer, std::size_t(capacity), "%s", text.c_str());
        return int(text.size());
    });
}

}  // extern "C"
