/*
 * Fits and checks the ellipse of a marker's centre dot. shape_from_moments turns second moments
 * into the ellipse's 2×2 matrix; mean_on_ellipse samples grey values around the ellipse scaled by
 * rho; measure_levels takes white from the dot and black from the gap ring; refine collects
 * intensity moments inside the gap and apply_moments moves the centre and reshapes.
 */
#include "markers/marker_ellipse.h"

#include <algorithm>
#include <cmath>

namespace tarnsim::markers {

bool shape_from_moments(double cxx, double cxy, double cyy, Ellipse& e) {
    const double det = cxx * cyy - cxy * cxy;
    if (!(det > 0.0) || !(cxx > 0.0)) return false;
    // This is twice the symmetric square root of the covariance. For a disc of radius R, cxx = cyy
    // = R²/4 and cxy = 0 give s = R²/4, t = R and a = d = R.
    const double s = std::sqrt(det), t = std::sqrt(cxx + cyy + 2.0 * s);
    e.a = 2.0 * (cxx + s) / t;
    e.b = e.c = 2.0 * cxy / t;
    e.d = 2.0 * (cyy + s) / t;
    return true;
}

bool mean_on_ellipse(const GreyImage& img, const Ellipse& e, double rho, int count, double& mean, double& lo,
                     double& hi) {
    double sum = 0.0;
    lo = 1e9;
    hi = -1e9;
    for (int i = 0; i < count; ++i) {
        double x, y, v;
        e.point(rho, 2.0 * kPi * i / count, x, y);
        // One sample off the image fails the whole ring, and mean is left unset.
        if (!img.sample(x, y, v)) return false;
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    mean = sum / count;
    return true;
}

bool measure_levels(const GreyImage& img, const Ellipse& e, double gap_rho, Levels& levels) {
    double lo, hi, centre;
    if (!img.sample(e.cx, e.cy, centre)) return false;
    double inner;
    if (!mean_on_ellipse(img, e, 0.4, 8, inner, lo, hi)) return false;
    // White averages the centre sample with eight samples at 0.4 of the dot's size.
    levels.white = 0.5 * (centre + inner);
    return mean_on_ellipse(img, e, gap_rho, 48, levels.black, lo, hi);
}

bool refine(const GreyImage& img, const Levels& levels, double gap_rho, Ellipse& e) {
    const double ext_x = gap_rho * std::hypot(e.a, e.b), ext_y = gap_rho * std::hypot(e.c, e.d);
    const int x0 = static_cast<int>(std::floor(e.cx - ext_x)), x1 = static_cast<int>(std::ceil(e.cx + ext_x));
    const int y0 = static_cast<int>(std::floor(e.cy - ext_y)), y1 = static_cast<int>(std::ceil(e.cy + ext_y));
    // The gap ellipse's bounding box must lie inside the image, since img.at does no bounds check.
    if (x0 < 0 || y0 < 0 || x1 >= img.width || y1 >= img.height) return false;
    const double det = e.a * e.d - e.b * e.c;
    if (!(det > 0.0)) return false;
    const double ia = e.d / det, ib = -e.b / det, ic = -e.c / det, id = e.a / det;
    IntensityMoments moments;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - e.cx, dy = y - e.cy;
            const double u = ia * dx + ib * dy, v = ic * dx + id * dy;
            if (u * u + v * v > gap_rho * gap_rho) continue;
            // Weights are brightness above black, so gap pixels add about nothing and dot pixels
            // about the full contrast.
            moments.add(dx, dy, img.at(x, y) - levels.black);
        }
    return apply_moments(moments, levels.white - levels.black, e);
}

bool apply_moments(const IntensityMoments& moments, double contrast, Ellipse& e) {
    const double m = moments.m;
    if (!(m > 0.0)) return false;
    const double ox = moments.mx / m, oy = moments.my / m;
    double cxx = moments.mxx / m - ox * ox, cxy = moments.mxy / m - ox * oy, cyy = moments.myy / m - oy * oy;
    const double d2 = cxx * cyy - cxy * cxy;
    if (!(d2 > 0.0)) return false;
    // m / contrast is the dot's effective area, and 4π·sqrt(d2) is the area implied by its
    // covariance; scaling the covariance by their ratio makes the two areas agree.
    const double area_ratio = (m / contrast) / (4.0 * kPi * std::sqrt(d2));
    if (!(area_ratio > 0.6 && area_ratio < 1.6)) return false;
    cxx *= area_ratio;
    cxy *= area_ratio;
    cyy *= area_ratio;
    // Works on a copy, so `e` stays unchanged when the fit fails.
    Ellipse next = e;
    next.cx += ox;
    next.cy += oy;
    if (!shape_from_moments(cxx, cxy, cyy, next)) return false;
    e = next;
    return true;
}

}  // namespace tarnsim::markers
