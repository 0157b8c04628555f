// A recording: captures of a device kept in a folder, described by the
// manifest recording.json beside them (layout in the README, "Recordings").
// Opening one checks the manifest and every file's header, so a broken
// recording is refused when the system starts rather than mid-run; what
// only the whole file shows (a truncated body) is refused by the capture
// that reads it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Tarn/Enums.h"
#include "core/failure.h"
#include "formats/file_io.h"
#include "formats/json_file.h"
#include "scene/camera_model.h"

namespace tarnsim::replay {

enum class RecordedMode { X1, X2 };

// Files of one frame, as paths to open; an empty path: not recorded.
struct FrameFiles {
    std::string points;       // binary or ASCII PLY, width x height vertices; required
    std::string images[3];    // by camera: left, right, extra
    std::string depth;        // .npy (height, width); else z of the points
    std::string confidence;   // .npy (height, width); else 1 where there is a point
    std::string correspondence;  // X2, .npy (height, width, 2); else projected onto the right camera
    std::string time;         // when it was captured, as recorded
    // What the recorder measured about the capture (time, sequence,
    // timestamp, duration, temperatures), as a JSON object's text.
    std::string metadata;
};

struct Recording {
    std::string folder;
    std::string manifest;  // the manifest's path, for messages
    InsideFolder inside;   // every file of the recording lies in its folder (formats/file_io.h)
    RecordedMode mode = RecordedMode::X1;
    Tarn::CameraID camera = Tarn::CameraID_Left;  // X1: the camera recorded; X2: Left
    Tarn::CameraID frame = Tarn::CameraID_Left;   // whose frame the points are in
    int width = 0;
    int height = 0;
    bool colour = false;
    bool normals = false;   // the point files hold normals
    bool present[3] = {false, false, false};  // cameras described, by slot
    scene::CameraModel cameras[3];            // by slot: intrinsics, lens, pose in the device's frame
    JsonValue device;            // the description: device-configuration keys
    JsonValue capture_options;   // the options the frames were captured with; null: not recorded
    // What one count of a uint16 map stands for: millimetres of depth, and a
    // confidence (float maps are read as they are).
    double depth_scale = 1.0;
    double confidence_scale = 1.0 / 65535.0;
    std::vector<FrameFiles> frames;
};

// Reads the recording in `folder` (its manifest and every file's header).
// Every file it names, and the manifest, must be a regular file whose real
// path (links followed) lies inside the folder's. Else a Failure: NotFound,
// IoError, FormatError, each message naming the file and the fault.
Status open_recording(const std::string& folder, Recording& recording);

}  // namespace tarnsim::replay
