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

// Reads into the given fields; stops at the first fault, kept in `error`
// with the field's dotted path.
struct Reader {
    Reader(const json& object, std::string path) : in(object), prefix(std::move(path)) {}

    const json& in;
    std::string prefix;  // "capture_options."
    std::string error;
    std::set<std::string> seen;

    const json* take(const char* key) {
        if (!error.empty()) return nullptr;
        seen.insert(key);
        auto it = in.find(key);
        if (it == in.end()) {
            error = "field " + prefix + key + " is missing";
            return nullptr;
        }
        return &*it;
    }
    void bad(const char* key, const std::string& what) { error = "field " + prefix + key + " " + what; }

    static std::string range_text(double lo, double hi) {
        std::ostringstream text;
        text << lo << ".." << hi;
        return text.str();
    }
    bool integer_value(const char* key, const json& j, long long lo, long long hi, long long& out) {
        if (!j.is_number_integer()) return bad(key, "must be an integer"), false;
        if (!json_fields::integer_within(j, lo, hi, out))
            return bad(key, j.dump() + " is outside " + std::to_string(lo) + ".." + std::to_string(hi)), false;
        return true;
    }
    bool real_value(const char* key, const json& j, double lo, double hi, double& out) {
        if (!j.is_number()) return bad(key, "must be a number"), false;
        const double value = j.get<double>();
        if (!std::isfinite(value) || value < lo || value > hi) {
            std::ostringstream text;
            text << value;
            return bad(key, text.str() + " is outside " + range_text(lo, hi)), false;
        }
        out = value;
        return true;
    }

    void boolean(const char* key, bool& value) {
        const json* j = take(key);
        if (!j) return;
        if (!j->is_boolean()) return bad(key, "must be true or false");
        value = j->get<bool>();
    }
    template <class T>
    void integer(const char* key, T& value, long long lo, long long hi) {
        const json* j = take(key);
        long long v;
        if (j && integer_value(key, *j, lo, hi, v)) value = T(v);
    }
    template <class T>
    void real(const char* key, T& value, double lo, double hi) {
        const json* j = take(key);
        double v;
        if (j && real_value(key, *j, lo, hi, v)) value = T(v);
    }
    template <class T, std::size_t N>
    bool array_of(const char* key, const json*& j) {
        j = take(key);
        if (!j) return false;
        if (!j->is_array() || j->size() != N) return bad(key, "must be a list of " + std::to_string(N) + " numbers"), false;
        return true;
    }
    template <class T, std::size_t N>
    void integers(const char* key, T (&values)[N], long long lo, long long hi) {
        const json* j;
        if (!array_of<T, N>(key, j)) return;
        T read[N];
        for (std::size_t i = 0; i < N; ++i) {
            long long v;
            if (!integer_value(key, (*j)[i], lo, hi, v)) return;
            read[i] = T(v);
        }
        std::copy(read, read + N, values);
    }
    template <class T, std::size_t N>
    void reals(const char* key, T (&values)[N], double lo, double hi) {
        const json* j;
        if (!array_of<T, N>(key, j)) return;
        T read[N];
        for (std::size_t i = 0; i < N; ++i) {
            double v;
            if (!real_value(key, (*j)[i], lo, hi, v)) return;
            read[i] = T(v);
        }
        std::copy(read, read + N, values);
    }
    template <class E>
    void choice(const char* key, E& value, const EnumNames& names) {
        const json* j = take(key);
        if (!j) return;
        unsigned named = 0;
        if (j->is_string() && value_named(j->get_ref<const std::string&>(), names, named)) {
            value = E(named);
            return;
        }
        std::string known;
        for (const auto& name : names) known += std::string(known.empty() ? "" : ", ") + name.second;
        bad(key, "must be one of " + known);
    }
    void roi(const char* key, Tarn::ROI& r) {
        const json* j = take(key);
        if (!j) return;
        if (!j->is_object()) return bad(key, "must be an object with x, y, width and height");
        Reader inner{*j, prefix + key + "."};
        Tarn::ROI read;
        roi_fields(inner, read);
        inner.finish();
        if (!inner.error.empty()) error = inner.error;
        else r = read;
    }
    // Refuses the keys no field took.
    void finish() {
        if (!error.empty() || !in.is_object()) return;
        for (auto it = in.begin(); it != in.end(); ++it)
            if (!seen.count(it.key())) {
                error = "field " + prefix + it.key() + " is not a known field";
                return;
            }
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
bool read_options(const json& in, Options& opts, std::string& error) {
    if (!in.is_object()) {
        error = "field capture_options must be an object";
        return false;
    }
    Reader reader{in, "capture_options."};
    Options read = opts;
    fields(reader, read);
    reader.finish();
    if (!reader.error.empty()) {
        error = reader.error;
        return false;
    }
    opts = read;
    return true;
}

// The file's JSON object, or false with NotFound / IoError / FormatError.
bool read_json(const std::string& operation, const std::string& path, json& out) {
    if (!read_json_file(path, operation + ": " + path, Error::NotFound, out)) return false;
    if (!out.is_object())
        return fail(false, Error::FormatError, operation + ": " + path + " does not hold a JSON object");
    return true;
}

bool format_error(const std::string& operation, const std::string& path, const std::string& what) {
    return fail(false, Error::FormatError, operation + ": " + path + ": " + what);
}

// version and mode, the same for both kinds of file.
bool check_header(const std::string& operation, const std::string& path, const json& in, Mode mode) {
    auto version = in.find("version");
    if (version == in.end() || !version->is_number_integer() || version->get<long long>() != kVersion)
        return format_error(operation, path, "field version must be " + std::to_string(kVersion));
    auto m = in.find("mode");
    if (m == in.end() || !m->is_string() || m->get<std::string>() != mode_name(mode))
        return format_error(operation, path, std::string("field mode must be \"") + mode_name(mode) + "\" for this camera");
    return true;
}

// True, with the error set, when `in` holds a key outside `known`.
bool unknown_keys(const std::string& operation, const std::string& path, const json& in, const std::set<std::string>& known) {
    for (auto it = in.begin(); it != in.end(); ++it)
        if (!known.count(it.key())) {
            format_error(operation, path, "field " + it.key() + " is not a known field");
            return true;
        }
    return false;
}

// The device's view of the options: InvalidArgument from check_settings
// becomes FormatError for a file.
template <class Options>
bool check_for_device(const std::string& operation, const std::string& path, const VirtualCamera& camera, const Options& opts) {
    if (check_settings(settings_from(opts), camera.model(), camera.mode(), operation + ": " + path + ": capture_options", SettingsUse::Store))
        return true;
    set_last_error(Error::FormatError, last_error_message());
    return false;
}

template <class Options>
bool load_settings_as(const Call& c, VirtualCamera& camera, const std::string& path) {
    const std::string operation = c.name;
    JsonValue in;
    if (!read_json(operation, path, in) || !check_header(operation, path, in, camera.mode())) return false;
    std::set<std::string> known = {"version", "mode", "capture_options", "custom_transformation", "bandwidth"};
    if (camera.mode() == Mode::X1) known.insert("white_balance");
    if (unknown_keys(operation, path, in, known)) return false;
    for (const std::string& key : known)
        if (!in.contains(key)) return format_error(operation, path, "field " + key + " is missing");

    CameraState state = camera.state();
    Options opts;
    std::string error;
    if (!read_options(in["capture_options"], opts, error)) return format_error(operation, path, error);
    if (!check_for_device(operation, path, camera, opts)) return false;
    state.capture = settings_from(opts);

    const json& custom = in["custom_transformation"];
    if (!custom.is_object()) return format_error(operation, path, "field custom_transformation must be an object");
    Reader reader{custom, "custom_transformation."};
    reader.integer("coordinate_select", state.custom_select, 0,
                   last_custom_select(camera.mode(), camera.has_camera(Tarn::CameraID_Extra)));
    // Any finite value, as SetCustomTransformation takes.
    const double any = std::numeric_limits<double>::max();
    reader.reals("transform", state.custom.matrix, -any, any);
    reader.finish();
    if (!reader.error.empty()) return format_error(operation, path, reader.error);
    const std::string fault = custom_transform_fault(state.custom.matrix);
    if (!fault.empty()) return format_error(operation, path, "field custom_transformation.transform " + fault);

    if (camera.mode() == Mode::X1) {
        const json& balance = in["white_balance"];
        if (!balance.is_object()) return format_error(operation, path, "field white_balance must be an object");
        Reader wb{balance, "white_balance."};
        wb.real("red", state.balance[0], kBalanceMin, kBalanceMax);
        wb.real("green", state.balance[1], kBalanceMin, kBalanceMax);
        wb.real("blue", state.balance[2], kBalanceMin, kBalanceMax);
        wb.finish();
        if (!wb.error.empty()) return format_error(operation, path, wb.error);
    }
    const json& bandwidth = in["bandwidth"];
    if (!bandwidth.is_number() || !is_bandwidth_share(bandwidth.get<float>()))
        return format_error(operation, path, "field bandwidth must be a number in (0, 1]");
    state.bandwidth = bandwidth.get<float>();

    camera.restore(state);
    return true;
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
bool state_directory(const std::string& operation, std::string& out) {
    const char* dir = std::getenv("TARN_SIM_STATE_DIR");
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (dir && *dir) out = dir;
    else if (xdg && *xdg) out = std::string(xdg) + "/tarn-sim";
    else if (home && *home) out = std::string(home) + "/.local/state/tarn-sim";
    else return fail(false, Error::IoError, operation + ": no state directory: set TARN_SIM_STATE_DIR or HOME");
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec || !std::filesystem::is_directory(out, ec))
        return fail(false, Error::IoError, operation + ": cannot create the state directory " + out);
    return true;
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

bool save_settings_file(const Call& c, const char* path) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    if (!path || !*path) return fail(false, Error::InvalidArgument, std::string(c.name) + ": filename is empty");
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

bool load_settings_file(const Call& c, const char* path) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    if (!path || !*path) return fail(false, Error::InvalidArgument, std::string(c.name) + ": filename is empty");
    return camera->mode() == Mode::X1 ? load_settings_as<Tarn::X1::CaptureOptions>(c, *camera, path)
                                      : load_settings_as<Tarn::X2::CaptureOptions>(c, *camera, path);
}

template <class Options>
bool save_options(const Call& c, const Options& opts) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    const std::string operation = c.name;
    // What is stored must load again: check_settings applies the file's limits.
    if (!check_settings(settings_from(opts), camera->model(), camera->mode(), operation, SettingsUse::Store)) return false;
    std::string dir;
    if (!state_directory(operation, dir)) return false;
    JsonValue out = json::object();
    out["version"] = kVersion;
    out["mode"] = mode_name(camera->mode());
    out["serial"] = camera->model().serial;
    out["capture_options"] = options_json(opts);
    return write_json_file(stored_path(dir, *camera), "stored options", out, Error::NotFound);
}

template <class Options>
bool load_options(const Call& c, Options& opts) {
    auto camera = camera_for(c, Needs::Alive);
    if (!camera) return false;
    const std::string operation = c.name;
    std::string dir;
    if (!state_directory(operation, dir)) return false;
    const auto nothing_stored = [&] {
        return fail(false, Error::NotFound,
                    operation + ": no options stored for device " + camera->model().serial + " in " + mode_name(camera->mode()) +
                        " mode; call SaveCaptureOptionParameters() first");
    };
    std::string path = stored_path(dir, *camera);
    std::error_code ec;
    const bool legacy = !std::filesystem::exists(path, ec);
    if (legacy) path = legacy_stored_path(dir, *camera);
    if (!std::filesystem::exists(path, ec)) return nothing_stored();
    JsonValue in;
    if (!read_json(operation, path, in) || !check_header(operation, path, in, camera->mode())) return false;
    if (unknown_keys(operation, path, in, {"version", "mode", "serial", "capture_options"})) return false;
    auto serial = in.find("serial");
    const bool ours = serial != in.end() && serial->is_string() && serial->get<std::string>() == camera->model().serial;
    if (!ours && legacy) return nothing_stored();  // a look-alike serial's file of old
    if (!ours) return format_error(operation, path, "field serial must be \"" + camera->model().serial + "\"");
    auto stored = in.find("capture_options");
    if (stored == in.end()) return format_error(operation, path, "field capture_options is missing");
    Options read;
    std::string error;
    if (!read_options(*stored, read, error)) return format_error(operation, path, error);
    if (!check_for_device(operation, path, *camera, read)) return false;
    opts = read;
    return true;
}

template bool save_options(const Call&, const Tarn::X1::CaptureOptions&);
template bool save_options(const Call&, const Tarn::X2::CaptureOptions&);
template bool load_options(const Call&, Tarn::X1::CaptureOptions&);
template bool load_options(const Call&, Tarn::X2::CaptureOptions&);

}  // namespace tarnsim::cameras
