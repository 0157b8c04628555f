// The virtual X1/X2 cameras through the public interface only: their state
// machine, device exclusivity, capture results and how options shape them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  {"serial": "SINGLE", "x2": false, "width": 320, "height": 256},
  {"serial": "LINE", "width": 320, "height": 256, "capture_modes": ["Normal", "FixedLineScan"]}
]})";

// These match the 320 x 256 sensors in kDevices.
constexpr int kWidth = 320, kHeight = 256;

class CameraTest : public ::testing::Test {
protected:
    // Reset runs first, so nothing left by an earlier test carries over.
    void SetUp() override {
        Reset();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-cameras-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer, and it
        // gives each test a directory of its own.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ + "/devices.json") << kDevices;
        // The variable is set before SystemInit and before any device lookup in the test.
        setenv("TARN_SIM_DEVICES", (dir_ + "/devices.json").c_str(), 1);
        ASSERT_TRUE(SystemInit()) << GetLastErrorMessage();
    }

    void TearDown() override {
        // Reset runs before the directory is removed, while the devices file still exists.
        Reset();
        std::filesystem::remove_all(dir_);
    }

    static void Reset() {
        SystemShutdown();
        tarnsim_reset();
        unsetenv("TARN_SIM_DEVICES");
    }

    static Device Find(const char* serial) {
        // EXPECT rather than ASSERT, so a missing device is reported and the empty handle is still
        // returned for the calling test to use.
        Device device = SystemFindDevice(serial);
        EXPECT_TRUE(device.IsValid()) << GetLastErrorMessage();
        return device;
    }

    // An open camera; destroyed by the fixture's shutdown at the latest.
    static X1 OpenX1(const char* serial = "MONO", CameraID camid = CameraID_Left) {
        // Defaults to the left camera of MONO.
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
    // The destructor unsets the variable rather than restoring an earlier value, unlike ScopedEnv.
    NoiseOff() { setenv("TARN_SIM_NOISE", "0", 1); }
    ~NoiseOff() { unsetenv("TARN_SIM_NOISE"); }
};

struct Points {
    // xyz holds three doubles per pixel in row-major order. has() treats an all-zero triple as a
    // pixel without a point.
    Size size;
    bool normals = false;
    std::vector<double> xyz, nxyz;
    int count() const {
        int n = 0;
        // p steps over doubles, so p / 3 is the pixel index.
        for (std::size_t p = 0; p < xyz.size(); p += 3) n += has(p / 3);
        return n;
    }
    bool has(std::size_t p) const { return xyz[3 * p] != 0.0 || xyz[3 * p + 1] != 0.0 || xyz[3 * p + 2] != 0.0; }
};

// Copies the points, and the normals when present, then destroys the handle, so a test keeps no
// map across later captures.
template <class Camera>
Points TakePoints(Camera& camera) {
    PointMap map = camera.GetPointMap();
    Points out;
    EXPECT_TRUE(map.IsValid()) << GetLastErrorMessage();
    if (!map.IsValid()) return out;
    out.size = map.GetSize();
    const double* p = map.GetPointDataPtr();
    out.xyz.assign(p, p + 3 * std::size_t(out.size.width) * std::size_t(out.size.height));
    // A null normal pointer means the capture made no normals.
    if (const double* n = map.GetNormalDataPtr()) {
        out.normals = true;
        out.nxyz.assign(n, n + out.xyz.size());
    }
    PointMap::Destroy(map, false);
    return out;
}

// Pixel of a point in a camera's frame, with the reported lens model.
void Project(const float k[9], const float d[5], const double* p, double& u, double& v) {
    // The model has radial terms d[0], d[1] and d[4] and tangential terms d[2] and d[3]. k is a
    // row-major 3 x 3 matrix whose skew entry k[1] is not used.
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
        // A zero slot is the empty handle a refused Create returns.
        EXPECT_EQ(camera.slot, 0u) << c.serial << " " << c.camid;
        EXPECT_EQ(GetLastError(), c.code) << c.serial << " " << c.camid;
    }
    // An X2 needs two cameras, so the single-camera device refuses it as Unsupported rather than
    // InvalidArgument.
    EXPECT_EQ(X2::Create(Find("SINGLE")).slot, 0u);
    EXPECT_EQ(GetLastError(), Error::Unsupported);
    // COLOUR declares an extra camera, so the same request that fails on MONO succeeds here.
    EXPECT_NE(X1::Create(Find("COLOUR"), CameraID_Extra).slot, 0u) << GetLastErrorMessage();

    Device gone = Find("MONO");
    Device::Destroy(gone);
    EXPECT_EQ(X2::Create(gone).slot, 0u);
    EXPECT_EQ(GetLastError(), Error::InvalidHandle);
    SystemShutdown();
    // After shutdown the error is NotInitialized, not InvalidHandle, although the device handle is
    // also destroyed. The initialisation check wins.
    EXPECT_EQ(X1::Create(gone, CameraID_Left).slot, 0u);
    EXPECT_EQ(GetLastError(), Error::NotInitialized);
}

// What each operation does in each state of a camera object.
TEST_F(CameraTest, StateMachine) {
    // The order matters: every state from Opened on opens the camera first, which the >= test
    // below relies on.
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
        // copy keeps the slot number, so after Destroy empties camera, copy still probes the
        // destroyed handle.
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
        // Every row captures through copy. A refused capture must also leave no point or depth map
        // behind.
        EXPECT_EQ(copy.Capture(), e.capture_error == 0) << GetLastErrorMessage();
        if (e.capture_error) {
            EXPECT_EQ(GetLastError(), e.capture_error);
            EXPECT_STRNE(GetLastErrorMessage(), "");
            EXPECT_FALSE(copy.GetPointMap().IsValid());
            EXPECT_FALSE(copy.GetDepthMap().IsValid());
        }
        if (e.state == ShutDown) {
            // Re-initialising lets the next row find devices again.
            ASSERT_TRUE(SystemInit());
        }
        if (e.state != Destroyed) X2::Destroy(copy);
    }
}

TEST_F(CameraTest, ResultsBeforeAnyCaptureAreRefused) {
    X1 camera = OpenX1();
    // The camera is open but has never captured, so each result getter is refused.
    EXPECT_FALSE(camera.GetPointMap().IsValid());
    EXPECT_EQ(GetLastError(), Error::WrongState);
    EXPECT_NE(std::string(GetLastErrorMessage()).find("no capture yet"), std::string::npos);
    EXPECT_FALSE(camera.GetImage().IsValid());
    EXPECT_FALSE(camera.GetConfidenceMap().IsValid());
}

TEST_F(CameraTest, OneCameraObjectUsesADeviceAtATime) {
    // An X1 on MONO's right camera and an X2 on the same device compete for one device. The X1 on
    // COLOUR does not.
    X1 single = X1::Create(Find("MONO"), CameraID_Right);
    X2 dual = X2::Create(Find("MONO"));
    X1 other = X1::Create(Find("COLOUR"), CameraID_Left);
    ASSERT_TRUE(single.Open());
    EXPECT_TRUE(single.Open());  // opening again is harmless
    // The device is taken by single, so the second object is refused as Busy.
    EXPECT_FALSE(dual.Open());
    EXPECT_EQ(GetLastError(), Error::Busy);
    EXPECT_TRUE(other.Open()) << "another device is free";
    single.Close();
    EXPECT_TRUE(dual.Open()) << GetLastErrorMessage();
    // After single was closed, dual took the device. Destroying dual frees it again, so single can
    // reopen.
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
        // Both cameras' images have the device's pixel type and full sensor size. The extra image
        // exists only on COLOUR.
        for (CameraID id : {CameraID_Left, CameraID_Right}) {
            Image image = camera.GetImage(id);
            ASSERT_TRUE(image.IsValid()) << GetLastErrorMessage();
            EXPECT_EQ(image.GetType(), c.image);
            EXPECT_EQ(image.GetSize().width, kWidth);
            EXPECT_EQ(image.GetSize().height, kHeight);
            Image::Destroy(image, false);
        }
        // The extra image exists only on COLOUR, the one device with "extra" declared.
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
            // Depth equals the point's z wherever there is a point and is 0 elsewhere. Confidence
            // is in (0, 1] at points and exactly 0 elsewhere.
            ASSERT_EQ(z[p], points.has(p) ? points.xyz[3 * p + 2] : 0.0) << p;
            ASSERT_TRUE(points.has(p) ? conf[p] > 0.0 && conf[p] <= 1.0 : conf[p] == 0.0) << p;
            if (points.has(p)) {
                const double* n = &points.nxyz[3 * p];
                ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-9);
                // The points are in the camera's frame, so a normal facing the camera has a
                // negative dot product with the point's position.
                ASSERT_LT(n[0] * points.xyz[3 * p] + n[1] * points.xyz[3 * p + 1] + n[2] * points.xyz[3 * p + 2], 0.0)
                    << "normals face the camera";
            }
        }
        // Owned maps: one handle and one block of memory for the camera's
        // life; the next capture writes its values into them.
        EXPECT_EQ(camera.GetDepthMap().slot, depth.slot);
        // The lambda keeps the raw pointer, so after the second capture it reads whatever now sits
        // in the same block.
        const auto with_depth = [z] { return std::count_if(z, z + kWidth * kHeight, [](double d) { return d > 0; }); };
        const auto before = with_depth();
        X2::CaptureOptions half;
        // Only the left half of the sensor is captured. Fewer than 3/4 of the earlier depths may
        // remain, which shows the values were overwritten in place.
        half.roi = camera.AutoAdjustRoi(ROI{0, 0, kWidth / 2, kHeight});
        ASSERT_TRUE(camera.Capture(half)) << GetLastErrorMessage();
        ASSERT_TRUE(depth.IsValid());
        EXPECT_EQ(depth.GetDataPtr(), z);
        EXPECT_EQ(camera.GetDepthMap().slot, depth.slot);
        EXPECT_LT(with_depth(), before * 3 / 4) << "the new capture's depth, in place";
    }
}

TEST_F(CameraTest, PointsProjectOntoTheirPixelsWithTheReportedIntrinsics) {
    // The reported lens is the device's one calibration, whatever
    // TARN_SIM_NOISE says; the noise, the systematic error and the other
    // artefacts move points along their pixels' rays.
    for (bool noise : {true, false})
        for (CameraID id : {CameraID_Left, CameraID_Right}) {
            SCOPED_TRACE(std::string(noise ? "noise on, camera " : "noise off, camera ") + std::to_string(id));
            X1 camera = OpenX1("MONO", id);
            float k[9], d[5], k_quiet[9], d_quiet[5];
            // The intrinsics are read with noise on, then inside NoiseOff, and must match bit for
            // bit.
            ASSERT_TRUE(camera.GetIntrinsicParameters(k, d));
            {
                NoiseOff quiet;
                ASSERT_TRUE(camera.GetIntrinsicParameters(k_quiet, d_quiet));
            }
            EXPECT_TRUE(std::equal(k, k + 9, k_quiet) && std::equal(d, d + 5, d_quiet));
            // The variable is set only around Capture, so the noise-on run never sees it.
            if (!noise) setenv("TARN_SIM_NOISE", "0", 1);
            ASSERT_TRUE(camera.Capture());  // default: the camera's own frame
            unsetenv("TARN_SIM_NOISE");
            const Points points = TakePoints(camera);
            int checked = 0;
            for (int p = 0; p < kWidth * kHeight; ++p) {
                if (!points.has(p)) continue;
                double u, v;
                Project(k, d, &points.xyz[3 * p], u, v);
                // 0.01 px: noise may move a point only along its own pixel's ray, so its
                // projection stays on that pixel.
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
    // The 4 x 4 matrix is row-major; m[3], m[7] and m[11] are the translation.
    float m[16];
    ASSERT_TRUE(camera.GetExtrinsicMatrix(m));
    EXPECT_NEAR(m[3], 100.0, 1.0) << "the right camera sits one baseline along x";
    NoiseOff quiet;
    X1::CaptureOptions opts;
    ASSERT_TRUE(camera.Capture(opts));
    const Points own = TakePoints(camera);
    // The first capture gave the camera's own frame; this one gives the left camera's frame, for
    // the same pixels.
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
    NoiseOff quiet;  // the exact lens
    float k[9], d[5], m[16];
    // The right camera's lens and pose are read while noise is off, and the capture is taken with
    // noise off too.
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
            // A pixel without a point has -1 as its correspond u.
            ASSERT_EQ(uv[2 * p], -1.0);
            continue;
        }
        // right = R^T (left - t)
        const double* x = &points.xyz[3 * p];
        const double q[3] = {x[0] - m[3], x[1] - m[7], x[2] - m[11]};
        double in_right[3];
        // in_right[c] sums m[4r + c]·q[r] over r, which is column c of R, so this applies R
        // transposed.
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
    // No capture succeeded, so even the first point map getter is refused.
    EXPECT_FALSE(camera.GetPointMap().IsValid()) << "refused captures leave no results";
}

TEST_F(CameraTest, RoiAndTruncationRemovePoints) {
    X1 camera = OpenX1();
    X1::CaptureOptions opts;
    // The ROI covers x from 64 to 191 and y from 32 to 127.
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
            // Outside the ROI there are no points and the image pixels are 0 too.
            ASSERT_EQ(pixels[p], 0) << x << "," << y;
        }
    }
    EXPECT_GT(inside, 128 * 96 / 2);
    Image::Destroy(image, false);

    // Resetting opts clears the ROI, so only the depth band limits this capture.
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
    t.coordinate_select = X2::CustomTransformOptions::CoordinateSelect_CameraLeft;  // the points' own frame
    // The transform is 16 row-major doubles; entries 3 and 11 translate x and z.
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
    // A non-zero bottom-row entry makes the matrix non-rigid, so it is refused.
    t.transform[12] = 1.0;  // not a rigid transform
    EXPECT_FALSE(camera.SetCustomTransformation(t));
    EXPECT_EQ(GetLastError(), Error::InvalidArgument);
}

TEST_F(CameraTest, CustomTransformationStartsFromTheFrameItsSelectNames) {
    // The same numbers name different frames in the two classes (2 is X1's
    // board, X2's right camera). With an identity transformation the points
    // land in the frame named: a camera's, as transform_to_camera puts them
    // there, or the board's, as X1's board puts them.
    NoiseOff quiet;
    // An X1 on COLOUR with the board selected gives the reference for X2's board case.
    X1 single = OpenX1("COLOUR");
    X1::CustomTransformOptions x1_board;
    x1_board.coordinate_select = X1::CustomTransformOptions::CoordinateSelect_CaliBoard;
    ASSERT_TRUE(single.SetCustomTransformation(x1_board));
    ASSERT_TRUE(single.Capture());
    const Points on_board = TakePoints(single);
    X1::Destroy(single);

    X2 camera = OpenX2("COLOUR");
    const struct {
        X2::CustomTransformOptions::CoordinateSelect select;
        CameraID camera;  // CameraID_Left: the board
    } cases[] = {{X2::CustomTransformOptions::CoordinateSelect_CameraRight, CameraID_Right},
                 {X2::CustomTransformOptions::CoordinateSelect_CameraExtra, CameraID_Extra},
                 {X2::CustomTransformOptions::CoordinateSelect_CaliBoard, CameraID_Left}};
    for (const auto& c : cases) {
        // none is a default transform set before the reference capture, so an earlier case's
        // custom transform cannot leak into it.
        X2::CustomTransformOptions none, custom;
        custom.coordinate_select = c.select;
        Points expected = on_board;
        if (c.camera != CameraID_Left) {
            ASSERT_TRUE(camera.SetCustomTransformation(none));
            X2::CaptureOptions there;
            there.transform_to_camera = c.camera;
            ASSERT_TRUE(camera.Capture(there)) << GetLastErrorMessage();
            expected = TakePoints(camera);
        }
        ASSERT_TRUE(camera.SetCustomTransformation(custom));
        // The capture uses default options, so only the custom transform decides where the points
        // land.
        ASSERT_TRUE(camera.Capture(X2::CaptureOptions())) << GetLastErrorMessage();
        const Points moved = TakePoints(camera);
        int compared = 0;
        for (int p = 0; p < kWidth * kHeight; ++p) {
            if (!expected.has(p) || !moved.has(p)) continue;
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(moved.xyz[3 * p + k], expected.xyz[3 * p + k], 1e-6) << c.select << " " << p;
            ++compared;
        }
        EXPECT_GT(compared, 1000) << c.select;
    }
}

TEST_F(CameraTest, CaptureSequencesAreReproducible) {
    // The same from power-up: a device's artefacts follow its own captures
    // (its warm-up), whichever camera object takes them.
    auto sequence = [&] {
        // The restart brings the device back to its power-up state, so the second sequence starts
        // from the same warm-up as the first.
        SystemShutdown();
        EXPECT_TRUE(SystemInit());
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
    // Consecutive captures must differ, and the second capture of each run must equal the other
    // run's second capture.
    EXPECT_NE(first[0].xyz, first[1].xyz) << "each capture has noise of its own";
}

TEST_F(CameraTest, QueriesReportTheSensor) {
    // The camera is not opened here; the sensor queries answer without Open.
    X2 camera = X2::Create(Find("COLOUR"));
    Size size;
    ASSERT_TRUE(camera.GetCameraResolution(size));
    EXPECT_EQ(size.width, kWidth);
    EXPECT_EQ(size.height, kHeight);
    int emin = 0, emax = 0;
    ASSERT_TRUE(camera.GetExposureTimeRange(&emin, &emax));
    EXPECT_EQ(emin, 3);
    EXPECT_EQ(emax, 100);
    // Null out-pointers are refused with InvalidArgument.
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
        // Whatever the input, the adjusted ROI must pass CheckRoi.
        EXPECT_TRUE(camera.CheckRoi(camera.AutoAdjustRoi(r.roi))) << "adjusting makes any ROI valid";
    }
    const ROI snapped = camera.AutoAdjustRoi({13, 7, 100, 33});
    // 13 snaps to 8 and 7 to 6; width 100 becomes 104 and height 33 is raised to the 64 minimum.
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

TEST_F(CameraTest, TemperaturesRiseWithTheDevicesWork) {
    // Without TARN_SIM_REALTIME the device's clock runs with its captures,
    // and the device stays warm between Close and Open.
    X2 camera = X2::Create(Find("MONO"));
    float before = 0.0f;
    // The camera is not open yet, so the temperature query is refused as WrongState.
    EXPECT_FALSE(camera.GetProjectorTemperature(before));
    EXPECT_EQ(GetLastError(), Error::WrongState);
    ASSERT_TRUE(camera.Open());
    float camera_first, camera_later, projector_first, projector_later, projector_reopened;
    ASSERT_TRUE(camera.GetCameraTemperature(CameraID_Left, CameraTempSelector_FpgaCore, camera_first));
    ASSERT_TRUE(camera.GetProjectorTemperature(projector_first));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(camera.GetProjectorTemperature(projector_later));
    // The device clock advances only with captures, so 20 ms of sleep leaves the temperature
    // exactly as it was.
    EXPECT_EQ(projector_later, projector_first) << "no work, no time";
    X2::CaptureOptions long_capture;
    long_capture.exposure_time_3d = 100;
    long_capture.scan_times = 16;  // 12 patterns x 16 scans x 100 ms: 19 s on the device
    ASSERT_TRUE(camera.Capture(long_capture));
    ASSERT_TRUE(camera.GetCameraTemperature(CameraID_Left, CameraTempSelector_FpgaCore, camera_later));
    ASSERT_TRUE(camera.GetProjectorTemperature(projector_later));
    EXPECT_NEAR(camera_first, 25.0f, 0.01f);
    EXPECT_GT(camera_later, camera_first + 0.5f);
    EXPECT_GT(projector_later, projector_first + 1.0f);
    camera.Close();
    ASSERT_TRUE(camera.Open());
    ASSERT_TRUE(camera.GetProjectorTemperature(projector_reopened));
    // Close and Open keep the device's heat, so the temperature read after reopening equals the
    // last one.
    EXPECT_EQ(projector_reopened, projector_later);
    EXPECT_FALSE(camera.GetCameraTemperature(CameraID_Left, CameraTempSelector(99), camera_later));
}

TEST_F(CameraTest, ProtectiveCoverMovesInTheBackground) {
    X1 plain = OpenX1("MONO");
    // MONO declares no protective cover, so moving it is Unsupported.
    EXPECT_FALSE(plain.OpenProtectiveCoverAsync());
    EXPECT_EQ(GetLastError(), Error::Unsupported);

    X1 camera = OpenX1("COLOUR");
    ProtectiveCoverStatus status = ProtectiveCoverStatus_Unknown;
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Open) << "open at power-up";
    ASSERT_TRUE(camera.CloseProtectiveCoverAsync());
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Closing);
    // A capture is refused while the cover moves, and the message says so.
    EXPECT_FALSE(camera.Capture());
    EXPECT_NE(std::string(GetLastErrorMessage()).find("protective cover is moving"), std::string::npos);
    ASSERT_TRUE(camera.CloseProtectiveCover());  // waits for the move to end
    EXPECT_FALSE(camera.Capture2D());
    EXPECT_NE(std::string(GetLastErrorMessage()).find("protective cover is closed"), std::string::npos);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(camera.OpenProtectiveCoverAsync());
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Opening);
    ASSERT_TRUE(camera.OpenProtectiveCover());
    // The open move takes at least a second of wall-clock time, measured from the async start.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_TRUE(camera.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Open);
    EXPECT_TRUE(camera.Capture());
    // The cover is the device's: a camera object made later sees it closed.
    ASSERT_TRUE(camera.CloseProtectiveCover());
    camera.Close();
    // A new camera object on the device sees the cover closed as the first object left it, not the
    // power-up Open.
    X2 other = OpenX2("COLOUR");
    ASSERT_TRUE(other.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Closed);
    ASSERT_TRUE(other.ResetProtectiveCover());
    ASSERT_TRUE(other.GetProtectiveCoverStatus(status));
    EXPECT_EQ(status, ProtectiveCoverStatus_Open) << "a reset returns to the power-up state";
    X2::Destroy(other);
}

TEST_F(CameraTest, ConcurrentCapturesAndReadsStayConsistent) {
    X2 camera = OpenX2();
    // The first capture runs before any thread starts, so readers never meet the "no capture yet"
    // refusal.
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

// ---- Settings files and stored options ----

std::string ReadText(const std::string& path) {
    // Reads the whole file as bytes, so two saved files can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets (or, with null, unsets) an environment variable for the scope.
struct ScopedEnv {
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is saved before the variable is changed, so the destructor can restore it
        // or unset it if it was absent.
        if (const char* old = std::getenv(name)) had_ = true, old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST_F(CameraTest, SettingsFileRestoresEveryCameraSetting) {
    const std::string saved = dir_ + "/x1.json", again = dir_ + "/again.json";
    X1::CaptureOptions opts;
    opts.exposure_time_3d = 37;
    opts.projector_brightness = 120;
    opts.capture_mode = CaptureMode_Fast;
    opts.smoothness = SmoothnessLevel_Weak;
    opts.roi = {64, 32, 128, 96};
    opts.truncate_z_max = 1200.5;
    {
        X1 camera = OpenX1("COLOUR");
        // The options passed to Capture2D become the camera's settings that SaveSettingToFile
        // writes.
        ASSERT_TRUE(camera.Capture2D(opts)) << GetLastErrorMessage();
        X1::CustomTransformOptions t;
        t.coordinate_select = X1::CustomTransformOptions::CoordinateSelect_CaliBoard;
        t.transform[3] = -12.25;
        ASSERT_TRUE(camera.SetCustomTransformation(t));
        ASSERT_TRUE(camera.SetBalanceRatio(BalanceSelector_Red, 1.75f));
        ASSERT_TRUE(camera.SetBandwidth(0.5f));
        ASSERT_TRUE(camera.SaveSettingToFile(saved.c_str())) << GetLastErrorMessage();
        X1::Destroy(camera);
    }
    const std::string text = ReadText(saved);
    // Spot checks of the saved text, including the version and mode keys.
    for (const char* expected : {"\"version\": 1", "\"mode\": \"X1\"", "\"exposure_time_3d\": 37", "\"capture_mode\": \"Fast\"",
                                 "\"smoothness\": \"Weak\"", "\"truncate_z_max\": 1200.5", "\"bandwidth\": 0.5"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;

    X1 fresh = OpenX1("COLOUR");
    ASSERT_TRUE(fresh.LoadSettingFromFile(saved.c_str())) << GetLastErrorMessage();
    X1::CustomTransformOptions back;
    ASSERT_TRUE(fresh.GetCustomTransformation(back));
    EXPECT_EQ(back.coordinate_select, X1::CustomTransformOptions::CoordinateSelect_CaliBoard);
    EXPECT_EQ(back.transform[3], -12.25);
    float red = 0;
    ASSERT_TRUE(fresh.GetBalanceRatio(BalanceSelector_Red, &red));
    EXPECT_EQ(red, 1.75f);
    ASSERT_TRUE(fresh.SaveSettingToFile(again.c_str()));
    // Loading then saving again must reproduce the file byte for byte.
    EXPECT_EQ(ReadText(again), text);
    // The loaded options are the ones in use: a capture without options runs with them.
    ASSERT_TRUE(fresh.Capture());
    // Saving after an option-less capture must still give the same text, so such a capture does
    // not reset the loaded options.
    ASSERT_TRUE(fresh.SaveSettingToFile(again.c_str()));
    EXPECT_EQ(ReadText(again), text);

    EXPECT_FALSE(fresh.LoadSettingFromFile((dir_ + "/missing.json").c_str()));
    // A missing file is NotFound rather than FormatError.
    EXPECT_EQ(GetLastError(), Error::NotFound);
}

TEST_F(CameraTest, BadSettingsFilesAreRefusedAndChangeNothing) {
    const std::string good = dir_ + "/good.json", bad = dir_ + "/bad.json", check = dir_ + "/check.json";
    X2 camera = OpenX2("COLOUR");
    X2::CaptureOptions opts;
    opts.exposure_time_3d = 37;
    opts.capture_mode = CaptureMode_Fast;
    ASSERT_TRUE(camera.Capture2D(CameraID_Left, opts));
    X2::CustomTransformOptions t;
    t.coordinate_select = X2::CustomTransformOptions::CoordinateSelect_CameraLeft;
    ASSERT_TRUE(camera.SetCustomTransformation(t));
    ASSERT_TRUE(camera.SetBandwidth(0.5f));
    ASSERT_TRUE(camera.SaveSettingToFile(good.c_str()));
    const std::string text = ReadText(good);

    struct Case {
        const char* field;  // named by the message
        const char* from;
        const char* to;
    } cases[] = {
        {"version", "\"version\": 1", "\"version\": 2"},
        {"version", "\"version\": 1", "\"version\": 18446744073709551617"},  // beyond 64 bits: not an integer
        {"mode", "\"mode\": \"X2\"", "\"mode\": \"X1\""},
        {"exposure_time_3d", "\"exposure_time_3d\": 37", "\"exposure_time_3d\": 500"},
        {"exposure_time_3d", "\"exposure_time_3d\": 37", "\"exposure_time_3d\": \"37\""},
        {"exposure_time_3d", "\"exposure_time_3d\": 37", "\"exposure_time_3d\": 37.5"},
        {"exposure_time_3d", "\"exposure_time_3d\": 37", "\"exposure_time_3d\": 18446744073709551615"},
        {"exposure_time_3d", "\"exposure_time_3d\": 37", "\"exposure_time_3d\": -9223372036854775808"},
        {"capture_mode", "\"capture_mode\": \"Fast\"", "\"capture_mode\": \"Robust\""},  // not offered by the device
        {"capture_mode", "\"capture_mode\": \"Fast\"", "\"capture_mode\": \"Sideways\""},
        {"transform_to_camera", "\"transform_to_camera\": \"Left\"", "\"transform_to_camera\": 1"},
        {"roi", "\"x\": 0", "\"x\": 4"},  // off the ROI steps
        {"scan_speed", "\"scan_times\": 1", "\"scan_times\": 1, \"scan_speed\": 2"},
        {"bandwidth", "\"bandwidth\": 0.5", "\"bandwidth\": 1.5"},
        {"coordinate_select", "\"coordinate_select\": 1", "\"coordinate_select\": 9"},
        {"white_balance", "\"bandwidth\": 0.5", "\"bandwidth\": 0.5, \"white_balance\": {}"},  // X1 only
        {"bad.json", "{", "["},                                                                // not an object
        {"bad.json", "\"version\"", "version"},                                               // not JSON
    };
    for (const Case& c : cases) {
        std::string changed = text;
        // Only the first occurrence of from is replaced.
        const std::size_t at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        changed.replace(at, std::strlen(c.from), c.to);
        std::ofstream(bad, std::ios::trunc) << changed;
        EXPECT_FALSE(camera.LoadSettingFromFile(bad.c_str())) << c.to;
        EXPECT_EQ(GetLastError(), Error::FormatError) << c.to;
        const std::string message = GetLastErrorMessage();
        // The message must name both the field and the file.
        EXPECT_NE(message.find(c.field), std::string::npos) << message;
        EXPECT_NE(message.find("bad.json"), std::string::npos) << message;
        ASSERT_TRUE(camera.SaveSettingToFile(check.c_str()));
        EXPECT_EQ(ReadText(check), text) << "a refused file changed the settings: " << c.to;
    }
}

TEST_F(CameraTest, StoredOptionsPersistPerDeviceAndMode) {
    // The nested directory does not exist yet and must be made by the save.
    const std::string state = dir_ + "/state/nested";  // made on demand
    ScopedEnv env("TARN_SIM_STATE_DIR", state.c_str());
    X2 camera = OpenX2("COLOUR");
    X2::CaptureOptions loaded;
    loaded.exposure_time_3d = 42;
    EXPECT_FALSE(camera.LoadCaptureOptionParameters(loaded));
    EXPECT_EQ(GetLastError(), Error::NotFound);
    // The load found nothing, so the option set beforehand must be unchanged.
    EXPECT_EQ(loaded.exposure_time_3d, 42) << "a failed load writes nothing";

    X2::CaptureOptions opts;
    opts.exposure_time_3d = 55;
    opts.capture_mode = CaptureMode_Ultra;
    opts.hdr_exposure_times = 2;
    opts.hdr_gain_content[1] = 2.5f;
    opts.roi = {8, 2, 64, 64};
    opts.transform_to_camera = CameraID_Extra;
    opts.line_scanner_scan_time_ms = 250;
    opts.smooth_sigma = 0.3;
    ASSERT_TRUE(camera.SaveCaptureOptionParameters(opts)) << GetLastErrorMessage();
    int files = 0;
    // Exactly one file remains after the save, and it is the .json one.
    for (const auto& entry : std::filesystem::directory_iterator(state)) {
        ++files;
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path() << ": no temporary file is left";
    }
    EXPECT_EQ(files, 1);

    X2::Destroy(camera);  // the options outlive the camera object
    X2 other = OpenX2("COLOUR");
    ASSERT_TRUE(other.LoadCaptureOptionParameters(loaded)) << GetLastErrorMessage();
    EXPECT_EQ(loaded.exposure_time_3d, 55);
    EXPECT_EQ(loaded.capture_mode, CaptureMode_Ultra);
    EXPECT_EQ(loaded.hdr_exposure_times, 2);
    EXPECT_EQ(loaded.hdr_gain_content[1], 2.5f);
    EXPECT_EQ(loaded.roi.x, 8);
    EXPECT_EQ(loaded.roi.height, 64);
    EXPECT_EQ(loaded.transform_to_camera, CameraID_Extra);
    EXPECT_EQ(loaded.line_scanner_scan_time_ms, 250);
    EXPECT_EQ(loaded.smooth_sigma, 0.3);

    X2::CaptureOptions refused = opts;
    refused.gamma_3d = 9.0f;
    // gamma_3d = 9.0 is refused, so the save fails with InvalidArgument.
    EXPECT_FALSE(other.SaveCaptureOptionParameters(refused));
    EXPECT_EQ(GetLastError(), Error::InvalidArgument);
    X2::Destroy(other);

    // Another mode or device has its own options.
    X1 single = OpenX1("COLOUR");
    X1::CaptureOptions x1;
    // The store is kept per device and mode, so an X1 on COLOUR and an X2 on MONO both find
    // nothing.
    EXPECT_FALSE(single.LoadCaptureOptionParameters(x1));
    EXPECT_EQ(GetLastError(), Error::NotFound);
    X1::Destroy(single);
    X2 mono = OpenX2("MONO");
    EXPECT_FALSE(mono.LoadCaptureOptionParameters(loaded));
    EXPECT_EQ(GetLastError(), Error::NotFound);

    // A damaged store is reported, and the options stay as they were.
    for (const auto& entry : std::filesystem::directory_iterator(state)) std::ofstream(entry.path()) << R"({"version": 1})";
    X2 again = OpenX2("COLOUR");
    loaded.exposure_time_3d = 42;
    EXPECT_FALSE(again.LoadCaptureOptionParameters(loaded));
    EXPECT_EQ(GetLastError(), Error::FormatError);
    EXPECT_EQ(loaded.exposure_time_3d, 42);
}

TEST_F(CameraTest, StoredOptionsFallBackToTheXdgStateDirectory) {
    const std::string xdg = dir_ + "/xdg";
    // With TARN_SIM_STATE_DIR unset, the store goes to a tarn-sim directory under XDG_STATE_HOME.
    ScopedEnv state("TARN_SIM_STATE_DIR", nullptr);
    ScopedEnv env("XDG_STATE_HOME", xdg.c_str());
    X1 camera = OpenX1();
    ASSERT_TRUE(camera.SaveCaptureOptionParameters(X1::CaptureOptions())) << GetLastErrorMessage();
    EXPECT_TRUE(std::filesystem::is_directory(xdg + "/tarn-sim"));
    X1::CaptureOptions back;
    EXPECT_TRUE(camera.LoadCaptureOptionParameters(back)) << GetLastErrorMessage();
}

// ---- Settings from the scene ----

// Median grey level and the fraction of clipped pixels of the camera's last image.
void ImageLevels(X1& camera, double& median, double& clipped) {
    // The code counts one byte per pixel, which fits the Mono8 images of MONO.
    Image image = camera.GetImage();
    ASSERT_TRUE(image.IsValid()) << GetLastErrorMessage();
    const Size size = image.GetSize();
    std::vector<unsigned char> pixels(image.GetDataPtr(), image.GetDataPtr() + size.width * size.height);
    Image::Destroy(image, false);
    clipped = double(std::count(pixels.begin(), pixels.end(), 255)) / double(pixels.size());
    // nth_element puts the middle value in place; for an even count this is the upper of the two
    // middle values.
    std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end());
    median = pixels[pixels.size() / 2];
}

TEST_F(CameraTest, AutoExposureBringsTheSceneToMidRange) {
    X1 camera = OpenX1();
    NoiseOff quiet;
    int previous = 0;
    // The brightness falls from 255 to 120 to 50, so each auto exposure must exceed the previous
    // one.
    for (int brightness : {255, 120, 50}) {  // a dimmer projector needs longer exposures
        X1::CaptureOptions opts;
        opts.projector_brightness = brightness;
        opts.scan_times = 3;  // not the auto setting's business
        opts.hdr_exposure_times = 2;
        ASSERT_TRUE(camera.GetAutoCaptureSetting(opts, ROI())) << GetLastErrorMessage();
        EXPECT_GT(opts.exposure_time_3d, previous) << brightness;
        EXPECT_LE(opts.exposure_time_3d, 100);
        // The auto setting resets HDR to a single exposure but leaves scan_times alone.
        EXPECT_EQ(opts.hdr_exposure_times, 0) << "a single exposure";
        EXPECT_EQ(opts.scan_times, 3);
        previous = opts.exposure_time_3d;
        ASSERT_TRUE(camera.Capture2D(opts));
        double median, clipped;
        ImageLevels(camera, median, clipped);
        // The median must fall between 88 and 128 + 40 = 168, and under 2% of pixels may be
        // clipped at 255.
        EXPECT_NEAR(median, 128.0, 40.0) << brightness;
        EXPECT_LT(clipped, 0.02) << brightness;
    }
    X1::CaptureOptions lit;
    lit.use_projector_capturing_2d_image = false;  // ambient light only: the 2D image needs far more time
    ASSERT_TRUE(camera.GetAutoCaptureSetting(lit, ROI()));
    // Without the projector, the 2D exposure must be longer than the 3D one.
    EXPECT_GT(lit.exposure_time_2d, lit.exposure_time_3d);
}

TEST_F(CameraTest, AutoHdrSpansDarkAndBrightParts) {
    X2 camera = OpenX2();
    X2::CaptureOptions opts;
    opts.gain_3d = 3.0f;
    ASSERT_TRUE(camera.GetAutoHdrCaptureSetting(opts, ROI{64, 64, 128, 128})) << GetLastErrorMessage();
    // Two or three exposures, rising strictly, each within 3 to 100, each with the gain copied
    // from gain_3d.
    ASSERT_GE(opts.hdr_exposure_times, 2);
    ASSERT_LE(opts.hdr_exposure_times, 3);
    for (int i = 0; i < opts.hdr_exposure_times; ++i) {
        EXPECT_GE(opts.hdr_exposure_time_content[i], 3);
        EXPECT_LE(opts.hdr_exposure_time_content[i], 100);
        if (i) {
            EXPECT_GT(opts.hdr_exposure_time_content[i], opts.hdr_exposure_time_content[i - 1]);
        }
        EXPECT_EQ(opts.hdr_gain_content[i], 3.0f);
    }
    EXPECT_TRUE(camera.Capture(opts)) << "the setting is one the camera takes: " << GetLastErrorMessage();
}

TEST_F(CameraTest, AutoNoiseRemovalFollowsThePointSpacing) {
    X2 camera = OpenX2();
    NoiseOff quiet;
    ASSERT_TRUE(camera.Capture());
    const Points points = TakePoints(camera);
    std::vector<double> depths;
    for (int p = 0; p < kWidth * kHeight; ++p)
        if (points.has(p)) depths.push_back(points.xyz[3 * p + 2]);
    ASSERT_FALSE(depths.empty());
    std::nth_element(depths.begin(), depths.begin() + depths.size() / 2, depths.end());
    float k[9], d[5];
    ASSERT_TRUE(camera.GetIntrinsicParameters(CameraID_Left, k, d));
    // The spacing is the gap between neighbouring pixels' points at the median depth; for example
    // 800 mm with fx = 400 gives 2 mm.
    const double spacing = depths[depths.size() / 2] / k[0];

    X2::CaptureOptions opts;
    opts.use_auto_noise_removal = false;
    ASSERT_TRUE(camera.GetAutoNoiseRemovalSetting(opts)) << GetLastErrorMessage();
    EXPECT_TRUE(opts.use_auto_noise_removal);
    EXPECT_GE(opts.noise_removal_distance, spacing);
    // The noise-removal distance must lie between one and ten point spacings.
    EXPECT_LE(opts.noise_removal_distance, 10.0 * spacing);
    EXPECT_GE(opts.noise_removal_point_number, 3);
    EXPECT_TRUE(camera.Capture(opts)) << GetLastErrorMessage();
}

TEST_F(CameraTest, AutoSettingsRefuseBadCallsAndLeaveTheOptions) {
    X1 closed = X1::Create(Find("MONO"), CameraID_Left);
    X1 camera = OpenX1("COLOUR");
    struct Case {
        const char* what;
        X1* camera;
        ROI roi;
        int error;
    } cases[] = {
        {"closed camera", &closed, ROI(), Error::WrongState},
        {"misaligned ROI", &camera, ROI{4, 0, 64, 64}, Error::InvalidArgument},
        {"ROI off the sensor", &camera, ROI{0, 0, kWidth + 8, 64}, Error::InvalidArgument},
    };
    // Every case is run both with and without HDR. A refusal must leave the exposure at 77 and HDR
    // at 0.
    for (const Case& c : cases)
        for (bool hdr : {false, true}) {
            X1::CaptureOptions opts;
            opts.exposure_time_3d = 77;
            const bool ok = hdr ? c.camera->GetAutoHdrCaptureSetting(opts, c.roi) : c.camera->GetAutoCaptureSetting(opts, c.roi);
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            EXPECT_EQ(opts.exposure_time_3d, 77) << c.what;
            EXPECT_EQ(opts.hdr_exposure_times, 0) << c.what;
        }
    X1::CaptureOptions opts;
    EXPECT_FALSE(closed.GetAutoNoiseRemovalSetting(opts));
    EXPECT_EQ(GetLastError(), Error::WrongState);
}

// ---- Pattern images ----

// The pattern files `prefix`pattern_00.png, ... in `dir`, in order, loaded.
std::vector<std::vector<unsigned char>> LoadPatterns(const std::string& dir, const std::string& prefix, Size expected) {
    // Loading stops at the first missing index, so the files must be numbered without gaps from
    // 00.
    std::vector<std::vector<unsigned char>> patterns;
    for (int k = 0;; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "%spattern_%02d.png", prefix.c_str(), k);
        if (!std::filesystem::exists(dir + "/" + name)) break;
        Image image = Image::CreateFromFile((dir + "/" + name).c_str());
        EXPECT_TRUE(image.IsValid()) << name << ": " << GetLastErrorMessage();
        if (!image.IsValid()) break;
        EXPECT_EQ(image.GetType(), ImageType::Mono8) << name;
        EXPECT_EQ(image.GetSize().width, expected.width) << name;
        EXPECT_EQ(image.GetSize().height, expected.height) << name;
        patterns.emplace_back(image.GetDataPtr(), image.GetDataPtr() + expected.width * expected.height);
        Image::Destroy(image, false);
    }
    return patterns;
}

TEST_F(CameraTest, EncodedImagesShowThePatternsOfTheLastCapture) {
    X1 camera = OpenX1("COLOUR");
    // Nothing has been captured yet, so saving the encoded images is refused as WrongState.
    EXPECT_FALSE(camera.SaveEncodedImagesData(dir_.c_str()));
    EXPECT_EQ(GetLastError(), Error::WrongState) << "nothing captured yet";
    X1::CaptureOptions opts;
    opts.capture_mode = CaptureMode_Fast;
    ASSERT_TRUE(camera.Capture(opts));
    EXPECT_FALSE(camera.SaveEncodedImagesData((dir_ + "/missing").c_str()));
    // A directory that does not exist is NotFound.
    EXPECT_EQ(GetLastError(), Error::NotFound);

    Size size;
    ASSERT_TRUE(camera.GetCameraResolution(size));
    const std::string fast = dir_ + "/fast", ultra = dir_ + "/ultra";
    std::filesystem::create_directory(fast);
    std::filesystem::create_directory(ultra);
    ASSERT_TRUE(camera.SaveEncodedImagesData(fast.c_str())) << GetLastErrorMessage();
    const auto few = LoadPatterns(fast, "", size);
    opts.capture_mode = CaptureMode_Ultra;
    ASSERT_TRUE(camera.Capture(opts));
    ASSERT_TRUE(camera.SaveEncodedImagesData(ultra.c_str()));
    const auto many = LoadPatterns(ultra, "", size);
    ASSERT_GE(few.size(), 4u);
    EXPECT_GT(many.size(), few.size()) << "a finer mode projects more patterns";

    // Structured light: a lit pixel is bright in some patterns and dark in others.
    int coded = 0;
    // Every 97th pixel is sampled. A swing of more than 60 grey levels across the patterns counts
    // as coded, and over half of the samples must be coded.
    for (std::size_t p = 0; p < few[0].size(); p += 97) {
        int lo = 255, hi = 0;
        for (const auto& pattern : few) lo = std::min<int>(lo, pattern[p]), hi = std::max<int>(hi, pattern[p]);
        coded += hi - lo > 60;
    }
    EXPECT_GT(coded, int(few[0].size() / 97) / 2);
}

TEST_F(CameraTest, EncodedImagesOfBothCameras) {
    X2 camera = OpenX2();
    ASSERT_TRUE(camera.Capture());
    ASSERT_TRUE(camera.SaveEncodedImagesData(dir_.c_str())) << GetLastErrorMessage();
    const auto left = LoadPatterns(dir_, "left_", {kWidth, kHeight});
    const auto right = LoadPatterns(dir_, "right_", {kWidth, kHeight});
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.size(), right.size());
    EXPECT_NE(left[0], right[0]) << "the cameras see the scene from different places";
    // With two cameras the files carry left_ and right_ prefixes, and no unprefixed file is
    // written.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/pattern_00.png"));
}

// ---- Fixed line scan ----

// Rows up to the last one holding a point: the part of the frame scanned.
int ScannedRows(PointMap& map) {
    // The break leaves only the column loop. rows ends as one past the last row holding any point.
    const Size size = map.GetSize();
    const double* p = map.GetPointDataPtr();
    int rows = 0;
    for (int row = 0; row < size.height; ++row)
        for (int column = 0; column < size.width; ++column) {
            const double* xyz = p + 3 * (std::size_t(row) * size.width + column);
            if (xyz[0] != 0.0 || xyz[1] != 0.0 || xyz[2] != 0.0) {
                rows = row + 1;
                break;
            }
        }
    return rows;
}

TEST_F(CameraTest, FixedLineScanFillsRowsAsTimePasses) {
    NoiseOff quiet;
    X2 camera = OpenX2("LINE");
    X2::CaptureOptions opts;
    opts.capture_mode = CaptureMode_FixedLineScan;
    opts.line_scanner_scan_time_ms = 600;
    // Capture refuses the line-scan mode as Unsupported; only StartFixedLineScan takes it.
    EXPECT_FALSE(camera.Capture(opts)) << "an area capture does not scan lines";
    EXPECT_EQ(GetLastError(), Error::Unsupported);
    ASSERT_TRUE(camera.StartFixedLineScan(opts)) << GetLastErrorMessage();

    PointMap early = camera.GetFixedLineScanPointMap();
    ASSERT_TRUE(early.IsValid()) << GetLastErrorMessage();
    EXPECT_EQ(early.GetSize().width, kWidth);
    EXPECT_EQ(early.GetSize().height, kHeight);
    const int first = ScannedRows(early);
    // Right after starting, fewer than half of the rows are filled.
    EXPECT_LT(first, kHeight / 2);
    PointMap::Destroy(early, false);

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // An empty handle makes the call create the map.
    PointMap handle;  // empty: the call makes the map
    ASSERT_TRUE(camera.GetFixedLineScanPointMap(handle)) << GetLastErrorMessage();
    ASSERT_TRUE(handle.IsValid());
    const int later = ScannedRows(handle);
    EXPECT_GT(later, first);
    // After 300 ms of a 600 ms frame, more than a quarter of the rows must be filled.
    EXPECT_GT(later, kHeight / 4) << "300 ms of a 600 ms frame";

    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    PointMap::Destroy(handle, false);
    // A map made by the caller at full size is filled in place.
    PointMap full = PointMap::Create(PointMapType::PointsOnly, {kWidth, kHeight}, nullptr, true);
    ASSERT_TRUE(camera.GetFixedLineScanPointMap(full)) << GetLastErrorMessage();
    // About 700 ms have passed by now, past the 600 ms scan time, so nearly every row must be
    // filled.
    EXPECT_GT(ScannedRows(full), kHeight - 8) << "a whole frame is scanned after line_scanner_scan_time_ms";
    std::vector<double> scanned(full.GetPointDataPtr(), full.GetPointDataPtr() + 3 * kWidth * kHeight);
    PointMap::Destroy(full, false);
    ASSERT_TRUE(camera.StopFixedLineScan());

    // The points are those of an area capture of the same scene.
    ASSERT_TRUE(camera.Capture());
    const Points area = TakePoints(camera);
    int compared = 0;
    for (int p = 0; p < kWidth * kHeight; ++p)
        if (area.has(p) && (scanned[3 * p] != 0.0 || scanned[3 * p + 2] != 0.0)) {
            ASSERT_NEAR(scanned[3 * p + 2], area.xyz[3 * p + 2], 1e-6) << p;
            ++compared;
        }
    EXPECT_GT(compared, kWidth * kHeight / 2);
}

TEST_F(CameraTest, FixedLineScanStateErrors) {
    X2 closed = X2::Create(Find("LINE"));
    // A camera that is not open cannot start a scan.
    EXPECT_FALSE(closed.StartFixedLineScan());
    EXPECT_EQ(GetLastError(), Error::WrongState);
    X2::Destroy(closed);

    X2 mono = OpenX2("MONO");
    EXPECT_FALSE(mono.StartFixedLineScan());
    // MONO's capture_modes do not include the line-scan mode, so the start is Unsupported.
    EXPECT_EQ(GetLastError(), Error::Unsupported) << "the device has no line-scan mode";
    X2::Destroy(mono);

    X2 camera = OpenX2("LINE");
    PointMap map;
    struct Case {
        const char* what;
        bool (*call)(X2&, PointMap&);
        int error;
    } idle[] = {
        {"stop", [](X2& c, PointMap&) { return c.StopFixedLineScan(); }, Error::WrongState},
        {"map", [](X2& c, PointMap&) { return c.GetFixedLineScanPointMap().IsValid(); }, Error::WrongState},
        {"map into", [](X2& c, PointMap& m) { return c.GetFixedLineScanPointMap(m); }, Error::WrongState},
    };
    for (const Case& c : idle) {
        EXPECT_FALSE(c.call(camera, map)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // A scan time of 0 or a mode other than line scan makes StartFixedLineScan refuse with
    // InvalidArgument.
    for (void (*change)(X2::CaptureOptions&) : {+[](X2::CaptureOptions& o) { o.line_scanner_scan_time_ms = 0; },
                                                +[](X2::CaptureOptions& o) { o.capture_mode = CaptureMode_Fast; }}) {
        X2::CaptureOptions opts;
        change(opts);
        EXPECT_FALSE(camera.StartFixedLineScan(opts));
        EXPECT_EQ(GetLastError(), Error::InvalidArgument);
    }
    ASSERT_TRUE(camera.StartFixedLineScan());
    // A second start while scanning is refused as WrongState.
    EXPECT_FALSE(camera.StartFixedLineScan());
    EXPECT_EQ(GetLastError(), Error::WrongState) << "already scanning";
    // A map half the frame's height is refused rather than filled.
    map = PointMap::Create(PointMapType::PointsOnly, {kWidth, kHeight / 2}, nullptr, true);
    EXPECT_FALSE(camera.GetFixedLineScanPointMap(map));
    EXPECT_EQ(GetLastError(), Error::InvalidArgument) << "a map of another size";
    PointMap::Destroy(map, false);
    ASSERT_TRUE(camera.StopFixedLineScan());
    for (const Case& c : idle) {
        EXPECT_FALSE(c.call(camera, map)) << c.what << " after stop";
        EXPECT_EQ(GetLastError(), c.error) << c.what << " after stop";
    }
    ASSERT_TRUE(camera.StartFixedLineScan()) << "a stopped scan starts again";
    camera.Close();
    ASSERT_TRUE(camera.Open());
    // After Close and Open, nothing is left to stop: closing ended the scan.
    EXPECT_FALSE(camera.StopFixedLineScan()) << "closing ends the scan";
}

// What SetCustomTransformation and SetBandwidth take, a settings file holds
// and loads again.
TEST_F(CameraTest, EverySettingTheCallsTakeLoadsBackFromItsFile) {
    // Extreme but finite values, set through the calls, must come back from the file exactly.
    const std::string saved = dir_ + "/wide.json";
    X1 camera = OpenX1();
    X1::CustomTransformOptions wide;
    wide.transform[3] = 5e12;  // far beyond any cell, but finite
    wide.transform[5] = -2e10;
    ASSERT_TRUE(camera.SetCustomTransformation(wide));
    ASSERT_TRUE(camera.SetBandwidth(1e-6f));
    ASSERT_TRUE(camera.SaveSettingToFile(saved.c_str())) << GetLastErrorMessage();
    ASSERT_TRUE(camera.SetCustomTransformation(X1::CustomTransformOptions()));
    // The transform was reset just before, so the values read back can only come from the file.
    ASSERT_TRUE(camera.LoadSettingFromFile(saved.c_str())) << GetLastErrorMessage();
    X1::CustomTransformOptions back;
    ASSERT_TRUE(camera.GetCustomTransformation(back));
    EXPECT_EQ(back.transform[3], 5e12);
    EXPECT_EQ(back.transform[5], -2e10);
}

}  // namespace
