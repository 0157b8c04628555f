#include <malloc.h>

#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "cameras/capture_stages.h"
#include "cameras/vignetting.h"

namespace tarnsim::cameras {
namespace {

using scene::CameraModel;
using scene::Vec3;

// Traced views of the latest scene/camera pairs, as the camera's lens passes
// the light (vignetting.h). The scene only changes
// between captures when something moves it, so a capture usually reuses the
// geometry and texture and only exposes, adds noise and filters. Keyed by
// value: a moved scene or camera simply misses.
class TraceCache {
public:
    std::shared_ptr<const scene::TracedView> get(const void* owner, const scene::Scene& scene,
                                                 const CameraModel& camera, const Vec3& projector, bool colour) {
        std::vector<double> key;
        scene::append_key(scene, key);
        key.insert(key.end(), {double(camera.width), double(camera.height), camera.fx, camera.fy, camera.cx, camera.cy,
                               projector.x, projector.y, projector.z, double(colour)});
        key.insert(key.end(), camera.distortion, camera.distortion + 5);
        for (const auto& row : camera.world_from_camera.rotation.m) key.insert(key.end(), row, row + 3);
        const Vec3& t = camera.world_from_camera.translation;
        key.insert(key.end(), {t.x, t.y, t.z});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->key.size() == key.size() &&
                    std::memcmp(it->key.data(), key.data(), key.size() * sizeof(double)) == 0) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return entries_.front().view;
                }
        }
        // Traced outside the lock: other cameras keep capturing meanwhile.
        auto view = std::make_shared<scene::TracedView>();
        scene::trace(scene, camera, projector, colour, true, kCaptureThreads, *view);
        apply_vignetting(camera, view->geometry, &view->colour);
        std::list<Entry> dropped;  // freed outside the lock
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_front({std::move(key), owner, &camera, view});
        // An owner's older views of the same camera go: a camera keeps one
        // view a camera of its rig, the cache at most kEntries in all.
        std::size_t same = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            const bool outdated = it->owner == owner && it->camera == entries_.front().camera && ++same > 1;
            auto next = std::next(it);
            if (outdated) dropped.splice(dropped.end(), entries_, it);
            it = next;
        }
        while (entries_.size() > kEntries) dropped.splice(dropped.end(), entries_, std::prev(entries_.end()));
        return view;
    }

    void forget(const void* owner) {
        std::list<Entry> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end();) {
                auto next = std::next(it);
                if (!owner || it->owner == owner) dropped.splice(dropped.end(), entries_, it);
                it = next;
            }
        }
    }

private:
    // Left, right and extra camera of one device, and one more.
    static constexpr std::size_t kEntries = 4;
    struct Entry {
        std::vector<double> key;
        const void* owner;              // the rig that traced it
        const CameraModel* camera;      // which of its cameras
        std::shared_ptr<const scene::TracedView> view;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

TraceCache& trace_cache() {
    static TraceCache& cache = *new TraceCache;  // never destroyed, like the results
    return cache;
}

}  // namespace

std::shared_ptr<const scene::TracedView> traced(const void* owner, const scene::Scene& scene, const CameraModel& camera,
                                                const Vec3& projector, bool colour) {
    return trace_cache().get(owner, scene, camera, projector, colour);
}

void forget_traced_views(const void* owner) { trace_cache().forget(owner); }

void release_capture_caches() {
    trace_cache().forget(nullptr);
    release_kept_blocks();
    // What was freed goes back to the system rather than staying in the
    // allocator's arenas.
    malloc_trim(0);
}

}  // namespace tarnsim::cameras
