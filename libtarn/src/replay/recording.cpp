// The manifest of a recording (README, "Recordings"):
//
//   {"format": "tarn-recording", "version": 1, "mode": "X1" | "X2",
//    "camera": "Left",            X1: the camera recorded (default Left)
//    "frame": "Left",             whose frame the points are in (default: X1 the camera, X2 Left)
//    "width": 1280, "height": 1024, "color": false,
//    "device": {...},             optional: the description, device-configuration keys
//    "cameras": {"Left": {"intrinsics": [9], "distortion": [5], "extrinsic": [16]}, ...},
//    "capture_options": {...},    optional: the options the frames were captured with
//    "depth_scale": 1.0,          optional: millimetres a count of a uint16 depth map
//    "confidence_scale": 1/65535, optional: the confidence a count of a uint16 confidence map
//    "frames": [{"points": "0000/points.ply", "image": ..., "right_image": ..., "extra_image": ...,
//                "depth": ..., "confidence": ..., "correspondence": ...,
//                "time": "...", "sequence": 1, "timestamp": 1.7e9, "duration": 0.2,
//                "temperatures": {"projector": 40.5}}, ...]}     the last five optional
//
// File names are relative to the folder and stay inside it: no absolute
// path, no "..", and what a name leads to, links followed, must be a regular
// file inside the folder (each reader opens it so, here and at the capture).
#include "replay/recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Tarn/ErrorCodes.h"
#include "core/enum_names.h"
#include "formats/file_io.h"
#include "formats/json_file.h"
#include "formats/json_fields.h"
#include "formats/npy.h"
#include "formats/ply.h"
#include "geometry/lens.h"

namespace tarnsim::replay {
namespace {

using json = nlohmann::json;
namespace E = Tarn::ErrorCode;

using json_fields::refusal;

// These are the keys each level of the manifest accepts. only_keys refuses any other key, so a
// misspelt key fails the open instead of being silently ignored.
const char* const kTopKeys[] = {"format", "version", "mode", "camera", "frame", "width", "height", "color",
                                "device", "cameras", "capture_options", "depth_scale", "confidence_scale", "frames"};
const char* const kFrameKeys[] = {"points", "image", "right_image", "extra_image", "depth", "confidence",
                                  "correspondence", "time", "sequence", "timestamp", "duration", "temperatures"};
const char* const kCameraKeys[] = {"intrinsics", "distortion", "extrinsic"};
// What the recording itself decides about the device.
const char* const kDeviceKeysOfTheRecording[] = {"width", "height", "color", "x1", "x2", "extra", "pose", "replay", "at_end"};

// A non-object is refused before any key is looked at. unknown_key yields a key outside `keys`, or
// null when every key is known.
template <std::size_t N>
Status only_keys(const json& object, const char* const (&keys)[N], const std::string& where) {
    if (!object.is_object()) return refusal(where + " must be an object");
    if (const std::string* key = json_fields::unknown_key(object, keys))
        return refusal(where + " has an unknown key \"" + *key + "\"");
    return {};
}

// The returned pointer points into `object` and is valid only while that object lives unchanged. A
// missing key is reported with its full path, as where.key.
Expected<const json*> required(const json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return refusal(where + "." + key + " is required");
    return &*it;
}

// The key's path is passed on, so a range or type refusal from integer_value names the field. Both
// bounds are inclusive.
Expected<int> integer(const json& object, const char* key, int lo, int hi, const std::string& where) {
    TARN_ASSIGN_OR_RETURN(const json* value, required(object, key, where));
    return json_fields::integer_value(*value, where + "." + key + " ", lo, hi);
}

// Reads exactly n numbers into `out`, which must have room for n.
Status numbers(const json& object, const char* key, double* out, std::size_t n, const std::string& where) {
    TARN_ASSIGN_OR_RETURN(const json* value, required(object, key, where));
    return json_fields::numbers(*value, out, n, where + "." + key + " ");
}

// Anything other than one of the single camera names is refused, a non-string included. The name's
// position in single_camera_names gives the id.
Expected<Tarn::CameraID> camera_from(const json& value, const std::string& at) {
    unsigned id = 0;
    if (!value.is_string() || !value_named(value.get_ref<const std::string&>(), single_camera_names(), id))
        return refusal(at + " must be \"Left\", \"Right\" or \"Extra\"");
    return Tarn::CameraID(id);
}

// An absent key yields `fallback` without any check. A present key must name a camera.
Expected<Tarn::CameraID> camera_named(const json& object, const char* key, Tarn::CameraID fallback, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    return camera_from(*it, where + "." + key);
}

// `name` joined to the folder; refused when it could leave the folder, or
// when what it leads to is no regular file inside the folder.
Expected<std::string> file_in(const Recording& r, const json& value, const std::string& at) {
    // Emptiness is tested here before name[0] is read below.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return refusal(at + " must be a file name");
    const std::string& name = value.get_ref<const std::string&>();
    // Absolute names, names over 4096 characters and names with an embedded NUL are refused before
    // the file system is touched.
    if (name.size() > 4096 || name[0] == '/' || name.find('\0') != std::string::npos)
        return refusal(at + " \"" + name + "\" must be a path relative to the recording's folder");
    // Splits on '/' and refuses any component that is exactly "..": "a/../b" is refused, while
    // "a/..b" and "..." pass. The bound start <= size lets the last component be checked; "a/"
    // yields an empty last component, which passes.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return refusal(at + " \"" + name + "\" leaves the recording's folder");
        start = end + 1;
    }
    // The text checks cannot see where a link leads. open_for_reading is given r.inside to judge
    // the real target. Only its success matters here; the joined path is what the readers open
    // later.
    std::string path = r.folder + "/" + name;
    TARN_TRY(open_for_reading(path, "file", &r.inside).within(at));
    return path;
}

Expected<scene::CameraModel> read_camera(const json& object, int width, int height, const std::string& where) {
    TARN_TRY(only_keys(object, kCameraKeys, where));
    double k[9], distortion[5], extrinsic[16];
    TARN_TRY(numbers(object, "intrinsics", k, 9, where));
    TARN_TRY(numbers(object, "distortion", distortion, 5, where));
    TARN_TRY(numbers(object, "extrinsic", extrinsic, 16, where));
    // The lens checker's own message is kept and prefixed with the intrinsics path.
    const Expected<Lens> checked = lens_from_values(k, distortion);
    if (!checked) return refusal(where + ".intrinsics: " + checked.failure().message);
    const Lens& lens = *checked;
    // The device's cameras have no skew.
    if (lens.skew != 0) return refusal(where + ".intrinsics: the skew (second value) must be 0");
    // The principal point may lie from half a pixel before the first pixel centre to half a pixel
    // after the last: a width of 1280 allows cx from -0.5 to 1279.5.
    if (lens.cx < -0.5 || lens.cx > width - 0.5 || lens.cy < -0.5 || lens.cy > height - 0.5)
        return refusal(where + ".intrinsics: the principal point (" + std::to_string(lens.cx) + ", " +
                       std::to_string(lens.cy) + ") lies outside the " + std::to_string(width) + " x " +
                       std::to_string(height) + " image");
    scene::CameraModel camera;
    // 1e-5 is the tolerance within which the matrix must be a rotation plus translation.
    if (!scene::pose_from_matrix(extrinsic, camera.world_from_camera, 1e-5))
        return refusal(where + ".extrinsic is not a rigid transform (a rotation, a translation, and a last row 0 0 0 1)");
    camera.width = width;
    camera.height = height;
    // The skew is not copied, because it was required to be 0 above.
    camera.fx = lens.fx, camera.cx = lens.cx, camera.fy = lens.fy, camera.cy = lens.cy;
    std::copy(lens.distortion, lens.distortion + 5, camera.distortion);
    return camera;
}

// Each rotation entry must be within 1e-6 of the identity's, and the summed absolute translation
// must be at most 1e-6.
bool is_identity(const scene::Pose& pose) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::abs(pose.rotation.m[r][c] - (r == c ? 1.0 : 0.0)) > 1e-6) return false;
    return std::abs(pose.translation.x) + std::abs(pose.translation.y) + std::abs(pose.translation.z) <= 1e-6;
}

// Whether the point file holds normals, its header checked against the maps.
Expected<bool> ply_normals(const Recording& r, const std::string& path) {
    // Only the header is read, and it must declare width x height vertices laid out on the grid.
    // The body is left to the capture that reads it.
    bool normals = false;
    TARN_TRY(read_ply_layout(path, std::size_t(r.width) * std::size_t(r.height), PlyGrid{r.width, r.height}, normals,
                             &r.inside));
    return normals;
}

Status check_npy(const Recording& r, const std::string& path, const std::vector<std::uint64_t>& shape, const char* what,
                 double integer_unit = 0.0) {
    return check_npy_shape(path, shape, what, &r.inside, integer_unit);
}

// An absent key yields `fallback`. A present key must be a finite number above 0, so 0, a negative
// number or a string is refused.
Expected<double> positive_number(const json& object, const char* key, double fallback, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() <= 0)
        return refusal(where + "." + key + " must be a positive number");
    return it->get<double>();
}

// What the recorder measured about the frame's capture, checked and kept as
// it was written (served back by tarnsim_capture_recorded).
Expected<std::string> frame_metadata(const json& item, const std::string& at) {
    // Only fields that pass their check are copied, unchanged, into `kept`. A frame with none of
    // them yields "{}".
    json kept = json::object();
    if (item.contains("time")) {
        if (!item["time"].is_string()) return refusal(at + ".time must be a text");
        kept["time"] = item["time"];
    }
    if (item.contains("sequence")) {
        // The sequence must be an integer from 0 up to the largest 32-bit signed value.
        TARN_TRY(json_fields::integer_value(item["sequence"], at + ".sequence ", 0, 2147483647));
        kept["sequence"] = item["sequence"];
    }
    for (const char* key : {"timestamp", "duration"}) {
        if (!item.contains(key)) continue;
        // Zero is accepted; negative, infinite and non-number values are refused.
        if (!item[key].is_number() || !std::isfinite(item[key].get<double>()) || item[key].get<double>() < 0)
            return refusal(at + "." + key + " must be a number of seconds, 0 or more");
        kept[key] = item[key];
    }
    if (item.contains("temperatures")) {
        const json& temperatures = item["temperatures"];
        if (!temperatures.is_object()) return refusal(at + ".temperatures must be an object of numbers");
        // The temperature names are free, but each value must be a number.
        for (auto it = temperatures.begin(); it != temperatures.end(); ++it)
            if (!it.value().is_number()) return refusal(at + ".temperatures." + it.key() + " must be a number");
        kept["temperatures"] = temperatures;
    }
    return kept.dump();
}

Status read_frames(const json& list, Recording& r) {
    const std::string where = tarnsim::quoted(r.manifest) + " frames";
    if (!list.is_array() || list.empty()) return refusal(where + " must be a non-empty list");
    const std::uint64_t w = std::uint64_t(r.width), h = std::uint64_t(r.height);
    const char* const image_keys[3] = {"image", "right_image", "extra_image"};
    // Frames are read in order. Frame 0 fixes what every later frame must match: whether its PLY
    // has normals, and which image keys it has.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& item = list[i];
        const std::string at = tarnsim::quoted(r.manifest) + " frames[" + std::to_string(i) + "]";
        TARN_TRY(only_keys(item, kFrameKeys, at));
        FrameFiles f;
        if (!item.contains("points")) return refusal(at + ".points is required");
        TARN_ASSIGN_OR_RETURN(f.points, file_in(r, item["points"], at + ".points"));
        TARN_ASSIGN_OR_RETURN(const bool normals, ply_normals(r, f.points));
        // Only frame 0 sets r.normals, so every later frame is compared against it.
        if (i == 0) r.normals = normals;
        if (normals != r.normals)
            return refusal("PLY file " + tarnsim::quoted(f.points) + (normals ? " holds" : " lacks") +
                           " normals, unlike the first frame's");
        for (int slot = 0; slot < 3; ++slot) {
            const bool has = item.contains(image_keys[slot]);
            // The set of image keys is compared with frames[0]'s; for frame 0 itself the
            // comparison always agrees.
            const bool expected = list[0].contains(image_keys[slot]);
            if (has != expected) return refusal(at + (has ? " has " : " lacks ") + image_keys[slot] + ", unlike the first frame");
            if (!has) continue;
            // In X1 the single "image" goes to the recorded camera's slot, so camera Right puts it
            // in slot 1. In X2 each key keeps its own slot, so right_image goes to slot 1.
            const int own_slot = r.mode == RecordedMode::X1 ? camera_slot(r.camera) : slot;
            // In X1, right_image and extra_image are refused. In X2, an image is refused when the
            // manifest described no such camera, which is why the cameras are read before the
            // frames.
            if ((r.mode == RecordedMode::X1 && slot != 0) || !r.present[own_slot])
                return refusal(at + "." + image_keys[slot] + ": the recording describes no such camera" +
                               (r.mode == RecordedMode::X1 ? " (an X1 recording has one image: \"image\")" : ""));
            TARN_ASSIGN_OR_RETURN(f.images[own_slot], file_in(r, item[image_keys[slot]], at + "." + image_keys[slot]));
        }
        if (item.contains("depth")) {
            TARN_ASSIGN_OR_RETURN(f.depth, file_in(r, item["depth"], at + ".depth"));
            // r.depth_scale is already final here, because read_manifest sets the scales before it
            // calls read_frames.
            TARN_TRY(check_npy(r, f.depth, {h, w}, "depth map", r.depth_scale));
        }
        if (item.contains("confidence")) {
            TARN_ASSIGN_OR_RETURN(f.confidence, file_in(r, item["confidence"], at + ".confidence"));
            TARN_TRY(check_npy(r, f.confidence, {h, w}, "confidence map", r.confidence_scale));
        }
        if (item.contains("correspondence")) {
            if (r.mode != RecordedMode::X2) return refusal(at + ".correspondence: only X2 recordings have one");
            TARN_ASSIGN_OR_RETURN(f.correspondence, file_in(r, item["correspondence"], at + ".correspondence"));
            // No integer unit is passed for the correspondence map, unlike depth and confidence.
            TARN_TRY(check_npy(r, f.correspondence, {h, w, 2}, "correspondence map"));
        }
        TARN_ASSIGN_OR_RETURN(f.metadata, frame_metadata(item, at));
        // frame_metadata has already required "time" to be a string, so get<std::string> here
        // cannot fail on type.
        if (item.contains("time")) f.time = item["time"].get<std::string>();
        r.frames.push_back(std::move(f));
    }
    return {};
}

// Takes the description and the options out of `m` (moved, not copied).
Status read_manifest(json& m, Recording& r) {
    const std::string where = tarnsim::quoted(r.manifest);
    TARN_TRY(only_keys(m, kTopKeys, where));
    // value() gives a null JSON when the key is absent, and null never equals the text, so a
    // missing format and a wrong one get the same refusal.
    if (m.value("format", json()) != "tarn-recording") return refusal(where + ": \"format\" must be \"tarn-recording\"");
    // The range 1 to 1000 refuses non-integers and absurd values first. Any other in-range version
    // is then refused with its own value quoted.
    TARN_ASSIGN_OR_RETURN(const int version, integer(m, "version", 1, 1000, where));
    if (version != 1) return refusal(where + ": \"version\" " + m["version"].dump() + " is not 1");
    const json mode = m.value("mode", json());
    if (mode != "X1" && mode != "X2") return refusal(where + ".mode must be \"X1\" or \"X2\"");
    r.mode = mode == "X1" ? RecordedMode::X1 : RecordedMode::X2;
    // An X2 recording describes both cameras, so a "camera" key is refused, and r.camera takes the
    // Left fallback below.
    if (r.mode == RecordedMode::X2 && m.contains("camera"))
        return refusal(where + ".camera: an X2 recording has no single camera");
    TARN_ASSIGN_OR_RETURN(r.camera, camera_named(m, "camera", Tarn::CameraID_Left, where));
    // The frame defaults to r.camera: the recorded camera in X1, Left in X2.
    TARN_ASSIGN_OR_RETURN(r.frame, camera_named(m, "frame", r.camera, where));
    TARN_ASSIGN_OR_RETURN(r.width, integer(m, "width", 16, 8192, where));
    TARN_ASSIGN_OR_RETURN(r.height, integer(m, "height", 16, 8192, where));
    if (m.contains("color") && !m["color"].is_boolean()) return refusal(where + ".color must be true or false");
    r.colour = m.value("color", false);

    if (!m.contains("cameras")) return refusal(where + ".cameras is required");
    const json& cameras = m["cameras"];
    if (!cameras.is_object()) return refusal(where + ".cameras must be an object");
    // Each key is parsed as a camera name, and its description fills that camera's slot. present
    // marks the slot for the checks below and in read_frames.
    for (auto it = cameras.begin(); it != cameras.end(); ++it) {
        TARN_ASSIGN_OR_RETURN(const Tarn::CameraID id, camera_from(it.key(), where + ".cameras: the key \"" + it.key() + "\""));
        const int slot = camera_slot(id);
        TARN_ASSIGN_OR_RETURN(r.cameras[slot], read_camera(it.value(), r.width, r.height, where + ".cameras." + it.key()));
        r.present[slot] = true;
    }
    // For example, X1 with camera Extra and frame Left needs Extra and Left. A camera listed twice
    // is simply checked twice.
    const std::vector<Tarn::CameraID> needed = r.mode == RecordedMode::X1
                                                   ? std::vector<Tarn::CameraID>{r.camera, r.frame}
                                                   : std::vector<Tarn::CameraID>{Tarn::CameraID_Left, Tarn::CameraID_Right, r.frame};
    for (Tarn::CameraID id : needed)
        if (!r.present[camera_slot(id)])
            return refusal(where + ".cameras lacks " + name_of(id, single_camera_names()) +
                           ", which the recording's mode, camera and frame need");
    // This check applies only when Left is described; an X1 recording of another camera in its own
    // frame may omit Left.
    if (r.present[0] && !is_identity(r.cameras[0].world_from_camera))
        return refusal(where +
                       ".cameras.Left.extrinsic contradicts the device's frame, which is the left camera's: it must be the identity");

    if (m.contains("device")) {
        // The description is moved out of `m`. If the type check then fails, the half-filled `r`
        // is discarded by open_recording.
        r.device = std::move(m["device"]);
        if (!r.device.is_object()) return refusal(where + ".device must be an object");
        // These keys come from the manifest's own fields, so the description may not restate them.
        for (const char* key : kDeviceKeysOfTheRecording)
            if (r.device.contains(key))
                return refusal(where + ".device." + key +
                               ": the recording itself decides this (its width, height, color, mode and cameras)");
    } else {
        r.device = json::object();
    }
    if (m.contains("capture_options")) {
        r.capture_options = std::move(m["capture_options"]);
        if (!r.capture_options.is_object()) return refusal(where + ".capture_options must be an object");
    }
    // The Recording defaults (1.0 and 1/65535) serve as fallbacks. Both scales must be set before
    // read_frames, because check_npy uses them.
    TARN_ASSIGN_OR_RETURN(r.depth_scale, positive_number(m, "depth_scale", r.depth_scale, where));
    TARN_ASSIGN_OR_RETURN(r.confidence_scale, positive_number(m, "confidence_scale", r.confidence_scale, where));
    if (!m.contains("frames")) return refusal(where + ".frames is required");
    return read_frames(m["frames"], r);
}

// The recording in `folder`, every fault named with the folder.
Status read_recording(const std::string& folder, Recording& r) {
    r.folder = folder;
    r.manifest = folder + "/recording.json";
    // An empty result means the folder could not be resolved, and errno then chooses between
    // NotFound and IoError.
    r.inside.real_folder = real_path(folder);
    if (r.inside.real_folder.empty())
        return Failure{errno == ENOENT || errno == ENOTDIR ? E::NotFound : E::IoError,
                       "recording " + tarnsim::quoted(folder) + ": no such folder (" + std::strerror(errno) + ")"};
    JsonValue manifest;
    // r.inside was filled just above, so the manifest itself is opened under the folder check.
    TARN_TRY(read_json_file(r.manifest, "recording manifest " + tarnsim::quoted(r.manifest), E::NotFound, manifest, &r.inside));
    // within() adds the folder to any failure from the manifest's contents.
    return read_manifest(manifest, r).within("recording " + tarnsim::quoted(folder));
}

}  // namespace

Status open_recording(const std::string& folder, Recording& recording) {
    // The recording is built in a local, so the caller's `recording` is replaced only on success
    // and is left as it was on any failure.
    Recording r;
    try {
        TARN_TRY(read_recording(folder, r));
    } catch (const std::bad_alloc&) {
        return Failure{E::OutOfMemory, "no memory to read the recording " + tarnsim::quoted(folder)};
    } catch (const std::exception& error) {
        return Failure{E::FormatError, "recording " + tarnsim::quoted(folder) + ": " + error.what()};
    }
    recording = std::move(r);
    return {};
}

}  // namespace tarnsim::replay
