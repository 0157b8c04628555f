// A fixture for device tests: every test starts and ends with the system down,
// no scenario rules and no device configuration, and may write a
// configuration file into a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "Tarn/System.h"

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }

    void TearDown() override {
        Reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    static void Reset() {
        Tarn::SystemShutdown();
        tarnsim_reset();
        unsetenv("TARN_SIM_DEVICES");
    }

    // Writes `text` to `name` in the test's temporary directory; returns the path.
    std::string WriteFile(const std::string& text, const std::string& name = "devices.json") {
        if (dir_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "tarn-devices-XXXXXX").string();
            if (!mkdtemp(&pattern[0])) ADD_FAILURE() << "mkdtemp failed";
            dir_ = pattern;
        }
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Names a new configuration file holding `json` in TARN_SIM_DEVICES.
    std::string UseConfig(const std::string& json, const std::string& name = "devices.json") {
        const std::string path = WriteFile(json, name);
        setenv("TARN_SIM_DEVICES", path.c_str(), 1);
        return path;
    }

    static std::vector<Tarn::Device> List(Tarn::SystemListDeviceType::Enum type = Tarn::SystemListDeviceType::All) {
        unsigned long count = 0;
        EXPECT_EQ(Tarn::SystemListDevices(nullptr, 0, &count, type), 0) << Tarn::GetLastErrorMessage();
        std::vector<Tarn::Device> devices(count);
        unsigned long again = 0;
        EXPECT_EQ(Tarn::SystemListDevices(devices.data(), devices.size(), &again, type), 0);
        EXPECT_EQ(again, count);
        return devices;
    }

    static Tarn::DeviceInfo Info(Tarn::Device device) {
        Tarn::DeviceInfo info{};
        EXPECT_TRUE(device.GetDeviceInfo(&info)) << Tarn::GetLastErrorMessage();
        return info;
    }

    static std::string Serial(Tarn::Device device) {
        const Tarn::DeviceInfo info = Info(device);
        return std::string(info.sn, strnlen(info.sn, sizeof info.sn));
    }

    // What Device::Print writes (the only public view of the resolution).
    static std::string Printed(const Tarn::Device& device) {
        testing::internal::CaptureStdout();
        device.Print();
        return testing::internal::GetCapturedStdout();
    }

private:
    std::string dir_;
};

// A handle as one comparable, printable number.
inline std::uint64_t Key(const Tarn::HandleValue& handle) {
    return (std::uint64_t(handle.slot) << 32) | handle.generation;
}
