// Coded circle markers: which codes exist and what the print looks like.
//
// A marker is drawn in its own frame, in millimetres: x and y lie in the
// printed surface, z = x × y points into the surface, away from a camera that
// looks at the print. Seen from that camera the frame is oriented like the
// image: x to the right, y downwards. With r0 the radius of the centre dot,
//   r <= r0                       white centre dot
//   r0 < r <= r1                  black gap,  r1 = r1_to_r0_ratio · r0
//   r1 < r <= r2                  code ring,  r2 = r2_to_r0_ratio · r0
//   r2 < r, |x|, |y| <= 3.6 · r0  black square background
// The ring is divided into N equal sectors. The angle of a point is
// atan2(-y, x): zero along +x, growing towards -y, i.e. counter-clockwise as
// the camera sees it (image up is -y). Sector k covers angles
// [k, k + 1) · 2π/N and is white when bit k of the code is 1.
//
// A detector cannot tell where sector 0 is, so the code it reports
// (CodedCircleMarker::code) is the canonical code: the smallest of the N
// cyclic rotations of the ring's bits. Markers use only canonical codes whose
// N rotations all differ (no rotational symmetry), which are neither all zero
// nor all one, so a code names exactly one ring and its orientation.
#pragma once

#include <cstdint>
#include <vector>

#include "Tarn/Records.h"

namespace tarnsim::scene {

// Half the side of the black square, in units of r0.
constexpr double kMarkerBackgroundRatio = 3.6;

// Bits rotated so that bit k moves to bit (k + steps) mod n; n in 2..30.
std::uint32_t rotate_code(std::uint32_t bits, int n, int steps);
int canonical_code(int bits, int n);
bool is_valid_code(int code, int n);
// Every valid code for n bits, ascending.
std::vector<int> valid_codes(int n);

// The sector (0..n-1) a direction (x, y) in the marker's frame falls in.
int marker_sector(double x, double y, int n);

struct MarkerPattern {
    int code = 0;  // bits as printed (sector k = bit k)
    int bits = 12;
    double r0 = 0.0;
    double r1 = 0.0;
    double r2 = 0.0;
    double half_extent = 0.0;  // of the black square
};

MarkerPattern make_marker_pattern(int code, const Tarn::CodedCircleMarkerType& type, double r0);

enum class Texel : int { Outside = -1, Black = 0, White = 1 };

// What is printed at (x, y) in the marker's frame.
Texel marker_texel(const MarkerPattern& pattern, double x, double y);

// A lower bound of the distance from (x, y) to the nearest place where the
// print may change colour (or to the square's border): a disc of this radius
// around the point is one colour.
double marker_uniform_radius(const MarkerPattern& pattern, double x, double y);

}  // namespace tarnsim::scene
