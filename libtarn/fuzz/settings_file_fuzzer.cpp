// Camera settings files (LoadSettingFromFile) and stored capture options
// (LoadCaptureOptionParameters) from arbitrary bytes, on an X1 and an X2
// camera of the default simulated devices. The first byte picks the camera
// and the kind of file; the rest is the file.
//
// Promises checked: a refused file changes nothing (the camera's settings
// save to the same text as before; the caller's options record keeps its
// bytes); what loads saves again, and loading that gives back the same text.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Tarn/Tarn.h"
#include "core/last_error.h"
#include "fuzz_support.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class Camera>
struct Target {
    Camera camera;
    const char* mode;
    std::string baseline_path;  // the settings every input starts from
    std::string baseline;
    std::string stored_path;    // where LoadCaptureOptionParameters looks

    void setup(Tarn::Device device, const char* mode_name) {
        Tarn::DeviceInfo info;
        if (!device.GetDeviceInfo(&info)) tarnfuzz::broken("GetDeviceInfo failed");
        mode = mode_name;
        // The default devices' serials are plain file-name characters.
        stored_path = tarnfuzz::scratch_directory() + "/state/" + info.sn + "." + mode + ".json";
        baseline_path = tarnfuzz::scratch_directory() + "/" + mode + "-baseline.json";
        if (!camera.SaveSettingToFile(baseline_path.c_str())) tarnfuzz::broken("cannot save the baseline settings");
        baseline = file_text(baseline_path);
    }

    std::string saved(const char* name) {
        const std::string path = tarnfuzz::scratch_directory() + "/" + mode + "-" + name + ".json";
        if (!camera.SaveSettingToFile(path.c_str())) tarnfuzz::broken(std::string(mode) + " SaveSettingToFile failed");
        return path;
    }

    void settings_file(const std::uint8_t* data, std::size_t size) {
        const std::string path = tarnfuzz::write_scratch_file(std::string(mode) + "-input.json", data, size);
        tarnsim::clear_last_error();
        if (!camera.LoadSettingFromFile(path.c_str())) {
            tarnfuzz::expect_failure_reported("LoadSettingFromFile");
            if (file_text(saved("after-refusal")) != baseline)
                tarnfuzz::broken(std::string(mode) + ": a refused settings file changed the camera");
            return;
        }
        const std::string first = saved("loaded");
        if (!camera.LoadSettingFromFile(first.c_str()))
            tarnfuzz::broken(std::string(mode) + ": saved settings do not load again");
        if (file_text(saved("reloaded")) != file_text(first))
            tarnfuzz::broken(std::string(mode) + ": settings change on a save and load");
        if (!camera.LoadSettingFromFile(baseline_path.c_str())) tarnfuzz::broken("the baseline settings do not load");
    }

    void stored_options(const std::uint8_t* data, std::size_t size) {
        tarnfuzz::write_scratch_file("state/" + stored_path.substr(stored_path.rfind('/') + 1), data, size);
        typename Camera::CaptureOptions options, before;
        std::memcpy(static_cast<void*>(&before), &options, sizeof options);
        tarnsim::clear_last_error();
        if (!camera.LoadCaptureOptionParameters(options)) {
            tarnfuzz::expect_failure_reported("LoadCaptureOptionParameters");
            if (std::memcmp(static_cast<void*>(&before), &options, sizeof options) != 0)
                tarnfuzz::broken(std::string(mode) + ": a refused options record changed the caller's options");
            return;
        }
        if (!camera.SaveCaptureOptionParameters(options))
            tarnfuzz::broken(std::string(mode) + ": loaded options cannot be stored");
        const std::string first = file_text(stored_path);
        typename Camera::CaptureOptions again;
        if (!camera.LoadCaptureOptionParameters(again) || !camera.SaveCaptureOptionParameters(again) ||
            file_text(stored_path) != first)
            tarnfuzz::broken(std::string(mode) + ": stored options change on a load and store");
    }
};

Target<Tarn::X1> x1_target;
Target<Tarn::X2> x2_target;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::unsetenv("TARN_SIM_DEVICES");
    ::setenv("TARN_SIM_STATE_DIR", (tarnfuzz::scratch_directory() + "/state").c_str(), 1);
    Tarn::Device devices[2];
    unsigned long count = 0;
    if (!Tarn::SystemInit() || Tarn::SystemListDevices(devices, 2, &count, Tarn::SystemListDeviceType::All) != 0 ||
        count < 2)
        tarnfuzz::broken("the default simulated devices are missing");
    x1_target.camera = Tarn::X1::Create(devices[0], Tarn::CameraID_0);
    x2_target.camera = Tarn::X2::Create(devices[1]);
    x1_target.setup(devices[0], "X1");
    x2_target.setup(devices[1], "X2");
    // The state directory exists once something was stored.
    if (!x1_target.camera.SaveCaptureOptionParameters(Tarn::X1::CaptureOptions()))
        tarnfuzz::broken("cannot store options");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnfuzz::InputBytes input(data, size);
    const int choice = input.byte() % 4;
    const std::uint8_t* file = input.rest();
    const std::size_t file_size = input.rest_size();
    switch (choice) {
        case 0: x1_target.settings_file(file, file_size); break;
        case 1: x2_target.settings_file(file, file_size); break;
        case 2: x1_target.stored_options(file, file_size); break;
        default: x2_target.stored_options(file, file_size); break;
    }
    return 0;
}
