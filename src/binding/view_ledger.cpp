#include "binding/view_ledger.h"

#include "binding/buffers.h"

#include <algorithm>
#include <utility>

namespace pytarn {

ViewLedger& ViewLedger::get() {
    static ViewLedger* ledger = new ViewLedger();
    return *ledger;
}

bool ViewLedger::add_view(const LibraryObject& object, LibraryObject& owner, bool& has_owner) {
    // One lookup on the common path: a view of an object nobody destroyed.
    Entry& entry = entries_[object];
    has_owner = entry.has_owner;
    if (has_owner) {
        auto camera = entries_.find(entry.owner);
        if (camera != entries_.end() && camera->second.releasing) return false;
    }
    if (entry.releasing) return false;
    ++entry.views;
    if (has_owner) {
        owner = entry.owner;
        ++entries_[owner].views;
    }
    return true;
}

void ViewLedger::remove_view(const LibraryObject& object, const LibraryObject* owner) {
    auto found = entries_.find(object);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    if (entry.views > 0) --entry.views;
    if (idle(entry) && entry.pending)
        run_release(object);
    else if (entry.views == 0)
        forget_idle_later();  // an object viewed now is often viewed again soon
    if (!owner) return;
    found = entries_.find(*owner);
    if (found != entries_.end() && found->second.views > 0 && --found->second.views == 0 && idle(found->second) &&
        found->second.pending)
        run_release(*owner);
    else
        drop_if_unused(*owner);
}

bool ViewLedger::destroyed(const LibraryObject& object) const {
    auto found = entries_.find(object);
    if (found == entries_.end()) return false;
    if (found->second.releasing) return true;
    if (!found->second.has_owner) return false;
    auto owner = entries_.find(found->second.owner);
    return owner != entries_.end() && owner->second.releasing;
}

bool ViewLedger::viewed(const LibraryObject& object) const {
    auto found = entries_.find(object);
    return found != entries_.end() && !idle(found->second);
}

void ViewLedger::defer(const LibraryObject& object, Release release) {
    Entry& entry = entries_[object];
    entry.releasing = true;
    entry.pending = std::move(release);
}

bool ViewLedger::release_unless_viewed(const LibraryObject& object, Release release) {
    // A second Destroy of an object already on its way out has nothing to do.
    auto found = entries_.find(object);
    if (found != entries_.end() && found->second.releasing) return false;
    if (viewed(object)) {
        defer(object, std::move(release));
        return false;
    }
    entries_[object].pending = std::move(release);
    run_release(object);
    return true;
}

void ViewLedger::run_release(const LibraryObject& object) {
    Release release;
    {
        Entry& entry = entries_[object];
        entry.releasing = true;  // no new view while the library works
        release = std::move(entry.pending);
        entry.pending = nullptr;
    }
    // The release may let the interpreter lock go: other threads may change
    // the table meanwhile, so no reference into it is held across the call.
    if (release) release();
    auto found = entries_.find(object);
    if (found == entries_.end()) return;
    found->second.releasing = false;
    // A map getter that began meanwhile ends later, with a map that died
    // with the camera: it ties nothing to it then.
    found->second.gone = found->second.getters > 0;
    forget_maps(found->second);
    drop_if_unused(object);
}

void ViewLedger::forget_maps(Entry& camera) {
    std::vector<LibraryObject> maps;
    maps.swap(camera.maps);
    for (const LibraryObject& map : maps) {
        auto found = entries_.find(map);
        if (found == entries_.end()) continue;
        found->second.has_owner = false;
        drop_if_unused(map);
    }
}

void ViewLedger::begin_map_getter(const LibraryObject& camera) { ++entries_[camera].getters; }

void ViewLedger::end_map_getter(const LibraryObject& map, const LibraryObject& camera) {
    Entry& entry = entries_[camera];  // references stay valid while other entries come and go
    if (entry.getters > 0) --entry.getters;
    // Tied also while a Destroy of the camera runs or waits: the map's views
    // then see the camera going and show nothing.
    if (map.handle != 0 && !entry.gone) tie(map, camera);
    if (idle(entry) && entry.pending)
        run_release(camera);
    else
        drop_if_unused(camera);
}

void ViewLedger::tie(const LibraryObject& map, const LibraryObject& camera) {
    auto known = entries_.find(map);
    if (known != entries_.end() && known->second.has_owner) return;  // adopted already
    Entry& owner = entries_[camera];
    // A library that hands out a new map each capture would leave the old
    // ones here: forget those of the same kind that no view shows.
    std::vector<LibraryObject> kept;
    for (const LibraryObject& old : owner.maps) {
        auto found = entries_.find(old);
        if (old.kind == map.kind && (found == entries_.end() || found->second.views == 0)) {
            if (found != entries_.end()) found->second.has_owner = false;
            drop_if_unused(old);
        } else {
            kept.push_back(old);
        }
    }
    // (Erasing other entries leaves references to this one valid.)
    owner.maps = std::move(kept);
    owner.maps.push_back(map);
    Entry& adopted = entries_[map];
    adopted.has_owner = true;
    adopted.owner = camera;
    owner.views += adopted.views;
}

void ViewLedger::forget_idle_later() {
    if (++idle_ < kIdleEntries) return;
    idle_ = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (unused(it->second))
            it = entries_.erase(it);
        else
            ++it;
    }
}

void ViewLedger::drop_if_unused(const LibraryObject& object) {
    auto found = entries_.find(object);
    if (found == entries_.end()) return;
    if (unused(found->second)) entries_.erase(found);
}

namespace detail {
namespace {

constexpr std::size_t kSpareViews = 64;
std::vector<ExportedView*>& spare_views() {
    static auto* spares = new std::vector<ExportedView*>();
    return *spares;
}

}  // namespace

ExportedViewPtr take_exported_view() {
    std::vector<ExportedView*>& spares = spare_views();
    if (spares.empty()) return ExportedViewPtr(new ExportedView());
    ExportedView* view = spares.back();
    spares.pop_back();
    *view = ExportedView();
    return ExportedViewPtr(view);
}

void ReturnExportedView::operator()(ExportedView* view) const {
    std::vector<ExportedView*>& spares = spare_views();
    if (spares.size() < kSpareViews)
        spares.push_back(view);
    else
        delete view;
}

}  // namespace detail
}  // namespace pytarn
