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

// A (height, width) view, or (height, width, channels) when a pixel holds
// more than one value. The map of a camera the program destroyed shows none.
template <class Map, int channels>
BufferLayout map_buffer(Map& map, bool live) {
    constexpr int cell = channels > 1 ? channels : 0;
    if (!live) return grid_layout<double>(nullptr, 0, 0, cell);
    const Tarn::Size size = map.GetSize();
    return grid_layout(map.GetDataPtr(), size.height, size.width, cell);
}

// The members the three classes share: constructor, IsValid, GetSize and
// the view.
template <class Map, Lock lock, int channels>
py::class_<Map> bind_map(py::module_& m, const char* name) {
    py::class_<Map> type(m, name, py::buffer_protocol());
    if (lock == Lock::Released) {
        type.def(py::init<>(), unlocked_call())
            .def("IsValid", &Map::IsValid, unlocked_call())
            .def("GetSize", &Map::GetSize, unlocked_call());
    } else {
        type.def(py::init<>()).def("IsValid", &Map::IsValid).def("GetSize", &Map::GetSize);
    }
    def_library_buffer<Map>(type, {&library_object<Map>, &map_buffer<Map, channels>});
    return type;
}

}  // namespace

void register_DepthMap(py::module_& m) {
    auto type = bind_map<Tarn::DepthMap, Lock::Released, 1>(m, "DepthMap");
    // SaveDepthMap sits between GetSize and the buffer in the class, as
    // registered; the buffer getter is not a named member.
    type.def("SaveDepthMap", [](Tarn::DepthMap& map, const TextArg& filename, bool as_float) {
        return unlocked([&] { return map.SaveDepthMap(filename.c_str(), as_float); });
    });
}

void register_ConfidenceMap(py::module_& m) {
    bind_map<Tarn::ConfidenceMap, Lock::Held, 1>(m, "ConfidenceMap");
}

void register_CorrespondMap(py::module_& m) {
    bind_map<Tarn::CorrespondMap, Lock::Held, 2>(m, "CorrespondMap");
}

}  // namespace pytarn
