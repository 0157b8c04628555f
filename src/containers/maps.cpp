// DepthMap, ConfidenceMap and CorrespondMap: handles of per-pixel maps of
// doubles, viewed in place. Confidence and correspondence maps keep the
// interpreter lock in all their members; depth maps release it around
// their library calls.
#include "binding/buffers.h"
#include "binding/text.h"
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {
namespace {

enum class Lock { Released, Held };

// The members the three classes share: constructor, IsValid, GetSize and a
// (height, width) view, or (height, width, channels) when a pixel holds more
// than one value.
template <class Map, Lock lock, class... Extra>
py::class_<Map> bind_map(py::module_& m, const char* name, int channels) {
    py::class_<Map> type(m, name, py::buffer_protocol());
    if (lock == Lock::Released) {
        type.def(py::init<>(), unlocked_call())
            .def("IsValid", &Map::IsValid, unlocked_call())
            .def("GetSize", &Map::GetSize, unlocked_call());
    } else {
        type.def(py::init<>()).def("IsValid", &Map::IsValid).def("GetSize", &Map::GetSize);
    }
    type.def_buffer([channels](Map& map) {
        const Tarn::Size size = map.GetSize();
        return grid_view(map.GetDataPtr(), size.height, size.width, channels > 1 ? channels : 0);
    });
    return type;
}

}  // namespace

void register_DepthMap(py::module_& m) {
    auto type = bind_map<Tarn::DepthMap, Lock::Released>(m, "DepthMap", 1);
    // SaveDepthMap sits between GetSize and the buffer in the class, as
    // registered; the buffer getter is not a named member.
    type.def("SaveDepthMap", [](Tarn::DepthMap& map, const TextArg& filename, bool as_float) {
        return unlocked([&] { return map.SaveDepthMap(filename.c_str(), as_float); });
    });
}

void register_ConfidenceMap(py::module_& m) {
    bind_map<Tarn::ConfidenceMap, Lock::Held>(m, "ConfidenceMap", 1);
}

void register_CorrespondMap(py::module_& m) {
    bind_map<Tarn::CorrespondMap, Lock::Held>(m, "CorrespondMap", 2);
}

}  // namespace pytarn
