#include "markers/marker_detector.h"

#include <algorithm>
#include <cmath>

#include "markers/marker_blobs.h"
#include "markers/marker_ellipse.h"
#include "markers/marker_ring.h"
#include "scene/markers.h"

namespace tarnsim {

namespace {

using namespace markers;

// Larger frames than any sensor we simulate are refused rather than risk
// index overflow.
constexpr long long kMaxPixels = 1LL << 26;

bool all_dark(const GreyImage& img, const Ellipse& e, double rho, int count, double limit) {
    double mean, lo, hi;
    return mean_on_ellipse(img, e, rho, count, mean, lo, hi) && hi < limit;
}

bool all_bright(const GreyImage& img, const Ellipse& e, double rho, int count, double limit) {
    double mean, lo, hi;
    return mean_on_ellipse(img, e, rho, count, mean, lo, hi) && lo > limit;
}

bool detect_one(const GreyImage& img, const Blob& blob, const Tarn::CodedCircleMarkerType& type,
                Tarn::CodedCircleMarker& out) {
    // Compact and elliptical: a filled ellipse has area 4π·sqrt(det cov).
    const double det = blob.cxx * blob.cyy - blob.cxy * blob.cxy;
    if (!(det > 0.0)) return false;
    const double fill = blob.area / (4.0 * kPi * std::sqrt(det));
    if (fill < 0.75 || fill > 1.25) return false;
    const double tr = blob.cxx + blob.cyy, disc = std::sqrt(std::max(0.0, 0.25 * tr * tr - det));
    const double l_min = 0.5 * tr - disc, l_max = 0.5 * tr + disc;
    if (!(l_min > 0.09 * l_max)) return false;  // axis ratio below 0.3: too oblique to read

    const double r1 = type.r1_to_r0_ratio, r2 = type.r2_to_r0_ratio;
    const double gap = 0.5 * (1.0 + r1);
    const double ring = 0.5 * (r1 + r2);
    // The black band between the ring and the square's edge; too thin a band
    // is blurred from both sides and says nothing.
    const double band = scene::kMarkerBackgroundRatio - r2;
    const double surround = r2 + 0.5 * band;

    Ellipse e;
    e.cx = blob.cx;
    e.cy = blob.cy;
    if (!shape_from_moments(blob.cxx, blob.cxy, blob.cyy, e)) return false;
    Levels levels;
    for (int iteration = 0; iteration < 3; ++iteration) {
        if (!measure_levels(img, e, gap, levels) || levels.white - levels.black < 25.0) return false;
        if (!refine(img, levels, gap, e)) return false;
    }
    if (!measure_levels(img, e, gap, levels) || levels.white - levels.black < 25.0) return false;

    // The print around the dot: dark gap, a ring of black and white sectors,
    // dark surround. Rejects bright spots that merely look round.
    const double mid = 0.5 * (levels.white + levels.black);
    const int around = 8 * type.N;
    if (!all_bright(img, e, 0.5, 16, mid)) return false;
    if (!all_dark(img, e, gap, around, mid)) return false;
    if (band >= 0.3 && !all_dark(img, e, surround, around, mid)) return false;
    int bits = 0, shift = 0;
    if (!read_ring(img, e, levels, ring, type.N, bits, shift)) return false;
    correct_perspective(img, e, mid, type, bits, shift);
    const int code = scene::canonical_code(bits, type.N);
    if (!scene::is_valid_code(code, type.N)) return false;
    out.x = e.cx;
    out.y = e.cy;
    out.code = code;
    return true;
}

}  // namespace

std::vector<Tarn::CodedCircleMarker> detect_coded_markers(const unsigned char* pixels, int width, int height,
                                                           int channels, const Tarn::CodedCircleMarkerType& type) {
    std::vector<Tarn::CodedCircleMarker> found;
    if (!pixels || width < 8 || height < 8 || (channels != 1 && channels != 3)) return found;
    if (static_cast<long long>(width) * height > kMaxPixels) return found;
    if (type.N < 2 || type.N > 30 || !(type.r1_to_r0_ratio > 1.0) || !(type.r2_to_r0_ratio > type.r1_to_r0_ratio) ||
        type.r2_to_r0_ratio > 20.0)
        return found;

    const GreyImage img = markers::to_grey(pixels, width, height, channels);
    // A dot under ~2 px radius cannot carry a readable ring; one covering more
    // than a fiftieth of the frame leaves no room for its ring.
    const int max_area = std::max(16, width / 4 * (height / 4) / 3);
    for (const Blob& blob : markers::bright_blobs(img, 12, max_area)) {
        Tarn::CodedCircleMarker m;
        if (detect_one(img, blob, type, m)) found.push_back(m);
    }
    std::sort(found.begin(), found.end(), [](const Tarn::CodedCircleMarker& a, const Tarn::CodedCircleMarker& b) {
        if (a.code != b.code) return a.code < b.code;
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return found;
}

}  // namespace tarnsim
