// Point maps: the module functions around them, the PointMap class with its
// view of the library's points, and NormalData, the view of its normals.
#include "binding/buffers.h"
#include "binding/text.h"
#include "binding/unlocked.h"
#include "containers/normal_data.h"
#include "module/registration.h"

namespace pytarn {
namespace {

using Tarn::PointMap;
using Tarn::PointMapType;
using Unit = Tarn::PointMapUnit;

constexpr int kXYZ = 3;

NormalData normal_data(const PointMap& map) {
    return unlocked([&] {
        PointMap handle = map;
        NormalData record;
        record.valid = handle.GetNormalDataPtr() != nullptr;
        record.size = handle.GetSize();
        record.normals = handle.GetNormalDataPtr();
        record.map = handle;
        return record;
    });
}

// The points in place. A map the program destroyed shows none.
BufferLayout points_buffer(PointMap& map, bool live) {
    if (!live) return grid_layout<double>(nullptr, 0, 0, kXYZ);
    const Tarn::Size size = map.GetSize();
    return grid_layout(map.GetPointDataPtr(), size.height, size.width, kXYZ);
}

// The normals of the record's point map as the library holds them now: none
// (shape (0, 0, 3), like an empty map) for a map without normals, one that
// is gone, or one the program destroyed.
BufferLayout normals_buffer(NormalData& record, bool live) {
    PointMap map = record.map;
    double* normals = live && record.valid ? map.GetNormalDataPtr() : nullptr;
    if (!normals) return grid_layout<double>(nullptr, 0, 0, kXYZ);
    const Tarn::Size size = map.GetSize();
    return grid_layout(normals, size.height, size.width, kXYZ);
}

LibraryObject normals_owner(const NormalData& record) { return library_object(record.map); }

// Destroyed when no view shows its points or normals any more.
void destroy(const PointMap& map) {
    destroy_unless_viewed(map, [](PointMap handle) { PointMap::Destroy(handle, true); });
}

bool save(PointMap& map, const TextArg& filename, const Tarn::Image& image, Unit::Enum unit, bool binary) {
    return unlocked([&] { return map.Save(filename.c_str(), unit, binary, image); });
}

}  // namespace

void register_PointMapTypeToString(py::module_& m) {
    m.def("PointMapTypeToString", [](PointMapType::Enum type) {
        return unlocked([type] { return copy_text(PointMapType::ToString(type)); });
    });
}

void register_PointMapCreate(py::module_& m) {
    m.def("PointMapCreate", [](PointMapType::Enum type, Tarn::Size size) {
        return unlocked([&] { return PointMap::Create(type, size, nullptr, true); });
    });
}

void register_PointMapDestroy(py::module_& m) {
    m.def("PointMapDestroy", [](const PointMap& map) { destroy(map); });
}

void register_PointMap(py::module_& m) {
    py::class_<PointMap> type(m, "PointMap", py::buffer_protocol());
    type.def(py::init<>(), unlocked_call())
        .def_static("CreateFromFile",
                    [](const TextArg& filename, Tarn::Size size, Unit::Enum unit) {
                        return unlocked([&] { return PointMap::CreateFromFile(filename.c_str(), size, unit); });
                    })
        .def_static("Destroy", [](const PointMap& map) { destroy(map); })
        .def("IsValid", &valid_unless_destroyed<PointMap>)
        .def("GetSize", &PointMap::GetSize, unlocked_call())
        .def("Clone", &PointMap::Clone, unlocked_call())
        .def("GetNormalDataPtr", &normal_data)
        .def(
            "Save",
            [](PointMap& map, const TextArg& filename, Unit::Enum unit, bool binary) {
                return save(map, filename, Tarn::Image(), unit, binary);
            },
            py::arg("filename"), py::arg("unit") = Unit::Millimeter, py::arg("isBinary") = true)
        .def(
            "SaveWithImage",
            [](PointMap& map, const TextArg& filename, const Tarn::Image& image, Unit::Enum unit, bool binary) {
                return save(map, filename, image, unit, binary);
            },
            py::arg("filename"), py::arg("image"), py::arg("unit") = Unit::Millimeter, py::arg("isBinary") = true);
    def_library_buffer<PointMap>(type, {&library_object<PointMap>, &points_buffer});
}

void register_NormalData(py::module_& m) {
    py::class_<NormalData> type(m, "NormalData", py::buffer_protocol());
    type.def(py::init<>(), unlocked_call())
        .def("IsValid", [](const NormalData& record) { return unlocked([&] { return record.valid; }); })
        .def("GetSize", [](const NormalData& record) { return unlocked([&] { return record.size; }); });
    // Views of the normals count as views of the point map.
    def_library_buffer<NormalData>(type, {&normals_owner, &normals_buffer});
}

}  // namespace pytarn
