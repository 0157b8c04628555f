// Image preparation for the marker detector: grey conversion, a local-mean
// threshold and the bright connected components that may be centre dots.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnsim::markers {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;
    int at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
    // Bilinear; false when (x, y) is not strictly inside the pixel centres.
    bool sample(double x, double y, double& value) const;
};

GreyImage to_grey(const unsigned char* pixels, int width, int height, int channels);

// A bright component with its (unweighted) first and second moments.
struct Blob {
    int area = 0;
    double cx = 0.0;
    double cy = 0.0;
    double cxx = 0.0;  // central second moments per pixel
    double cxy = 0.0;
    double cyy = 0.0;
};

// Components of pixels brighter than their neighbourhood's mean by a margin,
// with area in [min_area, max_area], not touching the image border.
std::vector<Blob> bright_blobs(const GreyImage& image, int min_area, int max_area);

}  // namespace tarnsim::markers
