// Settings files (SaveSettingToFile / LoadSettingFromFile) and the options
// kept per device (Save/LoadCaptureOptionParameters), both JSON:
//
//   settings file:  {"version": 1, "mode": "X1"|"X2",
//                    "capture_options": {every CaptureOptions field by name},
//                    "custom_transformation": {"coordinate_select": n, "transform": [16 numbers, row-major]},
//                    "white_balance": {"red": r, "green": g, "blue": b},   (X1 only)
//                    "bandwidth": ratio}
//   stored options: {"version": 1, "mode": "X1"|"X2", "serial": "...", "capture_options": {...}}
//
// Enumerations are written by name (e.g. "capture_mode": "Normal"), the ROI
// as {"x", "y", "width", "height"}. Loading checks every field (type, range,
// what the device offers) and refuses missing and unknown keys before it
// changes anything, so a bad file never leaves a half-applied state.
//
// Stored options live in TARN_SIM_STATE_DIR, else $XDG_STATE_HOME/tarn-sim,
// else ~/.local/state/tarn-sim, one file a serial and mode. Both are read
// and written as every JSON document is (formats/json_file.h): a key given
// twice is refused, and a crash while writing leaves the old file or the new
// one, never a torn one.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "cameras/camera_calls.h"
#include "cameras/capture_option_fields.h"
#include "cameras/options_json.h"
#include "core/failure.h"
#include "formats/json_fields.h"
#include "formats/json_file.h"

namespace tarnsim::cameras {
namespace {

namespace Error = Tarn::ErrorCode;
using json = nlohmann::json;

constexpr int kVersion = 1;

const char* mode_name(Mode mode) { return mode == Mode::X1 ? "X1" : "X2"; }

struct Writer {
    json& out;
    void boolean(const char* key, bool value) { out[key] = value; }
    template <class T>
    void integer(const char* key, T value, long long, long long) { out[key] = value; }
    template <class T>
    void real(const char* key, T value, double, double) { out[key] = double(value); }
    template <class T, std::size_t N>
    void integers(const char* key, const T (&values)[N], long long, long long) { out[key] = std::vector<T>(values, values + N); }
    template <class T, std::size_t N>
    void reals(const char* key, const T (&values)[N], double, double) {
        out[key] = std::vector<double>(values, values + N);
    }
    template <class E>
    void choice(const char* key, E value, const EnumNames& names) {
        if (const char* name = name_of(unsigned(value), names))
            out[key] = name;
        else
            out[key] = unsigned(value);  // no name: the reader refuses it, as it should
    }
    void roi(const char* key, const Tarn::ROI& r) {
        out[key] = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
    }
};

// The JSON reader of the option table: its fields, and the ROI as an object
// of four integers.
struct OptionReader : json_fields::FieldReader {
    using FieldReader::FieldReader;
    void roi(const char* key, Tarn::ROI& r) {
        object(key, r, "must be an object with x, y, width and height",
               [](json_fields::FieldReader& inner, Tarn::ROI& read) { roi_fields(inner, read); });
    }
};

template <class Options>
json fields_json(const Options& opts) {
    JsonValue out = json::object();  // released without allocating when a field cannot be added
    Writer writer{out};
    Options copy = opts;
    fields(writer, copy);
    return static_cast<json&&>(out);
}

template <class Options>
Status read_options(const json& in, Options& opts) {
    if (!in.is_object()) return json_fields::refusal("field capture_options must be an object");
    OptionReader reader{in, "capture_options."};
    Options read = opts;
    fields(reader, read);
    TARN_TRY(std::move(reader).finish());
    opts = read;
    return {};
}

// The file's JSON object, or NotFound / IoError / FormatError.
Expected<JsonValue> read_json(const std::string& operation, const std::string& path) {
    JsonValue out;
    TARN_TRY(read_json_file(path, operation + ": " + path, Error::NotFound, out));
    if (!out.is_object()) return Failure{Error::FormatError, operation + ": " + path + " does not hold a JSON object"};
    return Expected<JsonValue>(std::move(out));
}

// version and mode, the same for both kinds of file.
Status check_header(const json& in, Mode mode) {
    auto version = in.find("version");
    long long number;
    if (version == in.end() || !json_fields::integer_within(*version, kVersion, kVersion, number))
        return json_fields::refusal("field version must be " + std::to_string(kVersion));
    auto m = in.find("mode");
    if (m == in.end() || !m->is_string() || m->get<std::string>() != mode_name(mode))
        return json_fields::refusal(std::string("field mode must be \"") + mode_name(mode) + "\" for this camera");
    return {};
}

// A key of `in` outside `known`, refused.
Status known_keys(const json& in, const std::set<std::string>& known) {
    for (auto it = in.begin(); it != in.end(); ++it)
        if (!known.count(it.key())) return json_fields::refusal("field " + it.key() + " is not a known field");
    return {};
}

// The device's view of the options: InvalidArgument from check_settings
// becomes FormatError for a file.
template <class Options>
Status check_for_device(const VirtualCamera& camera, const Options& opts) {
    Status checked = check_settings(settings_from(opts), camera.model(), camera.mode(), "capture_options", SettingsUse::Store);
    if (checked) return {};
    Failure failure = std::move(checked).failure();
    failure.code = Error::FormatError;
    return failure;
}

// The fields of a settings file past its header, into `state`; messages
// name the field only (the caller adds the file).
template <class Options>
Status read_settings(const json& in, const VirtualCamera& camera, CameraState& state) {
    std::set<std::string> known = {"version", "mode", "capture_options", "custom_transformation", "bandwidth"};
    if (camera.mode() == Mode::X1) known.insert("white_balance");
    TARN_TRY(known_keys(in, known));
    for (const std::string& key : known)
        if (!in.contains(key)) return json_fields::refusal("field " + key + " is missing");

    Options opts;
    TARN_TRY(read_options(in["capture_options"], opts));
    TARN_TRY(check_for_device(camera, opts));
    state.capture = settings_from(opts);

    const json& custom = in["custom_transformation"];
    if (!custom.is_object()) return json_fields::refusal("field custom_transformation must be an object");
    json_fields::FieldReader reader{custom, "custom_transformation."};
    reader.integer("coordinate_select", state.custom_select, 0,
                   last_custom_select(camera.mode(), camera.has_camera(Tarn::CameraID_Extra)));
    // Any finite value, as SetCustomTransformation takes.
    const double any = std::numeric_limits<double>::max();
    reader.reals("transform", state.custom.matrix, -any, any);
    TARN_TRY(std::move(reader).finish());
    if (Status transform = check_custom_transform(state.custom.matrix); !transform)
        return json_fields::refusal("field custom_transformation.transform " + std::move(transform).failure().message);

    if (camera.mode() == Mode::X1) {
        const json& balance = in["white_balance"];
        if (!balance.is_object()) return json_fields::refusal("field white_balance must be an object");
        json_fields::FieldReader wb{balance, "white_balance."};
        wb.real("red", state.balance[0], kBalanceMin, kBalanceMax);
        wb.real("green", state.balance[1], kBalanceMin, kBalanceMax);
        wb.real("blue", state.balance[2], kBalanceMin, kBalanceMax);
        TARN_TRY(std::move(wb).finish());
    }
    const json& bandwidth = in["bandwidth"];
    if (!bandwidth.is_number() || !is_bandwidth_share(bandwidth.get<float>()))
        return json_fields::refusal("field bandwidth must be a number in (0, 1]");
    state.bandwidth = bandwidth.get<float>();
    return {};
}

template <class Options>
Status load_settings_as(const Call& c, VirtualCamera& camera, const std::string& path) {
    const std::string operation = c.name;
    TARN_ASSIGN_OR_RETURN(const JsonValue in, read_json(operation, path));
    CameraState state = camera.state();
    TARN_TRY(check_header(in, camera.mode()).within(operation + ": " + path));
    TARN_TRY(read_settings<Options>(in, camera, state).within(operation + ": " + path));
    camera.restore(state);
    return {};
}

// The serial as a file name, one to one: letters, digits and '-' stand for
// themselves, every other byte (the escape '_' included) for "_XX", its hex
// value. "LAB.01" and "LAB_01" get files of their own, and no serial can
// name a path outside the state directory.
std::string serial_file_part(const std::string& serial) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : serial) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-') {
            out += char(ch);
        } else {
            out += '_';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// The name earlier versions used, which mapped look-alike serials to one
// file; read when the serial's own file is missing, and only when it holds
// that very serial.
std::string legacy_file_part(const std::string& serial) {
    std::string out;
    for (char ch : serial) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        out += plain ? ch : '_';
    }
    return out.empty() ? "_" : out;
}

// The directory for stored options, created when missing.
Expected<std::string> state_directory(const std::string& operation) {
    const char* dir = std::getenv("TARN_SIM_STATE_DIR");
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string out;
    if (dir && *dir) out = dir;
    else if (xdg && *xdg) out = std::string(xdg) + "/tarn-sim";
    else if (home && *home) out = std::string(home) + "/.local/state/tarn-sim";
    else return Failure{Error::IoError, operation + ": no state directory: set TARN_SIM_STATE_DIR or HOME"};
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec || !std::filesystem::is_directory(out, ec))
        return Failure{Error::IoError, operation + ": cannot create the state directory " + out};
    return out;
}

std::string stored_path(const std::string& dir, const VirtualCamera& camera) {
    return dir + "/" + serial_file_part(camera.model().serial) + "." + mode_name(camera.mode()) + ".json";
}

std::string legacy_stored_path(const std::string& dir, const VirtualCamera& camera) {
    return dir + "/" + legacy_file_part(camera.model().serial) + "." + mode_name(camera.mode()) + ".json";
}

}  // namespace

json options_json(const Tarn::X1::CaptureOptions& opts) { return fields_json(opts); }
json options_json(const Tarn::X2::CaptureOptions& opts) { return fields_json(opts); }

Status save_settings_file(const Call& c, const char* path) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    if (!path || !*path) return Failure{Error::InvalidArgument, std::string(c.name) + ": filename is empty"};
    CameraState state = camera->state();
    JsonValue out = json::object();
    out["version"] = kVersion;
    out["mode"] = mode_name(camera->mode());
    out["capture_options"] = camera->mode() == Mode::X1 ? options_json(state.capture.x1) : options_json(state.capture.x2);
    out["custom_transformation"] = {{"coordinate_select", state.custom_select},
                                    {"transform", std::vector<double>(state.custom.matrix, state.custom.matrix + 16)}};
    if (camera->mode() == Mode::X1)
        out["white_balance"] = {{"red", double(state.balance[0])}, {"green", double(state.balance[1])},
                                {"blue", double(state.balance[2])}};
    out["bandwidth"] = double(state.bandwidth);
    return write_json_file(path, "settings file", out, Error::NotFound);
}

Status load_settings_file(const Call& c, const char* path) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    if (!path || !*path) return Failure{Error::InvalidArgument, std::string(c.name) + ": filename is empty"};
    return camera->mode() == Mode::X1 ? load_settings_as<Tarn::X1::CaptureOptions>(c, *camera, path)
                                      : load_settings_as<Tarn::X2::CaptureOptions>(c, *camera, path);
}

template <class Options>
Status save_options(const Call& c, const Options& opts) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    const std::string operation = c.name;
    // What is stored must load again: check_settings applies the file's limits.
    TARN_TRY(check_settings(settings_from(opts), camera->model(), camera->mode(), operation, SettingsUse::Store));
    TARN_ASSIGN_OR_RETURN(const std::string dir, state_directory(operation));
    JsonValue out = json::object();
    out["version"] = kVersion;
    out["mode"] = mode_name(camera->mode());
    out["serial"] = camera->model().serial;
    out["capture_options"] = options_json(opts);
    return write_json_file(stored_path(dir, *camera), "stored options", out, Error::NotFound);
}

// The options stored for the camera (`read`).
template <class Options>
Status load_stored(const std::string& operation, const VirtualCamera& camera, Options& read) {
    TARN_ASSIGN_OR_RETURN(const std::string dir, state_directory(operation));
    const auto nothing_stored = [&] {
        return Failure{Error::NotFound, operation + ": no options stored for device " + camera.model().serial + " in " +
                                            mode_name(camera.mode()) + " mode; call SaveCaptureOptionParameters() first"};
    };
    std::string path = stored_path(dir, camera);
    std::error_code ec;
    const bool legacy = !std::filesystem::exists(path, ec);
    if (legacy) path = legacy_stored_path(dir, camera);
    if (!std::filesystem::exists(path, ec)) return nothing_stored();
    TARN_ASSIGN_OR_RETURN(const JsonValue in, read_json(operation, path));
    const std::string subject = operation + ": " + path;
    TARN_TRY(check_header(in, camera.mode()).within(subject));
    TARN_TRY(known_keys(in, {"version", "mode", "serial", "capture_options"}).within(subject));
    auto serial = in.find("serial");
    const bool ours = serial != in.end() && serial->is_string() && serial->get<std::string>() == camera.model().serial;
    if (!ours && legacy) return nothing_stored();  // a look-alike serial's file of old
    if (!ours) return json_fields::refusal("field serial must be \"" + camera.model().serial + "\"").within(subject);
    auto stored = in.find("capture_options");
    if (stored == in.end()) return json_fields::refusal("field capture_options is missing").within(subject);
    TARN_TRY(read_options(*stored, read).within(subject));
    return check_for_device(camera, read).within(subject);
}

template <class Options>
Status load_options(const Call& c, Options& opts) {
    TARN_ASSIGN_OR_RETURN(const auto camera, camera_for(c, Needs::Alive));
    Options read;
    TARN_TRY(load_stored(c.name, *camera, read));
    opts = read;
    return {};
}

template Status save_options(const Call&, const Tarn::X1::CaptureOptions&);
template Status save_options(const Call&, const Tarn::X2::CaptureOptions&);
template Status load_options(const Call&, Tarn::X1::CaptureOptions&);
template Status load_options(const Call&, Tarn::X2::CaptureOptions&);

}  // namespace tarnsim::cameras
