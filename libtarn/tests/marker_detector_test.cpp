// The coded-marker detector on rendered frames of the default scene: every
// marker found with its code and an accurate centre, nothing found where
// there are no markers, and hostile input refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "markers/marker_detector.h"
#include "scene/camera_model.h"
#include "scene/markers.h"
#include "scene/render.h"
#include "scene/scene.h"

namespace {

using namespace tarnsim::scene;
using tarnsim::detect_coded_markers;

// Every rendered frame and every detect() call uses this size.
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

struct Expected {
    Tarn::CodedCircleMarker marker;  // projected truth
    bool whole = false;              // the whole printed square is in the image
};

struct Frame {
    std::vector<std::uint8_t> grey;
    std::vector<Expected> truth;
};

// A 3x3 mean, rounded to nearest: nine pixels summing to 95 give (95+4)/9 = 11. Border rows and
// columns are copied unchanged, since their window would leave the image.
std::vector<std::uint8_t> box_blur(const std::vector<std::uint8_t>& in, int w, int h) {
    std::vector<std::uint8_t> out(in);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) sum += in[static_cast<std::size_t>(y + dy) * w + x + dx];
            out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>((sum + 4) / 9);
        }
    return out;
}

// A projection counts only if the point is in front of the camera and lands within [0, width-1] x
// [0, height-1].
bool in_image(const Projection& p) {
    return p.in_front && p.u >= 0 && p.v >= 0 && p.u <= kWidth - 1 && p.v <= kHeight - 1;
}

struct FrameKey {
    double distance;
    bool right;
    bool noisy;        // sensor noise sigma 2 and a 3x3 box blur
    double tilt = 0.0;  // degrees the plane turns about its centre (y, and half as much about x)
    // Lexicographic order for the frame cache key. Tilt is compared exactly, so only identical
    // keys share a frame.
    bool operator<(const FrameKey& o) const {
        return std::tie(distance, right, noisy, tilt) < std::tie(o.distance, o.right, o.noisy, o.tilt);
    }
};

// Renders from the left or right camera of the default rig. Noisy frames add sigma-2 noise from
// fixed seed 17 and then the box blur, so repeated runs give the same image. The truth list holds
// every marker in front of the camera.
std::unique_ptr<Frame> render_frame(const Scene& scene, bool right, bool noisy) {
    const DeviceRig rig = default_rig(kWidth, kHeight);
    const CameraModel& camera = right ? rig.right : rig.left;
    RenderSettings settings;
    if (noisy) {
        settings.sensor.noise_sigma = 2.0;
        settings.sensor.seed = 17;
    }
    RenderOutput out;
    render(scene, camera, rig.projector_position(), settings, out);
    auto f = std::make_unique<Frame>();
    f->grey = noisy ? box_blur(out.intensity, kWidth, kHeight) : out.intensity;
    // The radius of the circle through the corners of a square whose half-side is
    // kMarkerBackgroundRatio times the marker radius; 32 points on it decide `whole`.
    const double outline = kMarkerBackgroundRatio * std::sqrt(2.0) * scene.marker_radius;
    for (const MarkerTruth& m : ground_truth(scene).markers) {
        const Projection p = project(camera, m.centre);
        if (!p.in_front) continue;
        // The in-plane axis that completes the marker's frame, so x_axis and y_axis span the
        // marker plane.
        const Vec3 y_axis = cross(m.normal, m.x_axis);
        bool whole = in_image(p);
        for (int i = 0; i < 32 && whole; ++i) {
            const double a = 2.0 * 3.14159265358979 * i / 32;
            whole = in_image(project(camera, m.centre + (m.x_axis * std::cos(a) + y_axis * std::sin(a)) * outline));
        }
        // Markers only partly in view stay in the truth list with `whole` false: a detection of
        // one is checked for code and centre, but none is required.
        f->truth.push_back({{p.u, p.v, m.code}, whole});
    }
    return f;
}

// Renders are slow, so each frame of the default scene is made once.
const Frame& frame(const FrameKey& key) {
    // Keyed by distance, camera, noise and tilt. The references returned stay valid because map
    // nodes never move and each unique_ptr keeps its Frame in place.
    static std::map<FrameKey, std::unique_ptr<Frame>> cache;
    auto& slot = cache[key];
    if (slot) return *slot;
    Scene scene = default_scene(key.distance);
    if (key.tilt != 0.0) {
        // Turns about y by the tilt and about x by half of it.
        const Mat3 turn = rotation_y(radians(key.tilt)) * rotation_x(radians(0.5 * key.tilt));
        const Vec3 centre{0.0, 0.0, key.distance};
        // The translation centre - turn*centre makes the rotation pivot about the point (0, 0,
        // distance), so the plane turns in place instead of swinging away.
        scene.world_from_scene = {turn, centre - turn * centre};
    }
    slot = render_frame(scene, key.right, key.noisy);
    return *slot;
}

std::vector<Tarn::CodedCircleMarker> detect(const std::vector<std::uint8_t>& grey, int channels = 1) {
    return detect_coded_markers(grey.data(), kWidth, kHeight, channels, Tarn::CodedCircleMarkerType{});
}

double distance(const Tarn::CodedCircleMarker& a, const Tarn::CodedCircleMarker& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Every detection is a true marker with its code; every marker wholly in
// view is detected once. Returns the largest centre error.
double match(const std::vector<Expected>& truth, const std::vector<Tarn::CodedCircleMarker>& found) {
    // Detections must come out in non-decreasing code order.
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1].code, found[i].code) << "sorted by code";
    double worst = 0.0;
    for (const Tarn::CodedCircleMarker& f : found) {
        // The nearest truth by centre distance is chosen. A detection more than 5 px from every
        // truth is a false detection and adds nothing to `worst`.
        const Expected* best = nullptr;
        for (const Expected& e : truth)
            if (!best || distance(f, e.marker) < distance(f, best->marker)) best = &e;
        if (!best || distance(f, best->marker) > 5.0) {
            ADD_FAILURE() << "no marker at " << f.x << ", " << f.y << " (code " << f.code << ")";
            continue;
        }
        EXPECT_EQ(f.code, best->marker.code) << "at " << f.x << ", " << f.y;
        worst = std::max(worst, distance(f, best->marker));
    }
    // Each marker wholly in view needs exactly one detection within 5 px: zero is a miss, and two
    // is a duplicate.
    for (const Expected& e : truth) {
        if (!e.whole) continue;
        int hits = 0;
        for (const Tarn::CodedCircleMarker& f : found) hits += distance(f, e.marker) < 5.0;
        EXPECT_EQ(hits, 1) << "marker " << e.marker.code << " at " << e.marker.x << ", " << e.marker.y;
    }
    return worst;
}

struct FrameCase {
    FrameKey key;
    double tolerance;  // px
    std::size_t min_whole;  // markers wholly in view
};

TEST(MarkerDetector, FindsEveryMarkerWithItsCodeAndCentre) {
    // Tolerances are 0.2 px for clean frames, 0.5 px with noise and blur, and 0.1 px for the
    // oblique frames, whose min_whole is lowered to 6.
    const FrameCase cases[] = {
        {{600.0, false, false}, 0.2, 10},  {{600.0, true, false}, 0.2, 10},   // clean
        {{1200.0, false, false}, 0.2, 10}, {{1200.0, true, false}, 0.2, 10},
        {{600.0, false, true}, 0.5, 10},   {{600.0, true, true}, 0.5, 10},    // noise and blur
        {{1200.0, false, true}, 0.5, 10},  {{1200.0, true, true}, 0.5, 10},
        // Strongly oblique: the dot's own centroid is ~0.15 px off here, so
        // this bound holds only with the perspective correction.
        {{800.0, false, false, 35.0}, 0.1, 6}, {{800.0, true, true, -35.0}, 0.1, 6},
    };
    for (const FrameCase& c : cases) {
        const FrameKey& k = c.key;
        SCOPED_TRACE(::testing::Message() << k.distance << " mm, " << (k.right ? "right" : "left")
                                          << (k.noisy ? ", noisy and blurred" : "") << ", tilt " << k.tilt);
        const Frame& f = frame(k);
        std::size_t whole = 0;
        for (const Expected& e : f.truth) whole += e.whole;
        // A frame with fewer whole markers than min_whole stops the test before detection.
        ASSERT_GE(whole, c.min_whole);
        const auto found = detect(f.grey);
        const double worst = match(f.truth, found);
        EXPECT_LT(worst, c.tolerance);
        // Report only; the printed numbers are not checked.
        std::printf("[ info ] %6.0f mm %-5s %-5s tilt %5.1f: %zu found, %zu whole, worst centre error %.3f px\n",
                    k.distance, k.right ? "right" : "left", k.noisy ? "noisy" : "clean", k.tilt, found.size(), whole,
                    worst);
    }
}

// Other ring layouts: the detector must take bits and radii from the type.
TEST(MarkerDetector, ReadsOtherMarkerTypes) {
    // Two layouts that differ in N and in the ring radius ratios.
    const Tarn::CodedCircleMarkerType types[] = {{8, 1.6, 2.8}, {16, 2.0, 3.4}};
    for (const Tarn::CodedCircleMarkerType& type : types) {
        SCOPED_TRACE(::testing::Message() << "N " << type.N << ", r1 " << type.r1_to_r0_ratio);
        Scene scene = default_scene(700.0);
        scene.marker_type = type;
        const std::vector<int> codes = valid_codes(type.N);
        // Codes are spread across the valid list by (i*7 + 3) mod count: marker 0 gets entry 3,
        // and marker 1 gets entry 10.
        for (std::size_t i = 0; i < scene.markers.size(); ++i)
            scene.markers[i].code = codes[(i * 7 + 3) % codes.size()];
        const auto f = render_frame(scene, false, true);
        const auto found = detect_coded_markers(f->grey.data(), kWidth, kHeight, 1, type);
        EXPECT_LT(match(f->truth, found), 0.5);
        // There must be as many detections as the scene has markers.
        EXPECT_EQ(found.size(), scene.markers.size());
    }
}

TEST(MarkerDetector, ColourInputReadsLikeGrey) {
    const Frame& f = frame({600.0, false, false});
    std::vector<std::uint8_t> bgr(f.grey.size() * 3);
    // The grey value is copied into B, G and R. A colour image with equal channels must give
    // identical results, bit for bit.
    for (std::size_t i = 0; i < f.grey.size(); ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = f.grey[i];
    const auto from_grey = detect(f.grey);
    const auto from_bgr = detect(bgr, 3);
    ASSERT_EQ(from_bgr.size(), from_grey.size());
    for (std::size_t i = 0; i < from_grey.size(); ++i) {
        EXPECT_EQ(from_bgr[i].code, from_grey[i].code);
        EXPECT_DOUBLE_EQ(from_bgr[i].x, from_grey[i].x);
        EXPECT_DOUBLE_EQ(from_bgr[i].y, from_grey[i].y);
    }
}

TEST(MarkerDetector, FindsNothingWithoutMarkers) {
    std::vector<std::uint8_t> uniform(static_cast<std::size_t>(kWidth) * kHeight, 128);
    std::vector<std::uint8_t> noise(uniform.size());
    std::uint64_t state = 12345;
    for (std::uint8_t& p : noise) {
        // A 64-bit linear congruential step. The top byte is used, since the low bits of such a
        // generator repeat with short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        p = static_cast<std::uint8_t>(state >> 56);
    }
    // The board's dark dots on white, the solids and the bright plane.
    Scene scene = default_scene(800.0);
    // The same render path as the test frames, with noise-free default settings and no markers.
    scene.markers.clear();
    const DeviceRig rig = default_rig(kWidth, kHeight);
    RenderOutput out;
    render(scene, rig.left, rig.projector_position(), RenderSettings{}, out);

    const std::pair<const char*, const std::vector<std::uint8_t>*> images[] = {
        {"uniform grey", &uniform}, {"random noise", &noise}, {"scene without markers", &out.intensity}};
    for (const auto& [name, image] : images) EXPECT_TRUE(detect(*image).empty()) << name;
}

TEST(MarkerDetector, RefusesHostileInput) {
    // 64 bytes cover the 1x1 case and the 3x3x3 = 27-byte case, so only their size can make them
    // fail.
    const std::vector<std::uint8_t> small(64, 200);
    struct Case {
        const char* name;
        const unsigned char* pixels;
        int width, height, channels;
    };
    // 70000 x 70000 = 4.9e9, which exceeds a 32-bit int; 2^30 x 2^30 is far beyond the 64-byte
    // buffer; two channels is neither grey nor BGR.
    const Case cases[] = {
        {"null pixels", nullptr, kWidth, kHeight, 1},
        {"zero size", small.data(), 0, 0, 1},
        {"negative width", small.data(), -8, 8, 1},
        {"negative height", small.data(), 8, -8, 1},
        {"1x1", small.data(), 1, 1, 1},
        {"3x3", small.data(), 3, 3, 3},
        {"absurd size", small.data(), 1 << 30, 1 << 30, 1},
        {"overflowing product", small.data(), 70000, 70000, 1},
        {"two channels", small.data(), 4, 4, 2},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(detect_coded_markers(c.pixels, c.width, c.height, c.channels, {}).empty()) << c.name;
    // A code ring the detector cannot represent is refused, not misread.
    const Frame& f = frame({600.0, false, false});
    Tarn::CodedCircleMarkerType odd;
    // An N of 0 leaves no code bits; the detector must return nothing, even on a frame full of
    // markers.
    odd.N = 0;
    EXPECT_TRUE(detect_coded_markers(f.grey.data(), kWidth, kHeight, 1, odd).empty());
}

TEST(MarkerDetector, FullFrameDetectionCompletes) {
    const Frame& f = frame({1200.0, true, true});
    // Timing is printed, not bounded; the test checks that the full frame completes and that every
    // marker in the truth list is found.
    const auto start = std::chrono::steady_clock::now();
    const auto found = detect(f.grey);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ info ] %dx%d detection: %.1f ms, %zu markers\n", kWidth, kHeight, ms, found.size());
    // The truth list counts every marker in front of the camera, so all of them, partial ones
    // included, must be found at 1200 mm.
    EXPECT_EQ(found.size(), f.truth.size());
}

}  // namespace
