// Inter-reflection on the user's objects: light the projector throws on one
// surface that reaches another, as inside a bin, between parts, or where a
// part meets the floor. What the built-in groove has by its shape, the
// objects get from their geometry, so the structured-light stages treat
// both alike (RenderOutput::indirect).
#pragma once

#include "scene/camera_model.h"
#include "scene/render.h"
#include "scene/tracer.h"

namespace tarnsim::scene {

// For every pixel that sees an object (RenderOutput::object non-zero) and
// is lit, sets `indirect` to the light reaching it from the surfaces around
// it, relative to its own projector light and expressed as the groove's
// share (1: kGrooveIndirectShare more light; at most 1).
//
// The light arriving by one bounce is gathered along a fixed set of
// cosine-weighted directions from points on a lattice of pixels and
// interpolated between lattice points on the same object, since it varies
// slowly over a surface even where the projector's own light has a shadow
// edge. The set is fixed, so a result depends on the scene alone.
//
// `projector` is in the camera's frame; `reference_distance` where the
// projector's light is 1 head-on.
void add_object_interreflection(const SceneTracer& tracer, const CameraModel& camera, const Vec3& projector,
                                double reference_distance, int threads, RenderOutput& geometry);

}  // namespace tarnsim::scene
