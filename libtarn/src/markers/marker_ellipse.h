// The local picture of a marker around its centre dot: an affine ellipse
// fitted to the dot, the grey levels of dot and gap, and sub-pixel refinement.
#pragma once

#include <cmath>

#include "markers/marker_blobs.h"

namespace tarnsim::markers {

constexpr double kPi = 3.14159265358979323846;

// Centre plus the affine map that takes the unit circle onto the centre dot's
// outline.
struct Ellipse {
    double cx = 0.0, cy = 0.0;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;  // [a b; c d]
    // The point at radius rho (in dot radii) and angle phi, counter-clockwise
    // as the camera sees it (image y points down).
    void point(double rho, double phi, double& x, double& y) const {
        const double u = rho * std::cos(phi), v = -rho * std::sin(phi);
        x = cx + a * u + b * v;
        y = cy + c * u + d * v;
    }
};

// Grey levels of the print near one marker.
struct Levels {
    double white = 0.0;  // centre dot
    double black = 0.0;  // gap around it
};

// Shape from central second moments of a filled ellipse: cov = A·Aᵀ/4, with A
// the symmetric square root (orientation-preserving, so ring order survives).
bool shape_from_moments(double cxx, double cxy, double cyy, Ellipse& e);

// Intensity moments about an ellipse's centre, gathered pixel by pixel.
struct IntensityMoments {
    double m = 0.0, mx = 0.0, my = 0.0, mxx = 0.0, mxy = 0.0, myy = 0.0;
    void add(double dx, double dy, double w) {
        m += w;
        mx += w * dx;
        my += w * dy;
        mxx += w * dx * dx;
        mxy += w * dx * dy;
        myy += w * dy * dy;
    }
};

// Moves `e` to the centroid of the moments and reshapes it by their central
// second moments, scaled so that its area matches the total weight over
// `contrast` (the weight of one fully dark pixel). False, with `e`
// unchanged, when they describe no plausible filled ellipse.
bool apply_moments(const IntensityMoments& moments, double contrast, Ellipse& e);

// Mean, lowest and highest of `count` samples on the ellipse scaled by rho;
// false when any falls outside the image.
bool mean_on_ellipse(const GreyImage& img, const Ellipse& e, double rho, int count, double& mean, double& lo,
                     double& hi);

// Dot level from its middle, gap level on the ellipse scaled by gap_rho.
bool measure_levels(const GreyImage& img, const Ellipse& e, double gap_rho, Levels& levels);

// Background-subtracted intensity moments of the dot over the disc up to the
// middle of the gap: the grey-level centroid of an area-sampled dot is its
// sub-pixel centre, unaffected by a symmetric blur. The area from the total
// weight fixes the scale that blur would otherwise inflate.
bool refine(const GreyImage& img, const Levels& levels, double gap_rho, Ellipse& e);

}  // namespace tarnsim::markers
