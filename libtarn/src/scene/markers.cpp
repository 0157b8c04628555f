/*
 * Implements the coded-ring marker: cyclic bit rotations define the canonical code a detector
 * reports, and brute-force enumeration lists the codes that are valid. The pattern functions
 * decide a texel's colour from its radius and sector, and bound how far a point is from any colour
 * change.
 */
#include "scene/markers.h"

#include <algorithm>
#include <cmath>

#include "scene/geometry.h"

namespace tarnsim::scene {

std::uint32_t rotate_code(std::uint32_t bits, int n, int steps) {
    if (n < 2 || n > 30) return bits;
    const std::uint32_t mask = (std::uint32_t{1} << n) - 1u;
    bits &= mask;
    // Brings any step count, negative included, into 0..n-1; for n = 12, steps = -1 becomes 11.
    steps = ((steps % n) + n) % n;
    if (steps == 0) return bits;
    return ((bits << steps) | (bits >> (n - steps))) & mask;
}

int canonical_code(int bits, int n) {
    std::uint32_t best = rotate_code(static_cast<std::uint32_t>(bits), n, 0);
    for (int k = 1; k < n; ++k) best = std::min(best, rotate_code(static_cast<std::uint32_t>(bits), n, k));
    return static_cast<int>(best);
}

bool is_valid_code(int code, int n) {
    // Zero and all-ones are excluded; so is any n outside 2..30, matching rotate_code.
    if (n < 2 || n > 30 || code <= 0 || code >= (1 << n) - 1) return false;
    const auto bits = static_cast<std::uint32_t>(code);
    // For n = 4, code 5 (0101) fails because its rotation by 2 equals it; code 6 fails because
    // rotating it by 3 gives 3. The valid 4-bit codes are 1, 3 and 7.
    for (int k = 1; k < n; ++k) {
        const std::uint32_t rotated = rotate_code(bits, n, k);
        if (rotated == bits) return false;  // rotationally symmetric
        if (rotated < bits) return false;   // not the canonical rotation
    }
    return true;
}

std::vector<int> valid_codes(int n) {
    std::vector<int> codes;
    if (n < 2 || n > 30) return codes;
    // Tests every candidate between 1 and 2ⁿ-2, each with n-1 rotations, so the cost grows as
    // n·2ⁿ.
    for (int code = 1; code < (1 << n) - 1; ++code)
        if (is_valid_code(code, n)) codes.push_back(code);
    return codes;
}

int marker_sector(double x, double y, int n) {
    double angle = std::atan2(-y, x);
    if (angle < 0.0) angle += 2.0 * kPi;
    // For n = 12, the point (0, -1) has angle π/2 and falls in sector 3.
    const int sector = static_cast<int>(angle * n / (2.0 * kPi));
    // Rounding can land an angle just below 2π on n itself; it is folded into the last sector.
    return sector >= n ? n - 1 : sector;
}

MarkerPattern make_marker_pattern(int code, const Tarn::CodedCircleMarkerType& type, double r0) {
    MarkerPattern pattern;
    pattern.code = code;
    pattern.bits = type.N;
    pattern.r0 = r0;
    pattern.r1 = type.r1_to_r0_ratio * r0;
    pattern.r2 = type.r2_to_r0_ratio * r0;
    pattern.half_extent = kMarkerBackgroundRatio * r0;
    return pattern;
}

Texel marker_texel(const MarkerPattern& p, double x, double y) {
    if (std::abs(x) > p.half_extent || std::abs(y) > p.half_extent) return Texel::Outside;
    const double r2 = x * x + y * y;
    if (r2 <= p.r0 * p.r0) return Texel::White;
    // An out-of-range bit count leaves the ring black rather than reading sector bits.
    if (r2 <= p.r1 * p.r1 || r2 > p.r2 * p.r2 || p.bits < 1 || p.bits > 30) return Texel::Black;
    return (p.code >> marker_sector(x, y, p.bits)) & 1 ? Texel::White : Texel::Black;
}

double marker_uniform_radius(const MarkerPattern& p, double x, double y) {
    const double r = std::sqrt(x * x + y * y);
    double d = std::min(std::abs(std::abs(x) - p.half_extent), std::abs(std::abs(y) - p.half_extent));
    d = std::min({d, std::abs(r - p.r0), std::abs(r - p.r1), std::abs(r - p.r2)});
    // The sector borders only matter near the ring's annulus, widened by the current bound so that
    // a border inside the disc is not missed.
    if (r > p.r1 - d && r < p.r2 + d && p.bits >= 1) {
        // Within reach of the ring: the sector borders are rays from the
        // centre; the distance to the nearest one's line bounds it from below.
        const double step = 2.0 * kPi / p.bits;
        double angle = std::atan2(-y, x);
        if (angle < 0.0) angle += 2.0 * kPi;
        const double offset = std::fmod(angle, step);
        const double to_border = std::min(offset, step - offset);
        // When the nearest border ray points away from the point by 90° or more, its closest point
        // is the centre, at distance r.
        d = std::min(d, to_border >= 0.5 * kPi ? r : r * std::sin(to_border));
    }
    return d;
}

}  // namespace tarnsim::scene
