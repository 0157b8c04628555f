// The virtual X1/X2 cameras through the public interface only: their state
// machine, device exclusivity, capture results and how options shape them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "Tarn/Tarn.h"

namespace {

using namespace Tarn;
namespace Error = Tarn::ErrorCode;

// Small sensors keep captures fast.
const char* const kDevices = R"({"devices": [
  {"serial": "MONO", "width": 320, "height": 256},
  {"serial": "COLOUR", "port": "GigE", "width": 320, "height": 256, "color": true, "extra": true,
   "protective_cover": true, "capture_modes": ["Fast", "Normal", "Ultra"]},
  {"serial": "SINGLE", "x2": false, "width": 320, "height": 256}
]})";

constexpr int kWidth = 320, kHeight = 256;

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-cameras-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ + "/devices.json") << kDevices;
        setenv("TARN_SIM_DEVICES", (dir_ + "/devices.json").c_str(), 1);
        ASSERT_TRUE(SystemInit()) << GetLastErrorMessage();
    }

    void TearDown() override {
        Reset();
        std::filesystem::remove_all(dir_);
    }

    static void Reset() {
        SystemShutdown();
        tarnsim_reset();
        unsetenv("TARN_SIM_DEVICES");
    }

    static Device Find(const char* serial) {
        Device device = SystemFindDevice(serial);
        EXPECT_TRUE(device.IsValid()) << GetLastErrorMessage();
        return device;
    }

    // An open camera; destroyed by the fixture's shutdown at the latest.
    static X1 OpenX1(const char* serial = "MONO", CameraID camid = CameraID_Left) {
        X1 camera = X1::Create(Find(serial), camid);
        EXPECT_TRUE(camera.Open()) << GetLastErrorMessage();
        return camera;
    }

    static X2 OpenX2(const char* serial = "MONO") {
        X2 camera = X2::Create(Find(serial));
        EXPECT_TRUE(camera.Open()) << GetLastErrorMessage();
        return camera;
    }

    std::string dir_;
};

// TARN_SIM_NOISE=0 for the scope: captures then carry no noise.
struct NoiseOff {
    NoiseOff() { setenv("TARN_SIM_NOISE", "0", 1); }
    ~NoiseOff() { unsetenv("TARN_SIM_NOISE"); }
};

struct Points {
    Size size;
    bool normals = false;
    std::vector<double> xyz, nxyz;
    int count() const {
        int n = 0;
        for (std::size_t p = 0; p < xyz.size(); p += 3) n += has(p / 3);
        return n;
    }
    bool has(std::size_t p) const { return xyz[3 * p] != 0.0 || xyz[3 * p + 1] != 0.0 || xyz[3 * p + 2] != 0.0; }
};

template <class Camera>
Points TakePoints(Camera& camera) {
    PointMap map = camera.GetPointMap();
    Points out;
    EXPECT_TRUE(map.IsValid()) << GetLastErrorMessage();
    if (!map.IsValid()) return out;
    out.size = map.GetSize();
    const double* p = map.GetPointDataPtr();
    out.xyz.assign(p, p + 3 * std::size_t(out.size.width) * std::size_t(out.size.height));
    if (const double* n = map.GetNormalDataPtr()) {
        out.normals = true;
        out.nxyz.assign(n, n + out.xyz.size());
    }
    PointMap::Destroy(map, false);
    return out;
}

// Pixel of a point in a camera's frame, with the reported lens model.
void Project(const float k[9], const float d[5], const double* p, double& u, double& v) {
    const double x = p[0] / p[2], y = p[1] / p[2], r2 = x * x + y * y;
    const double radial = 1.0 + r2 * (d[0] + r2 * (d[1] + r2 * d[4]));
    const double xd = x * radial + 2.0 * d[2] * x * y + d[3] * (r2 + 2.0 * x * x);
    const double yd = y * radial + d[2] * (r2 + 2.0 * y * y) + 2.0 * d[3] * x * y;
    u = k[0] * xd + k[2];
    v = k[4] * yd + k[5];
}

TEST_F(CameraTest, CreateRefusesWhatTheDeviceDoesNotOffer) {
    struct Case {
        const char* serial;
        CameraID camid;
        int code;
    } cases[] = {
        {"MONO", CameraID_Extra, Error::InvalidArgument},  // no extra camera
        {"MONO", CameraID_Both, Error::InvalidArgument},   // not a single camera
        {"MONO", CameraID_NONE, Error::InvalidArgument},
        {"SINGLE", CameraID_Right, Error::InvalidArgument},  // single-camera device: left only
    };
    for (const Case& c : cases) {
        X1 camera = X1::Create(Find(c.serial), c.camid);
        EXPECT_EQ(camera.slot, 0u) << c.serial << " " << c.camid;
        EXPECT_EQ(GetLastError(), c.code) << c.serial << " " << c.camid;
    }
    EXPECT_EQ(X2::Create(Find("SINGLE")).slot, 0u);
    EXPECT_EQ(GetLastError(), Error::Unsupported);
    EXPECT_NE(X1::Create(Find("COLOUR"), CameraID_Extra).slot, 0u) << GetLastErrorMessage();

    Device gone = Find("MONO");
    Device::Destroy(gone);
    EXPECT_EQ(X2::Create(gone).slot, 0u);
    EXPECT_EQ(GetLastError(), Error::InvalidHandle);
    SystemShutdown();
    EXPECT_EQ(X1::Create(gone, CameraID_Left).slot, 0u);
    EXPECT_EQ(GetLastError(), Error::NotInitialized);
}

// What each operation does in each state of a camera object.
TEST_F(CameraTest, StateMachine) {
    enum State { Created, Opened, Closed, Destroyed, ShutDown };
    struct Expect {
        State state;
        bool valid, open;
        int capture_error;  // 0: Capture succeeds
    } table[] = {
        {Created, true, false, Error::WrongState},   {Opened, true, true, 0},
        {Closed, true, false, Error::WrongState},    {Destroyed, false, false, Error::InvalidHandle},
        {ShutDown, false, false, Error::NotInitialized},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.state);
        X2 camera = X2::Create(Find("MONO"));
        ASSERT_NE(camera.slot, 0u);
        X2 copy = camera;
        if (e.state >= Opened) {
            ASSERT_TRUE(camera.Open());
        }
        if (e.state == Closed) camera.Close();
        if (e.state == Destroyed) {
            X2::Destroy(camera);
            EXPECT_EQ(camera.slot, 0u);  // the caller's handle is emptied
        }
        if (e.state == ShutDown) SystemShutdown();
        EXPECT_EQ(copy.IsValid(), e.valid);
        EXPECT_EQ(copy.IsPhysicallyConnected(), e.valid);
        EXPECT_EQ(copy.IsOpen(), e.open);
        EXPECT_EQ(copy.Capture(), e.capture_error == 0) << GetLastErrorMessage();
        if (e.capture_error) {
            EXPECT_EQ(GetLastError(), e.capture_error);
            EXPECT_STRNE(GetLastErrorMessage(), "");
            EXPECT_FALSE(copy.GetPointMap().IsValid());
            EXPECT_FALSE(copy.GetDepthMap().IsValid());
        }
        if (e.state == ShutDown) {
            ASSERT_TRUE(SystemInit());
        }
        if (e.state != Destroyed) X2::Destroy(copy);
    }
}

TEST_F(CameraTest, ResultsBeforeAnyCaptureAreRefused) {
    X1 camera = OpenX1();
    EXPECT_FALSE(camera.GetPointMap().IsValid());
    EXPECT_EQ(GetLastError(), Error::WrongState);
    EXPECT_NE(std::string(GetLastErrorMessage()).find("no capture yet"), std::string::npos);
    EXPECT_FALSE(camera.GetImage().IsValid());
    EXPECT_FALSE(camera.GetConfidenceMap().IsValid());
}

TEST_F(CameraTest, OneCameraObjectUsesADeviceAtATime) {
    X1 single = X1::Create(Find("MONO"), CameraID_Right);
    X2 dual = X2::Create(Find("MONO"));
    X1 other = X1::Create(Find("COLOUR"), CameraID_Left);
    ASSERT_TRUE(single.Open());
    EXPECT_TRUE(single.Open());  // opening again is harmless
    EXPECT_FALSE(dual.Open());
    EXPECT_EQ(GetLastError(), Error::Busy);
    EXPECT_TRUE(other.Open()) << "another device is free";
    single.Close();
    EXPECT_TRUE(dual.Open()) << GetLastErrorMessage();
    X2::Destroy(dual);  // destroying releases the device too
    EXPECT_TRUE(single.Open()) << GetLastErrorMessage();
}

TEST_F(CameraTest, CaptureResultsHaveTheDeviceShape) {
    struct Case {
        const char* serial;
        ImageType::Enum image;
    } cases[] = {{"MONO", ImageType::Mono8}, {"COLOUR", ImageType::BGR8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        X2 camera = OpenX2(c.serial);
        X2::CaptureOptions opts;
        opts.calc_normal = true;
        ASSERT_TRUE(camera.Capture(opts)) << GetLastErrorMessage();
        for (CameraID id : {CameraID_Left, CameraID_Right}) {
            Image image = camera.GetImage(id);
            ASSERT_TRUE(image.IsValid()) << GetLastErrorMessage();
            EXPECT_EQ(image.GetType(), c.image);
            EXPECT_EQ(image.GetSize().width, kWidth);
            EXPECT_EQ(image.GetSize().height, kHeight);
            Image::Destroy(image, false);
        }
        EXPECT_EQ(camera.GetImage(CameraID_Extra).IsValid(), std::string(c.serial) == "COLOUR");

        const Points points = TakePoints(camera);
        ASSERT_TRUE(points.normals);
        EXPECT_GT(points.count(), kWidth * kHeight / 2) << "most of the scene is seen";
        DepthMap depth = camera.GetDepthMap();
        ConfidenceMap confidence = camera.GetConfidenceMap();
        CorrespondMap correspond = camera.GetCorrespondMap();
        ASSERT_TRUE(depth.IsValid() && confidence.IsValid() && correspond.IsValid());
        const double* z = depth.GetDataPtr();
        const double* conf = confidence.GetDataPtr();
        for (int p = 0; p < kWidth * kHeight; ++p) {
            ASSERT_EQ(z[p], points.has(p) ? points.xyz[3 * p + 2] : 0.0) << p;
            ASSERT_TRUE(points.has(p) ? conf[p] > 0.0 && conf[p] <= 1.0 : conf[p] == 0.0) << p;
            if (points.has(p)) {
                const double* n = &points.nxyz[3 * p];
                ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-9);
                ASSERT_LT(n[0] * points.xyz[3 * p] + n[1] * points.xyz[3 * p + 1] + n[2] * points.xyz[3 * p + 2], 0.0)
                    << "normals face the camera";
            }
        }
        // Owned maps: one handle until the next capture, which retires it.
        EXPECT_EQ(camera.GetDepthMap().slot, depth.slot);
        ASSERT_TRUE(camera.Capture());
        EXPECT_FALSE(depth.IsValid());
        EXPECT_TRUE(camera.GetDepthMap().IsValid());
    }
}

TEST_F(CameraTest, PointsProjectOntoTheirPixelsWithTheReportedIntrinsics) {
    for (CameraID id : {CameraID_Left, CameraID_Right}) {
        SCOPED_TRACE(id);
        X1 camera = OpenX1("MONO", id);
        float k[9], d[5];
        ASSERT_TRUE(camera.GetIntrinsicParameters(k, d));
        ASSERT_TRUE(camera.Capture());  // default: the camera's own frame
        const Points points = TakePoints(camera);
        int checked = 0;
        for (int p = 0; p < kWidth * kHeight; ++p) {
            if (!points.has(p)) continue;
            double u, v;
            Project(k, d, &points.xyz[3 * p], u, v);
            ASSERT_NEAR(u, p % kWidth, 0.01) << p;
            ASSERT_NEAR(v, p / kWidth, 0.01) << p;
            ++checked;
        }
        EXPECT_GT(checked, 1000);
        X1::Destroy(camera);
    }
}

TEST_F(CameraTest, ReferenceFrameAndExtrinsicsAgree) {
    // The right camera's points in the left frame, moved back by the
    // right camera's pose, are the points in its own frame.
    X1 camera = OpenX1("MONO", CameraID_Right);
    float m[16];
    ASSERT_TRUE(camera.GetExtrinsicMatrix(m));
    EXPECT_NEAR(m[3], 100.0, 1.0) << "the right camera sits one baseline along x";
    NoiseOff quiet;
    X1::CaptureOptions opts;
    ASSERT_TRUE(camera.Capture(opts));
    const Points own = TakePoints(camera);
    opts.transform_to_camera = false;
    ASSERT_TRUE(camera.Capture(opts));
    const Points left = TakePoints(camera);
    int compared = 0;
    for (int p = 0; p < kWidth * kHeight; ++p) {
        if (!own.has(p) || !left.has(p)) continue;
        const double* a = &own.xyz[3 * p];
        const double* b = &left.xyz[3 * p];
        for (int r = 0; r < 3; ++r)  // left = R * own + t
            ASSERT_NEAR(m[4 * r] * a[0] + m[4 * r + 1] * a[1] + m[4 * r + 2] * a[2] + m[4 * r + 3], b[r], 1e-3);
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

TEST_F(CameraTest, CorrespondenceIsTheRightPixelOfTheSamePoint) {
    X2 camera = OpenX2();
    float k[9], d[5], m[16];
    ASSERT_TRUE(camera.GetIntrinsicParameters(CameraID_Right, k, d));
    ASSERT_TRUE(camera.GetExtrinsicMatrix(CameraID_Right, m));
    ASSERT_TRUE(camera.Capture());
    const Points points = TakePoints(camera);
    CorrespondMap map = camera.GetCorrespondMap();
    ASSERT_TRUE(map.IsValid());
    const double* uv = map.GetDataPtr();
    int matched = 0;
    for (int p = 0; p < kWidth * kHeight; ++p) {
        if (!points.has(p)) {
            ASSERT_EQ(uv[2 * p], -1.0);
            continue;
        }
        // right = R^T (left - t)
        const double* x = &points.xyz[3 * p];
        const double q[3] = {x[0] - m[3], x[1] - m[7], x[2] - m[11]};
        double in_right[3];
        for (int c = 0; c < 3; ++c) in_right[c] = m[c] * q[0] + m[4 + c] * q[1] + m[8 + c] * q[2];
        double u, v;
        Project(k, d, in_right, u, v);
        ASSERT_NEAR(uv[2 * p], u, 0.05) << p;
        ASSERT_NEAR(uv[2 * p + 1], v, 0.05) << p;
        ++matched;
    }
    EXPECT_GT(matched, 1000);
}

TEST_F(CameraTest, BadOptionsAreRefusedNamingTheField) {
    struct Case {
        const char* field;
        void (*change)(X2::CaptureOptions&);
    } cases[] = {
        {"capture_mode", [](X2::CaptureOptions& o) { o.capture_mode = CaptureMode_Robust; }},  // not offered
        {"capture_mode", [](X2::CaptureOptions& o) { o.capture_mode = CaptureMode(3); }},
        {"exposure_time_3d", [](X2::CaptureOptions& o) { o.exposure_time_3d = 2; }},
        {"exposure_time_2d", [](X2::CaptureOptions& o) { o.exposure_time_2d = 101; }},
        {"gain_3d", [](X2::CaptureOptions& o) { o.gain_3d = 20.5f; }},
        {"gamma_2d", [](X2::CaptureOptions& o) { o.gamma_2d = 0.2f; }},
        {"projector_brightness", [](X2::CaptureOptions& o) { o.projector_brightness = 0; }},
        {"scan_times", [](X2::CaptureOptions& o) { o.scan_times = 17; }},
        {"hdr_exposure_times", [](X2::CaptureOptions& o) { o.hdr_exposure_times = 4; }},
        {"hdr_exposure_time_content", [](X2::CaptureOptions& o) { o.hdr_exposure_times = 2, o.hdr_exposure_time_content[1] = 500; }},
        {"roi", [](X2::CaptureOptions& o) { o.roi = {4, 0, 64, 64}; }},
        {"roi", [](X2::CaptureOptions& o) { o.roi = {0, 0, kWidth + 8, 64}; }},
        {"transform_to_camera", [](X2::CaptureOptions& o) { o.transform_to_camera = CameraID_Both; }},
        {"confidence_threshold", [](X2::CaptureOptions& o) { o.confidence_threshold = 1.5; }},
    };
    X2 camera = OpenX2("COLOUR");
    for (const Case& c : cases) {
        X2::CaptureOptions opts;
        c.change(opts);
        EXPECT_FALSE(camera.Capture(opts)) << c.field;
        EXPECT_EQ(GetLastError(), Error::InvalidArgument) << c.field;
        EXPECT_NE(std::string(GetLastErrorMessage()).find(c.field), std::string::npos) << GetLastErrorMessage();
    }
    EXPECT_FALSE(camera.GetPointMap().IsValid()) << "refused captures leave no results";
}

TEST_F(CameraTest, RoiAndTruncationRemovePoints) {
    X1 camera = OpenX1();
    X1::CaptureOptions opts;
    opts.roi = {64, 32, 128, 96};
    ASSERT_TRUE(camera.Capture(opts));
    const Points cropped = TakePoints(camera);
    Image image = camera.GetImage();
    const unsigned char* pixels = image.GetDataPtr();
    int inside = 0;
    for (int p = 0; p < kWidth * kHeight; ++p) {
        const int x = p % kWidth, y = p / kWidth;
        if (x >= 64 && x < 192 && y >= 32 && y < 128) {
            inside += cropped.has(p);
        } else {
            ASSERT_FALSE(cropped.has(p)) << x << "," << y;
            ASSERT_EQ(pixels[p], 0) << x << "," << y;
        }
    }
    EXPECT_GT(inside, 128 * 96 / 2);
    Image::Destroy(image, false);

    opts = X1::CaptureOptions();
    opts.truncate_z_min = 760.0;
    opts.truncate_z_max = 790.0;  // the solids in front of the plane at 800
    ASSERT_TRUE(camera.Capture(opts));
    const Points band = TakePoints(camera);
    EXPECT_GT(band.count(), 100);
    for (int p = 0; p < kWidth * kHeight; ++p)
        if (band.has(p)) {
            ASSERT_TRUE(band.xyz[3 * p + 2] >= 760.0 && band.xyz[3 * p + 2] <= 790.0);
        }
}

TEST_F(CameraTest, CustomTransformationMovesPoints) {
    X2 camera = OpenX2();
    NoiseOff quiet;
    ASSERT_TRUE(camera.Capture());
    const Points plain = TakePoints(camera);
    X2::CustomTransformOptions t;
    t.coordinate_select = X2::CustomTransformOptions::CoordinateSelect_CaliBoard;
    t.transform[3] = 10.0, t.transform[11] = -800.0;
    ASSERT_TRUE(camera.SetCustomTransformation(t));
    X2::CustomTransformOptions back;
    ASSERT_TRUE(camera.GetCustomTransformation(back));
    EXPECT_EQ(back.coordinate_select, t.coordinate_select);
    EXPECT_EQ(back.transform[11], -800.0);
    ASSERT_TRUE(camera.Capture());
    const Points moved = TakePoints(camera);
    int compared = 0;
    for (int p = 0; p < kWidth * kHeight; ++p)
        if (plain.has(p) && moved.has(p)) {
            ASSERT_NEAR(moved.xyz[3 * p] - plain.xyz[3 * p], 10.0, 1e-9) << p;
            ASSERT_NEAR(moved.xyz[3 * p + 2] - plain.xyz[3 * p + 2], -800.0, 1e-9) << p;
            ++compared;
        }
    EXPECT_GT(compared, 1000);
    t.transform[12] = 1.0;  // not a rigid transform
    EXPECT_FALSE(camera.SetCustomTransformation(t));
    EXPECT_EQ(GetLastError(), Error::InvalidArgument);
}

TEST_F(CameraTest, CaptureSequencesAreReproducible) {
    auto sequence = [&] {
        X1 camera = OpenX1();
        std::vector<Points> taken;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(camera.Capture());
            taken.push_back(TakePoints(camera));
        }
        X1::Destroy(camera);
        return taken;
    };
    const std::vector<Points> first = sequence(), second = sequence();
    EXPECT_EQ(first[0].xyz, second[0].xyz);
    EXPECT_EQ(first[1].xyz, second[1].xyz);
    EXPECT_NE(first[0].xyz, first[1].xyz) << "each capture has noise of its own";
}

TEST_F(CameraTest, QueriesReportTheSensor) {
    X2 camera = X2::Create(Find("COLOUR"));
    Size size;
    ASSERT_TRUE(camera.GetCameraResolution(size));
    EXPECT_EQ(size.width, kWidth);
    EXPECT_EQ(size.height, kHeight);
    int emin = 0, emax = 0;
    ASSERT_TRUE(camera.GetExposureTimeRange(&emin, &emax));
    EXPECT_EQ(emin, 3);
    EXPECT_EQ(emax, 100);
    EXPECT_FALSE(camera.GetGainRange(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), Error::InvalidArgument);
    ROIRange range;
    ASSERT_TRUE(camera.GetRoiRange(range));
    EXPECT_EQ(range.width_max, kWidth);
    EXPECT_EQ(range.height_min, 64);

    struct Roi {
        ROI roi;
        bool valid;
    } rois[] = {{{0, 0, 0, 0}, true},         {{8, 2, 64, 64}, true},    {{0, 0, kWidth, kHeight}, true},
                {{1, 0, 64, 64}, false},      {{0, 1, 64, 64}, false},   {{0, 0, 60, 64}, false},
                {{0, 0, 64, 62}, false},      {{264, 0, 64, 64}, false}, {{-8, 0, 64, 64}, false}};
    for (const Roi& r : rois) {
        EXPECT_EQ(camera.CheckRoi(r.roi), r.valid) << r.roi.x << " " << r.roi.y << " " << r.roi.width << " " << r.roi.height;
        EXPECT_TRUE(camera.CheckRoi(camera.AutoAdjustRoi(r.roi))) << "adjusting makes any ROI valid";
    }
    const ROI snapped = camera.AutoAdjustRoi({13, 7, 100, 33});
    EXPECT_EQ(snapped.x, 8);
    EXPECT_EQ(snapped.y, 6);
    EXPECT_EQ(snapped.width, 104);
    EXPECT_EQ(snapped.height, 64);

    float k[9], d[5];
    EXPECT_FALSE(camera.GetIntrinsicParameters(CameraID_Both, k, d));
    EXPECT_TRUE(camera.GetIntrinsicParameters(CameraID_Extra, k, d));
    EXPECT_FALSE(camera.SetBandwidth(0.0f));
    EXPECT_TRUE(camera.SetBandwidth(0.5f));
}

TEST_F(CameraTest, TemperaturesRiseAfterOpen) {
    X2 camera = X2::Create(Find("MONO"));
    float before = 0.0f;
    EXPECT_FALSE(camera.GetProjectorTemperature(before));
    EXPECT_EQ(GetLastError(), Error::WrongState);
    ASSERT_TRUE(camera.Open());
    float camera_first, camera_later, projector_first, projector_later;
    ASSERT_TRUE(camera.GetCameraTemperature(CameraID_Left, CameraTempSelector_FpgaCore, camera_first));
    ASSERT_TRUE(camera.GetProjectorTemperature(projector_first));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(camera.GetCameraTemperature(CameraID_Left, CameraTempSelector_FpgaCore, camera_later));
    ASSERT_TRUE(camera.GetProjectorTemperature(projector_later));
    EXPECT_NEAR(camera_first, 25.0f, 1.0f);
    EXPECT_GT(camera_later, camera_first);
    EXPECT_GT(projector_later, projector_first);
    EXPECT_FALSE(camera.GetCameraTemperature(CameraID_Left, CameraTempSelector(99), camera_later));
}

TEST_F(CameraTest, ProtectiveCoverMovesInTheBackground) {
    X1 plain = OpenX1("MONO");
    EXPECT_FALSE(plain.OpenProtectiveCoverAsync());
    EXPECT_EQ(GetLastError(), Error::Unsupported);

    X1 camera = OpenX1("COLOUR");
    ProtectiveCoverStatus status = ProtectiveCoverStatus_Unknown;
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Closed);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(camera.OpenProtectiveCoverAsync());
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Opening);
    ASSERT_TRUE(camera.OpenProtectiveCover());  // waits for the move to end
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Open);
    ASSERT_TRUE(camera.ResetProtectiveCover());
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Closed);
}

TEST_F(CameraTest, UnfinishedMembersFailCleanly) {
    X2 camera = OpenX2();
    EXPECT_FALSE(camera.StartFixedLineScan());
    EXPECT_EQ(GetLastError(), Error::Unsupported);
    EXPECT_NE(std::string(GetLastErrorMessage()).find("is not simulated yet"), std::string::npos);
}

TEST_F(CameraTest, ConcurrentCapturesAndReadsStayConsistent) {
    X2 camera = OpenX2();
    ASSERT_TRUE(camera.Capture());
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                if (t == 0) {
                    if (!camera.Capture()) ++failures;
                } else {
                    PointMap map = camera.GetPointMap();
                    if (!map.IsValid() || map.GetSize().width != kWidth) ++failures;
                    PointMap::Destroy(map, false);
                    if (!camera.GetConfidenceMap().slot) ++failures;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
