// Library memory is never released under a live Python view of it.
//
// numpy views of images, point maps, normals and per-pixel maps are the
// library's own memory. The ledger counts the views exported of each library
// object (many Python objects may name one handle, so it counts per handle
// value), and a Destroy that would free or recycle memory under a live view
// is carried out when the last view of it is released instead. A camera's
// depth, confidence and correspondence maps count towards their camera, so a
// camera whose maps are viewed is destroyed when the last of those views goes.
//
// Everything here runs with the interpreter lock held: the lock is what
// guards the ledger, and the binding that begins a Destroy marks the object
// before it lets the lock go, so no thread can take a new view meanwhile.
// A camera's map getter lets the lock go while the library works, so it is
// counted too (begin_map_getter): a Destroy meanwhile waits for it as for a
// view, and the map it hands out is tied to the camera before any view of
// it can be taken.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "library.h"

namespace pytarn {

enum class LibraryKind : std::uint8_t { Image, PointMap, DepthMap, ConfidenceMap, CorrespondMap, X1, X2 };

// One library object, named by its kind and its handle value. The value is
// only compared, never taken apart.
struct LibraryObject {
    LibraryKind kind = LibraryKind::Image;
    std::uint64_t handle = 0;

    bool operator==(const LibraryObject& other) const { return kind == other.kind && handle == other.handle; }
    bool operator!=(const LibraryObject& other) const { return !(*this == other); }
};

template <class Handle>
struct HandleKind;
template <> struct HandleKind<Tarn::Image> { static constexpr LibraryKind value = LibraryKind::Image; };
template <> struct HandleKind<Tarn::PointMap> { static constexpr LibraryKind value = LibraryKind::PointMap; };
template <> struct HandleKind<Tarn::DepthMap> { static constexpr LibraryKind value = LibraryKind::DepthMap; };
template <> struct HandleKind<Tarn::ConfidenceMap> { static constexpr LibraryKind value = LibraryKind::ConfidenceMap; };
template <> struct HandleKind<Tarn::CorrespondMap> { static constexpr LibraryKind value = LibraryKind::CorrespondMap; };
template <> struct HandleKind<Tarn::X1> { static constexpr LibraryKind value = LibraryKind::X1; };
template <> struct HandleKind<Tarn::X2> { static constexpr LibraryKind value = LibraryKind::X2; };

template <class Handle>
LibraryObject library_object(const Handle& handle) {
    static_assert(sizeof(Handle) == sizeof(std::uint64_t) && std::is_trivially_copyable<Handle>::value,
                  "a handle is a value of two 32-bit words");
    LibraryObject object;
    object.kind = HandleKind<Handle>::value;
    std::memcpy(&object.handle, &handle, sizeof object.handle);
    return object;
}

class ViewLedger {
public:
    // A library Destroy, to run now or when the last view goes. It runs with
    // the interpreter lock held and releases it itself around the library.
    using Release = std::function<void()>;

    // The one ledger of the process. Never destroyed: views may be released
    // while the interpreter shuts down.
    static ViewLedger& get();

    // Counts a new view of `object` (and of its camera, for a camera's map,
    // returned in `owner`). False, counting nothing, when the program has
    // destroyed the object or its camera: such memory is not shown any more.
    bool add_view(const LibraryObject& object, LibraryObject& owner, bool& has_owner);
    // The view is gone; a Destroy waiting for it runs now.
    void remove_view(const LibraryObject& object, const LibraryObject* owner);

    // Whether the program destroyed `object` (or is destroying it), though
    // the library still holds it for a view.
    bool destroyed(const LibraryObject& object) const;

    // Runs `release` now, or stores it until the last view of `object` goes.
    // Returns whether it ran now.
    bool release_unless_viewed(const LibraryObject& object, Release release);
    // Whether any view of `object` (for a camera: of its maps, or a map
    // getter under way) is alive.
    bool viewed(const LibraryObject& object) const;
    // Stores `release` to run when the last view of `object` goes; `object`
    // reads as destroyed from now on.
    void defer(const LibraryObject& object, Release release);

    // A getter of one of the camera's own maps is about to ask the library,
    // with the interpreter lock released: a Destroy of the camera meanwhile
    // waits for end_map_getter as for a view.
    void begin_map_getter(const LibraryObject& camera);
    // The getter has `map` (an empty handle when the library gave none). It
    // is tied to the camera, so its views keep the camera from being
    // destroyed under them, and show nothing once a Destroy of the camera
    // has begun; a Destroy that waited for the getter runs now.
    void end_map_getter(const LibraryObject& map, const LibraryObject& camera);

private:
    struct Entry {
        int views = 0;           // for a camera: the views of its maps
        bool releasing = false;  // a Destroy is running or waiting
        Release pending;         // the Destroy waiting for the last view
        bool has_owner = false;  // a camera's map
        LibraryObject owner;
        std::vector<LibraryObject> maps;  // a camera's maps
        int getters = 0;         // a camera: map getters under way
        bool gone = false;       // a camera the library destroyed while a getter was under way
    };
    struct Hash {
        std::size_t operator()(const LibraryObject& object) const {
            return std::hash<std::uint64_t>()(object.handle) ^ (std::size_t(object.kind) << 1);
        }
    };

    ViewLedger() = default;
    // Nothing viewed, waited for or tied to a camera: the entry may go.
    static bool unused(const Entry& entry) {
        return entry.views == 0 && entry.getters == 0 && !entry.releasing && !entry.pending && !entry.has_owner &&
               entry.maps.empty();
    }
    // No view and no getter holds it: a Destroy may run.
    static bool idle(const Entry& entry) { return entry.views == 0 && entry.getters == 0; }
    void tie(const LibraryObject& map, const LibraryObject& camera);
    void run_release(const LibraryObject& object);
    // Entries whose last view went are swept now and then, not one by one:
    // the next view of the same object then finds its entry.
    void forget_idle_later();
    static constexpr int kIdleEntries = 256;
    int idle_ = 0;
    void forget_maps(Entry& camera);
    void drop_if_unused(const LibraryObject& object);

    std::unordered_map<LibraryObject, Entry, Hash> entries_;
};

}  // namespace pytarn
