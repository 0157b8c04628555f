// Many placed copies of meshes, traced together: the top level of a
// two-level structure whose lower level is each MeshShape's own. Placing
// objects anew builds only this level; the meshes' structures stay.
//
// Queries are in the frame the placements map into (the cell's), in
// double precision: the tracer finds the triangle in single precision and
// the hit is then solved again in double on that triangle's plane, so a
// point lies on its surface to about 1e-12 mm.
#pragma once

#include <memory>
#include <vector>

#include <embree3/rtcore.h>

#include "meshes/mesh_shape.h"

namespace tarnsim::meshes {

struct Placement {
    std::shared_ptr<const MeshShape> shape;
    // Row-major 3 x 4 affine transform, frame from the mesh's coordinates:
    // a rotation times a positive scale, then a translation.
    double frame_from_mesh[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

struct MeshHit {
    double t = 0.0;                        // along the query's direction, in units of it
    double normal[3] = {0.0, 0.0, 0.0};    // unit, the triangle's, either side
    int placement = -1;                    // index into the placements
};

class MeshInstances {
public:
    // Builds what the shapes lack and the top level. Throws as
    // throw_on_embree_error().
    explicit MeshInstances(std::vector<Placement> placements);
    ~MeshInstances();
    MeshInstances(const MeshInstances&) = delete;
    MeshInstances& operator=(const MeshInstances&) = delete;

    const std::vector<Placement>& placements() const { return placements_; }

    // The nearest surface at origin + t·direction with t_min < t < t_max.
    bool nearest(const double origin[3], const double direction[3], double t_min, double t_max, MeshHit& hit) const;
    // The same for up to kPacket rays from one origin at once (a row of
    // pixels): faster than one by one for rays that run together. A ray
    // without a hit gets placement -1.
    static constexpr int kPacket = 16;
    void nearest_packet(const double origin[3], const double (*directions)[3], int count, double t_min, double t_max,
                        MeshHit* hits) const;
    // Whether a surface lies between `from` and `to`, leaving out a
    // margin at `from` that keeps its own surface from blocking it.
    bool blocked(const double from[3], const double to[3]) const;

private:
    // The hit on triangle `primitive` of placement `index`, solved in double.
    void solve(unsigned index, unsigned primitive, const double origin[3], const double direction[3], double t_min,
               double t_max, float tracer_t, MeshHit& hit) const;

    std::vector<Placement> placements_;
    RTCScene scene_ = nullptr;
};

}  // namespace tarnsim::meshes
