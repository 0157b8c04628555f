/*
 * Owns one triangle mesh's vertices and indices and builds the ray tracer's structure for it once,
 * on first request. The constructor drops degenerate triangles, takes the buffers, pads the vertex
 * array and numbers the shape from a process-wide counter. structure() builds the scene under
 * call_once and hands the tracer the vectors' storage as shared buffers, so those vectors must not
 * change afterwards; the destructor releases the scene if one was built.
 */
#include "meshes/mesh_shape.h"

#include <atomic>

#include "meshes/embree_device.h"

namespace tarnsim::meshes {
namespace {

// Atomic, so shapes made on different threads get distinct serials; the first shape gets 1.
std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

}  // namespace

MeshShape::MeshShape(TriangleMesh mesh) : serial_(next_serial()) {
    drop_degenerate_triangles(mesh);
    // Read before the move, while mesh.vertices still holds the vertices.
    vertex_count_ = mesh.vertex_count();
    vertices_ = std::move(mesh.vertices);
    // One float of padding past the last vertex; vertex_count_ excludes it, so the tracer can read
    // beyond the last vertex's three floats.
    vertices_.push_back(0.0f);
    vertices_.shrink_to_fit();
    triangles_ = std::move(mesh.triangles);
}

MeshShape::~MeshShape() {
    if (structure_) rtcReleaseScene(structure_);
}

RTCScene MeshShape::structure() const {
    std::call_once(built_, [this] {
        RTCDevice device = embree_device();
        RTCScene scene = rtcNewScene(device);
        throw_on_embree_error("making a scene");
        // Watertight: a ray through a shared edge hits one of its triangles.
        rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        // A mesh with no triangles still gets a committed scene, which is empty.
        if (!triangles_.empty()) {
            RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
            rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_HIGH);
            rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices_.data(), 0,
                                       3 * sizeof(float), vertex_count_);
            rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles_.data(), 0,
                                       3 * sizeof(std::uint32_t), triangles_.size() / 3);
            rtcCommitGeometry(geometry);
            rtcAttachGeometry(scene, geometry);
            rtcReleaseGeometry(geometry);
        }
        rtcCommitScene(scene);
        try {
            throw_on_embree_error("building a mesh's structure");
        } catch (...) {
            rtcReleaseScene(scene);
            throw;  // call_once lets the next caller try again
        }
        // Set only after a successful build, so a failed attempt leaves structure_ null.
        structure_ = scene;
    });
    return structure_;
}

}  // namespace tarnsim::meshes
