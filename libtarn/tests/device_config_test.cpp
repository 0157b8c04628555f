// The device configuration file named by TARN_SIM_DEVICES: what reaches the
// devices, the defaults of omitted keys, and the files SystemInit refuses.
#include <cstring>
#include <string>
#include <vector>

#include "Tarn/X1.h"
#include "device_fixture.h"

namespace {

using Tarn::Device;
using Tarn::DeviceInfo;
using Tarn::SystemListDeviceType;
namespace Error = Tarn::ErrorCode;

// Adds nothing to DeviceTest, whose SetUp and TearDown bring the system down and clear
// TARN_SIM_DEVICES around every test.
class DeviceConfig : public DeviceTest {};

TEST_F(DeviceConfig, EveryKeyReachesTheDevice) {
    // One device sets every accepted key to a value other than its default, so any key that is
    // dropped shows up as a wrong field.
    UseConfig(R"({"devices": [{
        "serial": "FULL-0001", "name": "Bench Rig", "port": "GigE", "address": "172.16.4.20",
        "width": 2448, "height": 2048, "color": true, "x1": true, "x2": false, "extra": true,
        "protective_cover": true, "capture_modes": ["Fast", "FixedLineScan", "LineArrayShift"],
        "projector_colors": ["Red", "White"], "working_distance_mm": [150, 650], "board_model": 42,
        "factory_date": "2020-02-29", "firmware_match": false, "mtu": 9000,
        "accuracy_class": "metrology", "seed": 2147483647, "warm_up_s": 3600
    }]})");
    ASSERT_TRUE(Tarn::SystemInit()) << Tarn::GetLastErrorMessage();
    const std::vector<Device> devices = List();
    ASSERT_EQ(devices.size(), 1u);
    Device device = devices[0];
    const DeviceInfo info = Info(device);
    EXPECT_STREQ(info.sn, "FULL-0001");
    EXPECT_STREQ(info.name, "Bench Rig");
    // For a GigE device the port field reports the configured address rather than the port name.
    EXPECT_STREQ(info.port, "172.16.4.20");
    EXPECT_STREQ(info.factroydate, "2020-02-29");
    EXPECT_EQ(info.type, Tarn::PortType_GIGE);
    EXPECT_EQ(info.cameraid, Tarn::CameraID_Left) << "one camera without X2";
    EXPECT_TRUE(info.support_x1);
    EXPECT_FALSE(info.support_x2);
    EXPECT_TRUE(info.support_extra);
    EXPECT_TRUE(info.support_protective_cover);
    // The listed capture modes and projector colours come back OR'ed together into bit masks.
    EXPECT_EQ(unsigned(info.support_capture_mode),
              Tarn::CaptureMode_Fast | Tarn::CaptureMode_FixedLineScan | Tarn::CaptureMode_LineArrayShift);
    EXPECT_EQ(unsigned(info.support_color), Tarn::ProjectorColor_Red | Tarn::ProjectorColor_White);
    EXPECT_EQ(info.workingdist_near_mm, 150);
    EXPECT_EQ(info.workingdist_far_mm, 650);
    EXPECT_EQ(info.boardmodel, 42);
    EXPECT_FALSE(device.IsFirmwareMatch());
    EXPECT_EQ(Tarn::GetLastError(), Error::Ok) << "a mismatch is an answer, not a failure";

    // Width, height and colour are visible only through Print, so they are checked in its text.
    EXPECT_NE(Printed(device).find("2448 x 2048 colour"), std::string::npos) << Printed(device);

    Tarn::NetworkType type;
    char ip[16], netmask[16], gateway[16];
    int mtu = 0;
    // A return of 0 means success. The mtu of 9000 comes straight from the configuration.
    ASSERT_EQ(device.GetNetworkConfig(Tarn::NetworkDevice_ExtraCamera, &type, ip, netmask, gateway, &mtu), 0);
    EXPECT_EQ(mtu, 9000);

    // An hour on before SystemInit: warm from the start.
    Tarn::X1 camera = Tarn::X1::Create(device, Tarn::CameraID_Left);
    ASSERT_TRUE(camera.Open()) << Tarn::GetLastErrorMessage();
    float projector = 0.0f;
    ASSERT_TRUE(camera.GetProjectorTemperature(projector));
    EXPECT_GT(projector, 47.0f);
    Tarn::X1::Destroy(camera);
}

TEST_F(DeviceConfig, OmittedKeysTakeDefaultsAndAddressesStayApart) {
    UseConfig(R"({"devices": [{"serial": "A"}, {"serial": "B", "port": "GigE"}, {"serial": "C"},
                              {"serial": "D", "port": "GigE"}]})");
    ASSERT_TRUE(Tarn::SystemInit()) << Tarn::GetLastErrorMessage();
    const std::vector<Device> devices = List();
    ASSERT_EQ(devices.size(), 4u);
    std::vector<std::string> ports;
    for (const Device& device : devices) ports.push_back(Info(device).port);
    EXPECT_EQ(ports, (std::vector<std::string>{"USB3-1", "192.168.10.21", "USB3-2", "192.168.10.22"}));

    const DeviceInfo info = Info(devices[0]);
    EXPECT_GT(std::strlen(info.name), 0u);
    EXPECT_EQ(std::strlen(info.factroydate), 10u);
    EXPECT_EQ(info.type, Tarn::PortType_USB);
    // x1 and x2 both default to true, which makes the device report CameraID_Both.
    EXPECT_EQ(info.cameraid, Tarn::CameraID_Both);
    EXPECT_TRUE(info.support_x1 && info.support_x2);
    EXPECT_FALSE(info.support_extra || info.support_protective_cover);
    EXPECT_NE(info.support_capture_mode, 0u);
    EXPECT_NE(info.support_color, 0u);
    EXPECT_LT(info.workingdist_near_mm, info.workingdist_far_mm);
    // The default resolution is 1280 x 1024 in monochrome.
    EXPECT_NE(Printed(devices[0]).find("1280 x 1024 mono"), std::string::npos) << Printed(devices[0]);
}

TEST_F(DeviceConfig, TextsOf31BytesAreKeptWhole) {
    // Thirty-one characters is the longest text accepted. The 32-character texts in
    // BadFilesFailInitWithFormatError are refused.
    const std::string serial(31, 'S'), name(31, 'n'), address(31, 'a');
    UseConfig(R"({"devices": [{"serial": ")" + serial + R"(", "name": ")" + name + R"(", "address": ")" + address +
              R"("}]})");
    ASSERT_TRUE(Tarn::SystemInit()) << Tarn::GetLastErrorMessage();
    const DeviceInfo info = Info(List().at(0));
    EXPECT_EQ(std::string(info.sn), serial);
    EXPECT_EQ(std::string(info.name), name);
    EXPECT_EQ(std::string(info.port), address);
    // A find by the full 31-character serial must return the same handle that listing returned.
    EXPECT_EQ(Key(Tarn::SystemFindDevice(serial.c_str())), Key(List().at(0)));
}

TEST_F(DeviceConfig, AnEmptyListMeansNoDevices) {
    UseConfig(R"({"devices": []})");
    ASSERT_TRUE(Tarn::SystemInit()) << Tarn::GetLastErrorMessage();
    // count starts at 9, so the check shows it was overwritten with 0.
    unsigned long count = 9;
    EXPECT_EQ(Tarn::SystemListDevices(nullptr, 0, &count, SystemListDeviceType::All), 0);
    EXPECT_EQ(count, 0u);
    // A failed find returns a handle whose Key is 0 and sets NotFound.
    EXPECT_EQ(Key(Tarn::SystemFindDevice("TSU1280-20417")), 0u) << "defaults must not leak in";
    EXPECT_EQ(Tarn::GetLastError(), Error::NotFound);
}

TEST_F(DeviceConfig, TwentyDevices) {
    std::string json = R"({"devices": [)";
    for (int i = 0; i < 20; ++i) {
        // Even indices are USB and odd ones GigE, with widths rising by 16: i = 0 gives USB at
        // 640, i = 1 gives GigE at 656, and i = 19 gives GigE at 944.
        json += std::string(i ? ", " : "") + R"({"serial": "SN-)" + std::to_string(i) + R"(", "port": ")" +
                (i % 2 ? "GigE" : "USB") + R"(", "width": )" + std::to_string(640 + 16 * i) + "}";
    }
    UseConfig(json + "]}");
    ASSERT_TRUE(Tarn::SystemInit()) << Tarn::GetLastErrorMessage();
    const std::vector<Device> all = List();
    ASSERT_EQ(all.size(), 20u);
    // Alternating ports give 10 USB and 10 GigE devices.
    EXPECT_EQ(List(SystemListDeviceType::USB).size(), 10u);
    EXPECT_EQ(List(SystemListDeviceType::GigE).size(), 10u);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const std::string serial = "SN-" + std::to_string(i);
        EXPECT_EQ(Serial(all[i]), serial);
        EXPECT_EQ(Key(Tarn::SystemFindDevice(serial.c_str())), Key(all[i]));
        // Height keeps its default of 1024. The spaces around the width keep 656 from matching
        // inside a longer number.
        EXPECT_NE(Printed(all[i]).find(" " + std::to_string(640 + 16 * i) + " x 1024 "), std::string::npos);
    }
}

// Each file must make SystemInit fail with FormatError and a message naming
// the file and the fault, and start nothing.
TEST_F(DeviceConfig, BadFilesFailInitWithFormatError) {
    struct Case {
        const char* what;
        std::string json;
        const char* fault;  // expected in the message
    };
    const std::string long_text(32, 'x');
    // Wraps the given keys in one otherwise valid device with serial "A", so the key under test is
    // the only fault.
    auto device = [](const std::string& keys) { return R"({"devices": [{"serial": "A", )" + keys + "}]}"; };
    // A value nested `depth` lists deep in a device, itself three levels down.
    auto nested = [&](std::size_t depth) { return device(R"("name": )" + std::string(depth, '[') + std::string(depth, ']')); };
    const Case cases[] = {
        {"malformed JSON", R"({"devices": [{"serial": "A"})", "JSON"},
        {"empty file", "", "JSON"},
        {"number beyond a double", device(R"("width": 1e999)"), "JSON"},
        {"top level a list", R"([{"serial": "A"}])", "top level"},
        {"no devices key", R"({})", "devices"},
        {"unknown top-level key", R"({"devices": [], "device": []})", "\"device\""},
        {"devices not a list", R"({"devices": {"serial": "A"}})", "devices"},
        {"device not an object", R"({"devices": ["A"]})", "devices[0]"},
        {"unknown key", device(R"("widht": 640)"), "widht"},
        {"repeated key", device(R"("name": "a", "name": "b")"), "twice"},
        {"missing serial", R"({"devices": [{"name": "N"}]})", "serial"},
        {"empty serial", R"({"devices": [{"serial": ""}]})", "serial"},
        {"serial a number", R"({"devices": [{"serial": 17}]})", "serial"},
        {"duplicate serial", R"({"devices": [{"serial": "A"}, {"serial": "B"}, {"serial": "A"}]})", "devices[2]"},
        {"long serial", R"({"devices": [{"serial": ")" + long_text + R"("}]})", "serial"},
        {"long name", device(R"("name": ")" + long_text + "\""), "name"},
        {"long address", device(R"("address": ")" + long_text + "\""), "address"},
        {"control character", device(R"("name": "a\u0000b")"), "name"},
        {"bad port", device(R"("port": "Ethernet")"), "port"},
        {"port in lower case", device(R"("port": "gige")"), "port"},
        {"GigE without IPv4", device(R"("port": "GigE", "address": "192.168.1")"), "address"},
        {"width too small", device(R"("width": 15)"), "width"},
        {"height too large", device(R"("height": 8193)"), "height"},
        {"width as text", device(R"("width": "640")"), "width"},
        {"width fractional", device(R"("width": 640.5)"), "width"},
        {"height huge", device(R"("height": 18446744073709551615)"), "height"},
        {"height beyond 64 bits", device(R"("height": 18446744073709551617)"), "height"},
        {"bad mode name", device(R"("capture_modes": ["Fast", "Turbo"])"), "Turbo"},
        {"no modes", device(R"("capture_modes": [])"), "capture_modes"},
        {"modes not a list", device(R"("capture_modes": "Fast")"), "capture_modes"},
        {"bad colour", device(R"("projector_colors": ["Purple"])"), "Purple"},
        {"distance reversed", device(R"("working_distance_mm": [1500, 300])"), "working_distance_mm"},
        {"distance one value", device(R"("working_distance_mm": [300])"), "working_distance_mm"},
        {"bool as text", device(R"("color": "yes")"), "color"},
        {"neither mode", device(R"("x1": false, "x2": false)"), "x1"},
        {"no such date", device(R"("factory_date": "2023-02-29")"), "factory_date"},
        {"date format", device(R"("factory_date": "15.01.2024")"), "factory_date"},
        {"negative board model", device(R"("board_model": -1)"), "board_model"},
        {"mtu on USB", device(R"("mtu": 1500)"), "mtu"},
        {"mtu out of range", device(R"("port": "GigE", "mtu": 100)"), "mtu"},
        {"pose too short", device(R"("pose": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0])"), "pose"},
        {"pose scaled", device(R"("pose": [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1])"), "rigid"},
        {"pose mirrored", device(R"("pose": [-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])"), "rigid"},
        {"pose projective", device(R"("pose": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1])"), "rigid"},
        {"pose with text", device(R"("pose": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, "5", 0, 0, 0, 1])"), "pose"},
        {"unknown accuracy class", device(R"("accuracy_class": "survey")"), "accuracy_class"},
        {"negative seed", device(R"("seed": -1)"), "seed"},
        {"seed as text", device(R"("seed": "42")"), "seed"},
        {"fractional warm-up", device(R"("warm_up_s": 60.5)"), "warm_up_s"},
        {"nested 64 levels: read, then refused by its key", nested(61), "name: must be a text"},
        {"nested 65 levels", nested(62), "nested deeper than 64 levels"},
        {"nested 300000 levels", nested(300000), "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a system that is down, with no environment variable and no
        // scenario rules.
        Reset();
        const std::string path = UseConfig(c.json);
        EXPECT_FALSE(Tarn::SystemInit());
        EXPECT_FALSE(Tarn::SystemIsInited());
        EXPECT_EQ(Tarn::GetLastError(), Error::FormatError);
        const std::string message = Tarn::GetLastErrorMessage();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;

        // count is preset to 3. NotInitialized from the listing proves the failed init started
        // nothing.
        unsigned long count = 3;
        EXPECT_EQ(Tarn::SystemListDevices(nullptr, 0, &count, SystemListDeviceType::All), Error::NotInitialized);
    }
    // A bad file leaves nothing behind that a good start would trip over.
    Reset();
    ASSERT_TRUE(Tarn::SystemInit());
    EXPECT_EQ(List().size(), 2u);
}

TEST_F(DeviceConfig, UnreadableFileIsAnIoError) {
    // The file is written only to create the temporary directory and learn its path.
    const std::string existing = WriteFile("{\"devices\": []}");
    const std::string directory = existing.substr(0, existing.rfind('/'));
    // A missing file and a path that is a directory must both fail as IoError, with the path in
    // the message.
    for (const std::string& path : {directory + "/missing.json", directory}) {
        SCOPED_TRACE(path);
        Reset();
        // setenv is called directly because UseConfig would write the file it names.
        setenv("TARN_SIM_DEVICES", path.c_str(), 1);
        EXPECT_FALSE(Tarn::SystemInit());
        EXPECT_EQ(Tarn::GetLastError(), Error::IoError);
        EXPECT_NE(std::string(Tarn::GetLastErrorMessage()).find(path), std::string::npos)
            << Tarn::GetLastErrorMessage();
    }
}

}  // namespace
