// The device configuration: a JSON file named by the environment variable
// TARN_SIM_DEVICES, read by SystemInit, replacing the two default devices.
//
//   {"devices": [<device>, ...]}          an empty list: no device connected
//
// Each <device> is an object; every key but "serial" may be left out:
//
//   key                   value                                          default
//   "serial"              text, required, unique among the devices
//   "name"                text                                           "Tarn Sim Device"
//   "port"                "USB" or "GigE"                                "USB"
//   "address"             text shown as the port: for GigE a dotted      "USB3-<n>" for the n-th USB device;
//                         IPv4 address (strict, see "ip" below)          "192.168.<10+k/200>.<21+k%200>" for
//                                                                        the k-th GigE device (k from 0)
//   "width", "height"     integers 16..8192: the camera resolution       1280, 1024
//   "color"               bool: colour cameras (BGR8 images), else Mono8 false
//   "x1", "x2"            bools: single-/dual-camera mode; not both false true, true
//   "extra"               bool: the device has an extra camera           false
//   "protective_cover"    bool                                           false
//   "capture_modes"       non-empty list of "Fast", "Normal", "Ultra",   ["Fast", "Normal", "Ultra", "Robust"]
//                         "Robust", "AntiInterReflection",
//                         "SwingLineScan", "FixedLineScan",
//                         "LineArrayShift"
//   "projector_colors"    non-empty list of "Red", "Green", "Blue",      ["Blue"]
//                         "White"
//   "working_distance_mm" [near, far]: integers, 1 <= near < far <= 20000 [400, 1200]
//   "scene_distance"      integer 50..20000: mm from the device to the   the middle of the working range
//                         scene's plane
//   "board_model"         integer >= 0                                   1
//   "factory_date"        "YYYY-MM-DD", a calendar date, year 1900..9999 "2024-01-15"
//   "firmware_match"      bool: what Device::IsFirmwareMatch reports     true
//   "mtu"                 integer 576..9000, GigE devices only: the MTU  1500
//                         of each network part
//   "pose"                16 numbers, a row-major 4x4 rigid transform    the identity
//                         from the device's frame to the cell's (mm):
//                         where the device stands relative to the scene
//   "scene"               a scene file (devices/scene_file.h), relative   the built-in cell alone
//                         to this file's directory unless absolute: the
//                         user's own objects in the cell; devices naming
//                         one file share its objects
//   "accuracy_class"      "industrial" or "metrology": the size of the   "industrial"
//                         device's systematic 3D error
//   "seed"                integer 0..2^31-1: seeds the device's noise,    0
//                         with TARN_SIM_SEED
//   "warm_up_s"           integer 0..10^7: seconds the device had been    0 (just switched on: cold)
//                         on when SystemInit found it
//
// A replay device is {"serial": ..., "replay": FOLDER, "at_end": "loop" | "stop"}
// (at_end defaults to "loop"): it serves the recording in FOLDER (relative to
// this file's directory unless absolute), whose manifest describes the device
// (replay/recording.h); no other key is taken.
//
// Texts are 1..31 bytes (what a DeviceInfo field holds with its NUL), UTF-8,
// without control characters. Integers must be written as integers (not
// 640.0), bools as true/false. Unknown keys and keys repeated within one
// object are refused at every level (the latter by the one JSON reader,
// formats/json_file.h, which also refuses a file that is not regular or
// holds more than 1 MiB), so that a typo cannot pass silently.
// A "strict dotted IPv4" is four decimal numbers 0..255 joined by dots, with
// no sign, space or leading zero.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Tarn/ErrorCodes.h"
#include "core/enum_names.h"
#include "devices/device_config.h"
#include "devices/ipv4.h"
#include "devices/scene_file.h"
#include "formats/file_io.h"
#include "formats/json_file.h"
#include "formats/json_fields.h"
#include "replay/recording.h"
#include "replay/replay_stream.h"

namespace tarnsim {
namespace {

using json = nlohmann::json;

using json_fields::joined;
using json_fields::refusal;

constexpr std::size_t kMaxText = 31;

const char* const kKeys[] = {"serial", "name", "port", "address", "width", "height", "color", "x1", "x2", "extra",
                             "protective_cover", "capture_modes", "projector_colors", "working_distance_mm",
                             "scene_distance", "board_model", "factory_date", "firmware_match", "mtu", "pose", "scene",
                             "accuracy_class", "seed", "warm_up_s"};
const char* const kReplayKeys[] = {"serial", "replay", "at_end"};

std::string joined(const EnumNames& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + std::string(name.second);
    return text;
}

// Reads the keys of one device object; `where` names it in messages.
class DeviceReader {
public:
    DeviceReader(const json& object, std::string where) : object_(object), where_(std::move(where)) {}

    const json* find(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    Expected<std::string> text(const char* key, const std::string& fallback) const {
        const json* value = find(key);
        if (!value) return fallback;
        if (!value->is_string()) return refusal(at(key) + "must be a text");
        const std::string& text = value->get_ref<const std::string&>();
        if (text.empty()) return refusal(at(key) + "must not be empty");
        if (text.size() > kMaxText)
            return refusal(at(key) + "\"" + text + "\" is " + std::to_string(text.size()) + " bytes long; at most " +
                           std::to_string(kMaxText) + " fit");
        for (unsigned char c : text)
            if (c < 0x20 || c == 0x7f) return refusal(at(key) + "contains a control character");
        return text;
    }

    Expected<int> integer(const char* key, int fallback, long long min, long long max) const {
        const json* value = find(key);
        if (!value) return fallback;
        return json_fields::integer_value(*value, at(key), min, max);
    }

    Expected<bool> boolean(const char* key, bool fallback) const {
        const json* value = find(key);
        if (!value) return fallback;
        if (!value->is_boolean()) return refusal(at(key) + "must be true or false");
        return value->get<bool>();
    }

    Expected<unsigned> bits(const char* key, unsigned fallback, const EnumNames& names) const {
        const json* value = find(key);
        if (!value) return fallback;
        if (!value->is_array() || value->empty()) return refusal(at(key) + "must be a non-empty list of names");
        unsigned bits = 0;
        for (const json& item : *value) {
            if (!item.is_string()) return refusal(at(key) + "must be a list of names");
            const std::string& name = item.get_ref<const std::string&>();
            unsigned bit = 0;
            if (!value_named(name, names, bit) || bit == 0)
                return refusal(at(key) + "unknown name \"" + name + "\" (known: " + joined(names) + ")");
            bits |= bit;
        }
        return bits;
    }

    std::string at(const char* key) const { return where_ + "." + key + ": "; }

private:
    const json& object_;
    std::string where_;
};

bool is_calendar_date(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

Expected<DeviceModel> read_device(const json& object, const std::string& where, int usb_before, int gige_before);

std::string resolved(const std::string& folder, const std::string& base) {
    if (folder.empty() || folder[0] == '/' || base.empty()) return folder;
    return base + "/" + folder;
}

// A device that serves a recording: the entry names it, the recording's
// manifest describes it.
Expected<DeviceModel> read_replay_device(const json& object, const std::string& where, int usb_before, int gige_before,
                                         const std::string& base) {
    if (const std::string* key = json_fields::unknown_key(object, kReplayKeys))
        return refusal(where + ": unknown key \"" + *key + "\" for a replay device (known: " + joined(kReplayKeys) +
                       "; the recording describes the rest)");
    if (!object["replay"].is_string() || object["replay"].get_ref<const std::string&>().empty())
        return refusal(where + ".replay: must be the recording's folder");
    replay::AtEnd at_end = replay::AtEnd::Loop;
    if (object.contains("at_end")) {
        const json& value = object["at_end"];
        if (value != "loop" && value != "stop") return refusal(where + ".at_end: must be \"loop\" or \"stop\"");
        at_end = value == "loop" ? replay::AtEnd::Loop : replay::AtEnd::Stop;
    }
    replay::Recording recording;
    TARN_TRY(replay::open_recording(resolved(object["replay"].get<std::string>(), base), recording).within(where + ".replay"));

    JsonValue description = std::move(recording.device);  // the recording has no more use for it
    // The entry's serial; never one the recording's description brings.
    if (object.contains("serial"))
        description["serial"] = object["serial"];
    else
        description.erase("serial");
    description["width"] = recording.width;
    description["height"] = recording.height;
    description["color"] = recording.colour;
    const bool x2 = recording.mode == replay::RecordedMode::X2;
    description["x1"] = !x2;
    description["x2"] = x2;
    description["extra"] = x2 && recording.present[2];
    TARN_ASSIGN_OR_RETURN(DeviceModel model,
                          read_device(description, where + " (described by " + tarnsim::quoted(recording.manifest) + ")",
                                      usb_before, gige_before));
    const json recorded_mode = recording.capture_options.is_object() ? recording.capture_options.value("capture_mode", json())
                                                                     : json();
    for (const auto& name : capture_mode_names())
        if (recorded_mode == name.second && !(model.capture_modes & name.first))
            return refusal(tarnsim::quoted(recording.manifest) + ": capture_options.capture_mode " + name.second +
                           " contradicts device.capture_modes, which lacks it");
    if (!model.scene_file.empty()) return refusal(where + ": a replay device serves its recording and looks at no scene");
    model.replay = std::make_shared<replay::ReplayStream>(std::move(recording), at_end);
    return model;
}

Expected<DeviceModel> read_device(const json& object, const std::string& where, int usb_before, int gige_before) {
    if (!object.is_object()) return refusal(where + ": must be an object");
    if (const std::string* key = json_fields::unknown_key(object, kKeys))
        return refusal(where + ": unknown key \"" + *key + "\" (known: " + joined(kKeys) + ")");
    const DeviceReader in(object, where);
    DeviceModel model;

    if (!in.find("serial")) return refusal(where + ": \"serial\" is required");
    TARN_ASSIGN_OR_RETURN(model.serial, in.text("serial", ""));
    TARN_ASSIGN_OR_RETURN(model.name, in.text("name", "Tarn Sim Device"));

    TARN_ASSIGN_OR_RETURN(const std::string port, in.text("port", "USB"));
    if (port != "USB" && port != "GigE")
        return refusal(in.at("port") + "must be \"USB\" or \"GigE\", not \"" + port + "\"");
    model.port_type = port == "USB" ? Tarn::PortType_USB : Tarn::PortType_GIGE;
    if (model.port_type == Tarn::PortType_USB) {
        TARN_ASSIGN_OR_RETURN(model.port, in.text("address", "USB3-" + std::to_string(usb_before + 1)));
        if (in.find("mtu")) return refusal(in.at("mtu") + "only GigE devices have an MTU");
    } else {
        TARN_ASSIGN_OR_RETURN(model.port, in.text("address", "192.168." + std::to_string(10 + gige_before / 200) + "." +
                                                                 std::to_string(21 + gige_before % 200)));
        std::uint32_t address;
        if (!parse_ipv4(model.port.c_str(), address))
            return refusal(in.at("address") + "\"" + model.port + "\" is not a dotted IPv4 address");
        TARN_ASSIGN_OR_RETURN(model.mtu, in.integer("mtu", 1500, 576, 9000));
    }

    TARN_ASSIGN_OR_RETURN(model.width, in.integer("width", 1280, 16, 8192));
    TARN_ASSIGN_OR_RETURN(model.height, in.integer("height", 1024, 16, 8192));
    TARN_ASSIGN_OR_RETURN(model.color, in.boolean("color", false));
    TARN_ASSIGN_OR_RETURN(model.support_x1, in.boolean("x1", true));
    TARN_ASSIGN_OR_RETURN(model.support_x2, in.boolean("x2", true));
    if (!model.support_x1 && !model.support_x2) return refusal(where + ": \"x1\" and \"x2\" cannot both be false");
    TARN_ASSIGN_OR_RETURN(model.support_extra, in.boolean("extra", false));
    TARN_ASSIGN_OR_RETURN(model.support_protective_cover, in.boolean("protective_cover", false));
    TARN_ASSIGN_OR_RETURN(model.capture_modes,
                          in.bits("capture_modes",
                                  Tarn::CaptureMode_Fast | Tarn::CaptureMode_Normal | Tarn::CaptureMode_Ultra |
                                      Tarn::CaptureMode_Robust,
                                  capture_mode_names()));
    TARN_ASSIGN_OR_RETURN(model.projector_colors, in.bits("projector_colors", Tarn::ProjectorColor_Blue, projector_color_names()));

    model.working_distance_near_mm = 400;
    model.working_distance_far_mm = 1200;
    if (const json* range = in.find("working_distance_mm")) {
        const std::string at = in.at("working_distance_mm");
        if (!range->is_array() || range->size() != 2) return refusal(at + "must be a list [near, far]");
        TARN_ASSIGN_OR_RETURN(model.working_distance_near_mm, json_fields::integer_value((*range)[0], at + "near ", 1, 20000));
        TARN_ASSIGN_OR_RETURN(model.working_distance_far_mm, json_fields::integer_value((*range)[1], at + "far ", 1, 20000));
        if (model.working_distance_near_mm >= model.working_distance_far_mm)
            return refusal(at + "near (" + std::to_string(model.working_distance_near_mm) + ") must be below far (" +
                           std::to_string(model.working_distance_far_mm) + ")");
    }

    TARN_ASSIGN_OR_RETURN(model.scene_distance_mm, in.integer("scene_distance", 0, 50, 20000));
    TARN_ASSIGN_OR_RETURN(model.board_model, in.integer("board_model", 1, 0, 2147483647));
    TARN_ASSIGN_OR_RETURN(model.factory_date, in.text("factory_date", "2024-01-15"));
    if (!is_calendar_date(model.factory_date))
        return refusal(in.at("factory_date") + "\"" + model.factory_date + "\" is not a date YYYY-MM-DD");
    TARN_ASSIGN_OR_RETURN(model.firmware_match, in.boolean("firmware_match", true));
    if (const json* pose = in.find("pose")) {
        const std::string at = in.at("pose");
        double matrix[16];
        TARN_TRY(json_fields::numbers(*pose, matrix, 16, at, " (a row-major 4x4 matrix)"));
        if (!scene::pose_from_matrix(matrix, model.cell_from_device))
            return refusal(at + "is not a rigid transform (a rotation, a translation, and a last row 0 0 0 1)");
    }
    if (const json* scene = in.find("scene")) {
        if (!scene->is_string() || scene->get_ref<const std::string&>().empty())
            return refusal(in.at("scene") + "must be a scene file's name");
        model.scene_file = scene->get<std::string>();
    }
    if (const json* accuracy = in.find("accuracy_class")) {
        if (*accuracy != "industrial" && *accuracy != "metrology")
            return refusal(in.at("accuracy_class") + "must be \"industrial\" or \"metrology\"");
        model.accuracy = *accuracy == "metrology" ? AccuracyClass::Metrology : AccuracyClass::Industrial;
    }
    TARN_ASSIGN_OR_RETURN(const int seed, in.integer("seed", 0, 0, 2147483647));
    model.seed = std::uint64_t(seed);
    TARN_ASSIGN_OR_RETURN(model.warm_up_seconds, in.integer("warm_up_s", 0, 0, 10000000));
    return model;
}

// The cell of a device's scene file, read once for all the devices naming
// the file however they write its path.
Expected<std::shared_ptr<SceneCell>> scene_cell(const std::string& file, const std::string& where,
                                                std::map<std::string, std::shared_ptr<SceneCell>>& cells) {
    std::string key = file;
    if (char* real = ::realpath(file.c_str(), nullptr)) {
        key = real;
        std::free(real);
    }
    auto it = cells.find(key);
    if (it != cells.end()) return it->second;
    TARN_ASSIGN_OR_RETURN(cells[key], read_scene_file(file).within(where + ".scene"));
    return cells[key];
}

Expected<std::vector<DeviceModel>> read_devices(const json& root, const std::string& base) {
    if (!root.is_object()) return refusal("the top level must be an object {\"devices\": [...]}");
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "devices") return refusal("unknown key \"" + it.key() + "\" at the top level (known: devices)");
    auto devices = root.find("devices");
    if (devices == root.end()) return refusal("\"devices\" is required");
    if (!devices->is_array()) return refusal("\"devices\" must be a list");

    std::vector<DeviceModel> models;
    std::set<std::string> serials;
    std::map<std::string, std::shared_ptr<SceneCell>> cells;
    int usb = 0, gige = 0;
    for (std::size_t i = 0; i < devices->size(); ++i) {
        const std::string where = "devices[" + std::to_string(i) + "]";
        const json& entry = (*devices)[i];
        TARN_ASSIGN_OR_RETURN(DeviceModel model, entry.is_object() && entry.contains("replay")
                                                     ? read_replay_device(entry, where, usb, gige, base)
                                                     : read_device(entry, where, usb, gige));
        if (!serials.insert(model.serial).second)
            return refusal(where + ".serial: \"" + model.serial + "\" is a duplicate: serial numbers must be unique");
        if (!model.scene_file.empty()) {
            model.scene_file = resolved(model.scene_file, base);
            TARN_ASSIGN_OR_RETURN(model.cell, scene_cell(model.scene_file, where, cells));
        }
        ++(model.port_type == Tarn::PortType_USB ? usb : gige);
        models.push_back(std::move(model));
    }
    return models;
}

// The configuration in the file at `path`; messages name it as `subject`.
Status read_config(const std::string& path, const std::string& subject, std::vector<DeviceModel>& models) {
    JsonValue document;
    // A missing file is a configuration that cannot be read, not a lookup
    // that found nothing.
    TARN_TRY(read_json_file(path, subject, Tarn::ErrorCode::IoError, document));
    const std::size_t slash = path.rfind('/');
    TARN_ASSIGN_OR_RETURN(models,
                          read_devices(document, slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash))
                              .within(subject));
    return {};
}

}  // namespace

Status read_device_config(const std::string& path, std::vector<DeviceModel>& models) {
    const std::string subject = "device configuration \"" + path + "\" (TARN_SIM_DEVICES)";
    try {
        return read_config(path, subject, models);
    } catch (const std::bad_alloc&) {
        return Failure{Tarn::ErrorCode::OutOfMemory, subject + ": no memory to read it"};
    } catch (const std::exception& error) {
        return Failure{Tarn::ErrorCode::FormatError, subject + ": " + error.what()};
    }
}

}  // namespace tarnsim
