// Reading a marker's code ring and placing its centre from the ring's edges.
#pragma once

#include "Tarn/Records.h"
#include "markers/marker_ellipse.h"

namespace tarnsim::markers {

constexpr int kSamplesPerSector = 16;

// Reads the ring: N sectors of unknown phase. The phase is the one whose
// sector middles lie furthest from the mid-grey; every sector must then be
// clearly black or white. `shift` is that phase, in samples.
bool read_ring(const GreyImage& img, const Ellipse& e, const Levels& levels, double rho, int n, int& bits,
               int& shift);

// The dot's centroid is the centre of its image ellipse, which perspective
// moves off the image of the marker's centre by an amount growing with the
// square of the circle's radius. The concentric edges of the gap (inner ring
// edge) and of the ring's outer edge, seen where sectors are white, give two
// more ellipse centres; extrapolating to radius zero removes the shift.
void correct_perspective(const GreyImage& img, Ellipse& e, double mid, const Tarn::CodedCircleMarkerType& type,
                         int bits, int shift);

}  // namespace tarnsim::markers
