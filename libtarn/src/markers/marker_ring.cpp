#include "markers/marker_ring.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "scene/markers.h"

namespace tarnsim::markers {

namespace {

// Where a ray from the centre crosses `level` between rho_from and rho_to
// (in dot radii, step in the same units), interpolated between samples.
bool edge_on_ray(const GreyImage& img, const Ellipse& e, double phi, double rho_from, double rho_to, double step,
                 double level, double& rho_edge) {
    double x, y, previous;
    e.point(rho_from, phi, x, y);
    if (!img.sample(x, y, previous)) return false;
    const bool rising = previous < level;
    for (double rho = rho_from + step; rho <= rho_to; rho += step) {
        double v;
        e.point(rho, phi, x, y);
        if (!img.sample(x, y, v)) return false;
        if ((v >= level) == rising) {
            rho_edge = rho - step + step * (level - previous) / (v - previous);
            return true;
        }
        previous = v;
    }
    return false;
}

// Circle through points (u, v) of the dot's normalised frame, algebraically:
// u² + v² = 2u·du + 2v·dv + k. False when the points span too little arc to
// place a centre.
bool fit_circle(const std::vector<double>& us, const std::vector<double>& vs, double& du, double& dv) {
    const std::size_t n = us.size();
    if (n < 8) return false;
    double m[3][4] = {};
    double cu = 0.0, cv = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double row[3] = {2.0 * us[i], 2.0 * vs[i], 1.0};
        const double rhs = us[i] * us[i] + vs[i] * vs[i];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += row[r] * row[c];
            m[r][3] += row[r] * rhs;
        }
        const double len = std::sqrt(rhs);
        if (len > 0.0) {
            cu += us[i] / len;
            cv += vs[i] / len;
        }
    }
    if (std::hypot(cu, cv) > 0.75 * n) return false;  // arcs bunched on one side
    // Gauss-Jordan with partial pivoting on the 3x3 normal equations.
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
        if (!(std::abs(m[pivot][col]) > 1e-12)) return false;
        for (int c = 0; c < 4; ++c) std::swap(m[col][c], m[pivot][c]);
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 4; ++c) m[r][c] -= f * m[col][c];
        }
    }
    du = m[0][3] / m[0][0];
    dv = m[1][3] / m[1][1];
    return true;
}

}  // namespace

bool read_ring(const GreyImage& img, const Ellipse& e, const Levels& levels, double rho, int n, int& bits,
               int& shift) {
    const int count = n * kSamplesPerSector;
    std::vector<double> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        double x, y;
        e.point(rho, 2.0 * kPi * (i + 0.5) / count, x, y);
        if (!img.sample(x, y, samples[i])) return false;
    }
    const double mid = 0.5 * (levels.white + levels.black);
    const int skip = kSamplesPerSector / 4;  // sector edges are blurred
    auto sector_mean = [&](int offset, int k) {
        double sum = 0.0;
        for (int j = skip; j < kSamplesPerSector - skip; ++j)
            sum += samples[(k * kSamplesPerSector + offset + j) % count];
        return sum / (kSamplesPerSector - 2 * skip);
    };
    int best_shift = 0;
    double best_score = -1.0;
    for (int offset = 0; offset < kSamplesPerSector; ++offset) {
        double score = 0.0;
        for (int k = 0; k < n; ++k) score += std::abs(sector_mean(offset, k) - mid);
        if (score > best_score) {
            best_score = score;
            best_shift = offset;
        }
    }
    const double margin = 0.25 * (levels.white - levels.black);
    bits = 0;
    for (int k = 0; k < n; ++k) {
        const double v = sector_mean(best_shift, k) - mid;
        if (std::abs(v) < margin) return false;
        if (v > 0.0) bits |= 1 << k;
    }
    shift = best_shift;
    return true;
}

void correct_perspective(const GreyImage& img, Ellipse& e, double mid, const Tarn::CodedCircleMarkerType& type,
                         int bits, int shift) {
    const int n = type.N;
    const double r1 = type.r1_to_r0_ratio, r2 = type.r2_to_r0_ratio;
    const double radius_px = std::sqrt(e.a * e.d - e.b * e.c);
    const double step = 0.25 / radius_px;
    struct Circle {
        double rho, from, to;  // edge radius and search range, in dot radii
    };
    // The dot's own centre is its refined centroid, the origin here: grey-level
    // moments place it better than edge points on a small, aliased dot.
    const Circle circles[] = {{r1, 0.5 * (1.0 + r1), 0.5 * (r1 + r2)},
                              {r2, 0.5 * (r1 + r2), r2 + 0.5 * (scene::kMarkerBackgroundRatio - r2)}};
    double sx = 1.0, sxx = 1.0, su = 0, sv = 0, sxu = 0, sxv = 0;
    int fitted = 1;
    for (const Circle& circle : circles) {
        if (circle.to - circle.rho < 0.15) continue;  // no dark band to find the edge against
        std::vector<double> us, vs;
        const int per_sector = 6;
        for (int k = 0; k < n; ++k) {
            if (!((bits >> k) & 1)) continue;  // edges exist only where the sector is white
            for (int j = 0; j < per_sector; ++j) {
                // Middle half of the sector, clear of its blurred sides.
                const double t =
                    k * kSamplesPerSector + shift + kSamplesPerSector * (0.25 + 0.5 * (j + 0.5) / per_sector);
                const double phi = 2.0 * kPi * t / (n * kSamplesPerSector);
                double rho;
                if (!edge_on_ray(img, e, phi, circle.from, circle.to, step, mid, rho)) continue;
                us.push_back(rho * std::cos(phi));
                vs.push_back(-rho * std::sin(phi));
            }
        }
        double du, dv;
        if (!fit_circle(us, vs, du, dv)) continue;
        const double x = circle.rho * circle.rho;
        sx += x;
        sxx += x * x;
        su += du;
        sv += dv;
        sxu += x * du;
        sxv += x * dv;
        ++fitted;
    }
    if (fitted < 2) return;
    // Straight line through (rho², centre offset), evaluated at rho = 0.
    const double denom = fitted * sxx - sx * sx;
    if (!(std::abs(denom) > 1e-9)) return;
    const double u0 = (sxx * su - sx * sxu) / denom, v0 = (sxx * sv - sx * sxv) / denom;
    e.cx += e.a * u0 + e.b * v0;
    e.cy += e.c * u0 + e.d * v0;
}

}  // namespace tarnsim::markers
