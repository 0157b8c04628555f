// The manifest of a recording (README, "Recordings"):
//
//   {"format": "tarn-recording", "version": 1, "mode": "X1" | "X2",
//    "camera": "Left",            X1: the camera recorded (default Left)
//    "frame": "Left",             whose frame the points are in (default: X1 the camera, X2 Left)
//    "width": 1280, "height": 1024, "color": false,
//    "device": {...},             optional: the description, device-configuration keys
//    "cameras": {"Left": {"intrinsics": [9], "distortion": [5], "extrinsic": [16]}, ...},
//    "capture_options": {...},    optional: the options the frames were captured with
//    "frames": [{"points": "0000/points.ply", "image": ..., "right_image": ..., "extra_image": ...,
//                "depth": ..., "confidence": ..., "correspondence": ..., "time": "..."}, ...]}
//
// File names are relative to the folder and stay inside it.
#include "replay/recording.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "Tarn/ErrorCodes.h"
#include "core/enum_names.h"
#include "core/last_error.h"
#include "formats/buffered_input.h"
#include "formats/file_io.h"
#include "formats/json_file.h"
#include "formats/npy.h"
#include "formats/ply_header.h"

namespace tarnsim::replay {
namespace {

using json = nlohmann::json;
namespace E = Tarn::ErrorCode;

// Thrown only inside this file, caught by open_recording.
struct Refusal {
    int code;
    std::string what;
};

[[noreturn]] void refuse(std::string what, int code = E::FormatError) { throw Refusal{code, std::move(what)}; }

const char* const kTopKeys[] = {"format", "version", "mode", "camera", "frame", "width", "height", "color",
                                "device", "cameras", "capture_options", "frames"};
const char* const kFrameKeys[] = {"points", "image", "right_image", "extra_image", "depth", "confidence",
                                  "correspondence", "time"};
const char* const kCameraKeys[] = {"intrinsics", "distortion", "extrinsic"};
// What the recording itself decides about the device.
const char* const kDeviceKeysOfTheRecording[] = {"width", "height", "color", "x1", "x2", "extra", "pose", "replay", "at_end"};

template <std::size_t N>
void only_keys(const json& object, const char* const (&keys)[N], const std::string& where) {
    if (!object.is_object()) refuse(where + " must be an object");
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : keys) known = known || it.key() == key;
        if (!known) refuse(where + " has an unknown key \"" + it.key() + "\"");
    }
}

int integer(const json& object, const char* key, int lo, int hi, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) refuse(where + "." + key + " is required");
    if (!it->is_number_integer() || it->get<long long>() < lo || it->get<long long>() > hi)
        refuse(where + "." + key + " must be an integer within " + std::to_string(lo) + ".." + std::to_string(hi));
    return it->get<int>();
}

void numbers(const json& object, const char* key, double* out, std::size_t n, const std::string& where) {
    auto it = object.find(key);
    const std::string at = where + "." + key;
    if (it == object.end()) refuse(at + " is required");
    if (!it->is_array() || it->size() != n) refuse(at + " must be a list of " + std::to_string(n) + " numbers");
    for (std::size_t i = 0; i < n; ++i) {
        if (!(*it)[i].is_number()) refuse(at + " must be a list of " + std::to_string(n) + " numbers");
        out[i] = (*it)[i].get<double>();
        if (!std::isfinite(out[i])) refuse(at + " holds a value that is not finite");
    }
}

Tarn::CameraID camera_named(const json& object, const char* key, Tarn::CameraID fallback, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_string())
        for (const auto& name : single_camera_names())
            if (it->get_ref<const std::string&>() == name.second) return Tarn::CameraID(name.first);
    refuse(where + "." + key + " must be \"Left\", \"Right\" or \"Extra\"");
}

// `name` joined to the folder; refused when it could leave the folder.
std::string file_in(const std::string& folder, const json& value, const std::string& at) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) refuse(at + " must be a file name");
    const std::string& name = value.get_ref<const std::string&>();
    if (name.size() > 4096 || name[0] == '/' || name.find('\0') != std::string::npos)
        refuse(at + " \"" + name + "\" must be a path relative to the recording's folder");
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            refuse(at + " \"" + name + "\" leaves the recording's folder");
        start = end + 1;
    }
    const std::string path = folder + "/" + name;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) refuse(at + ": no file " + tarnsim::quoted(path), E::NotFound);
    if (!S_ISREG(info.st_mode)) refuse(at + ": " + tarnsim::quoted(path) + " is not a regular file", E::IoError);
    return path;
}

scene::CameraModel read_camera(const json& object, int width, int height, const std::string& where) {
    only_keys(object, kCameraKeys, where);
    double k[9], extrinsic[16];
    scene::CameraModel camera;
    numbers(object, "intrinsics", k, 9, where);
    numbers(object, "distortion", camera.distortion, 5, where);
    numbers(object, "extrinsic", extrinsic, 16, where);
    if (!(k[0] > 0) || !(k[4] > 0) || k[1] != 0 || k[3] != 0 || k[6] != 0 || k[7] != 0 || k[8] != 1)
        refuse(where + ".intrinsics must be [fx, 0, cx, 0, fy, cy, 0, 0, 1] with fx and fy above 0");
    if (k[2] < -0.5 || k[2] > width - 0.5 || k[5] < -0.5 || k[5] > height - 0.5)
        refuse(where + ".intrinsics: the principal point (" + std::to_string(k[2]) + ", " + std::to_string(k[5]) +
               ") lies outside the " + std::to_string(width) + " x " + std::to_string(height) + " image");
    if (!scene::pose_from_matrix(extrinsic, camera.world_from_camera, 1e-5))
        refuse(where + ".extrinsic is not a rigid transform (a rotation, a translation, and a last row 0 0 0 1)");
    camera.width = width;
    camera.height = height;
    camera.fx = k[0], camera.cx = k[2], camera.fy = k[4], camera.cy = k[5];
    return camera;
}

bool is_identity(const scene::Pose& pose) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::abs(pose.rotation.m[r][c] - (r == c ? 1.0 : 0.0)) > 1e-6) return false;
    return std::abs(pose.translation.x) + std::abs(pose.translation.y) + std::abs(pose.translation.z) <= 1e-6;
}

// The point file's header: the vertex count of the grid, x, y and z, and
// whether it holds normals.
bool ply_normals(const std::string& path, int width, int height) {
    const std::uint64_t vertices = std::uint64_t(width) * std::uint64_t(height);
    FileHandle file = open_for_reading(path, "PLY file");
    if (!file) throw Refusal{last_error_code(), last_error_message()};
    BufferedInput in(file.get());
    PlyHeader header;
    const std::string where = "PLY file " + tarnsim::quoted(path);
    if (!read_ply_header(in, where, header)) throw Refusal{last_error_code(), last_error_message()};
    for (const PlyElement& e : header.elements) {
        if (e.name != "vertex") continue;
        if (e.count != vertices)
            refuse(where + " holds " + std::to_string(e.count) + " vertices; the recording's maps have " +
                   std::to_string(vertices));
        if (header.grid_width != 0 && (header.grid_width != std::uint64_t(width) || header.grid_height != std::uint64_t(height)))
            refuse(where + " is an organised " + std::to_string(header.grid_width) + " x " +
                   std::to_string(header.grid_height) + " point map; the recording's maps are " + std::to_string(width) +
                   " x " + std::to_string(height));
        int found = 0;
        for (const PlyProperty& p : e.properties)
            if (!p.list) found |= p.name == "x" ? 1 : p.name == "y" ? 2 : p.name == "z" ? 4 : p.name == "nx" ? 8 : p.name == "ny" ? 16 : p.name == "nz" ? 32 : 0;
        if ((found & 7) != 7) refuse(where + " has no x, y and z in its vertices");
        return (found & 56) == 56;
    }
    refuse(where + " has no vertex element");
}

void check_npy(const std::string& path, const std::vector<std::uint64_t>& shape, const char* what) {
    NpyHeader header;
    if (!read_npy_header(path, header)) throw Refusal{last_error_code(), last_error_message()};
    if (header.shape != shape)
        refuse("NumPy file " + tarnsim::quoted(path) + " holds a " + what + " of shape " + shape_text(header.shape) +
               "; expected " + shape_text(shape));
}

void read_frames(const json& list, Recording& r) {
    const std::string where = tarnsim::quoted(r.manifest) + " frames";
    if (!list.is_array() || list.empty()) refuse(where + " must be a non-empty list");
    const std::uint64_t w = std::uint64_t(r.width), h = std::uint64_t(r.height);
    const char* const image_keys[3] = {"image", "right_image", "extra_image"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& item = list[i];
        const std::string at = tarnsim::quoted(r.manifest) + " frames[" + std::to_string(i) + "]";
        only_keys(item, kFrameKeys, at);
        FrameFiles f;
        if (!item.contains("points")) refuse(at + ".points is required");
        f.points = file_in(r.folder, item["points"], at + ".points");
        const bool normals = ply_normals(f.points, r.width, r.height);
        if (i == 0) r.normals = normals;
        if (normals != r.normals)
            refuse("PLY file " + tarnsim::quoted(f.points) + (normals ? " holds" : " lacks") + " normals, unlike the first frame's");
        for (int slot = 0; slot < 3; ++slot) {
            const bool has = item.contains(image_keys[slot]);
            const bool expected = list[0].contains(image_keys[slot]);
            if (has != expected)
                refuse(at + (has ? " has " : " lacks ") + image_keys[slot] + ", unlike the first frame");
            if (!has) continue;
            const int own_slot = r.mode == RecordedMode::X1 ? camera_slot(r.camera) : slot;
            if ((r.mode == RecordedMode::X1 && slot != 0) || !r.present[own_slot])
                refuse(at + "." + image_keys[slot] + ": the recording describes no such camera" +
                       (r.mode == RecordedMode::X1 ? " (an X1 recording has one image: \"image\")" : ""));
            f.images[own_slot] = file_in(r.folder, item[image_keys[slot]], at + "." + image_keys[slot]);
        }
        if (item.contains("depth")) {
            f.depth = file_in(r.folder, item["depth"], at + ".depth");
            check_npy(f.depth, {h, w}, "depth map");
        }
        if (item.contains("confidence")) {
            f.confidence = file_in(r.folder, item["confidence"], at + ".confidence");
            check_npy(f.confidence, {h, w}, "confidence map");
        }
        if (item.contains("correspondence")) {
            if (r.mode != RecordedMode::X2) refuse(at + ".correspondence: only X2 recordings have one");
            f.correspondence = file_in(r.folder, item["correspondence"], at + ".correspondence");
            check_npy(f.correspondence, {h, w, 2}, "correspondence map");
        }
        if (item.contains("time")) {
            if (!item["time"].is_string()) refuse(at + ".time must be a text");
            f.time = item["time"].get<std::string>();
        }
        r.frames.push_back(std::move(f));
    }
}

void read_manifest(const json& m, Recording& r) {
    const std::string where = tarnsim::quoted(r.manifest);
    only_keys(m, kTopKeys, where);
    if (m.value("format", json()) != "tarn-recording") refuse(where + ": \"format\" must be \"tarn-recording\"");
    if (integer(m, "version", 1, 1000, where) != 1) refuse(where + ": \"version\" " + m["version"].dump() + " is not 1");
    const json mode = m.value("mode", json());
    if (mode != "X1" && mode != "X2") refuse(where + ".mode must be \"X1\" or \"X2\"");
    r.mode = mode == "X1" ? RecordedMode::X1 : RecordedMode::X2;
    if (r.mode == RecordedMode::X2 && m.contains("camera")) refuse(where + ".camera: an X2 recording has no single camera");
    r.camera = camera_named(m, "camera", Tarn::CameraID_Left, where);
    r.frame = camera_named(m, "frame", r.camera, where);
    r.width = integer(m, "width", 16, 8192, where);
    r.height = integer(m, "height", 16, 8192, where);
    if (m.contains("color") && !m["color"].is_boolean()) refuse(where + ".color must be true or false");
    r.colour = m.value("color", false);

    if (!m.contains("cameras")) refuse(where + ".cameras is required");
    const json& cameras = m["cameras"];
    if (!cameras.is_object()) refuse(where + ".cameras must be an object");
    for (auto it = cameras.begin(); it != cameras.end(); ++it) {
        const Tarn::CameraID id = camera_named(json::object({{"camera", it.key()}}), "camera", Tarn::CameraID_NONE,
                                               where + ".cameras: key \"" + it.key() + "\";");
        const int slot = camera_slot(id);
        r.cameras[slot] = read_camera(it.value(), r.width, r.height, where + ".cameras." + it.key());
        r.present[slot] = true;
    }
    const std::vector<Tarn::CameraID> needed = r.mode == RecordedMode::X1
                                                   ? std::vector<Tarn::CameraID>{r.camera, r.frame}
                                                   : std::vector<Tarn::CameraID>{Tarn::CameraID_Left, Tarn::CameraID_Right, r.frame};
    for (Tarn::CameraID id : needed)
        if (!r.present[camera_slot(id)])
            refuse(where + ".cameras lacks " + camera_name(id) +
                   ", which the recording's mode, camera and frame need");
    if (r.present[0] && !is_identity(r.cameras[0].world_from_camera))
        refuse(where + ".cameras.Left.extrinsic contradicts the device's frame, which is the left camera's: it must be the identity");

    if (m.contains("device")) {
        r.device = m["device"];
        if (!r.device.is_object()) refuse(where + ".device must be an object");
        for (const char* key : kDeviceKeysOfTheRecording)
            if (r.device.contains(key))
                refuse(where + ".device." + key + ": the recording itself decides this (its width, height, color, mode and cameras)");
    } else {
        r.device = json::object();
    }
    if (m.contains("capture_options")) {
        r.capture_options = m["capture_options"];
        if (!r.capture_options.is_object()) refuse(where + ".capture_options must be an object");
    }
    if (!m.contains("frames")) refuse(where + ".frames is required");
    read_frames(m["frames"], r);
}

}  // namespace

std::string camera_name(Tarn::CameraID camera) {
    for (const auto& name : single_camera_names())
        if (name.first == unsigned(camera)) return name.second;
    return std::to_string(unsigned(camera));
}

int camera_slot(Tarn::CameraID camera) {
    return camera == Tarn::CameraID_Right ? 1 : camera == Tarn::CameraID_Extra ? 2 : 0;
}

bool open_recording(const std::string& folder, Recording& recording) {
    Recording r;
    r.folder = folder;
    r.manifest = folder + "/recording.json";
    try {
        json manifest;
        if (!read_json_file(r.manifest, "recording manifest " + tarnsim::quoted(r.manifest), E::NotFound, manifest)) return false;
        read_manifest(manifest, r);
    } catch (const Refusal& refusal) {
        return fail(false, refusal.code, "recording " + tarnsim::quoted(folder) + ": " + refusal.what);
    } catch (const std::bad_alloc&) {
        return fail(false, E::OutOfMemory, "no memory to read the recording " + tarnsim::quoted(folder));
    } catch (const std::exception& error) {
        return fail(false, E::FormatError, "recording " + tarnsim::quoted(folder) + ": " + error.what());
    }
    recording = std::move(r);
    return true;
}

}  // namespace tarnsim::replay
