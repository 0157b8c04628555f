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
        return record;
    });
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
    m.def("PointMapDestroy", [](PointMap map) { unlocked([&] { PointMap::Destroy(map, true); }); });
}

void register_PointMap(py::module_& m) {
    py::class_<PointMap>(m, "PointMap", py::buffer_protocol())
        .def(py::init<>(), unlocked_call())
        .def_static("CreateFromFile",
                    [](const TextArg& filename, Tarn::Size size, Unit::Enum unit) {
                        return unlocked([&] { return PointMap::CreateFromFile(filename.c_str(), size, unit); });
                    })
        .def_static("Destroy", [](PointMap map) { unlocked([&] { PointMap::Destroy(map, true); }); })
        .def("IsValid", &PointMap::IsValid, unlocked_call())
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
            py::arg("filename"), py::arg("image"), py::arg("unit") = Unit::Millimeter, py::arg("isBinary") = true)
        .def_buffer([](PointMap& map) {
            const Tarn::Size size = map.GetSize();
            return grid_view(map.GetPointDataPtr(), size.height, size.width, kXYZ);
        });
}

void register_NormalData(py::module_& m) {
    py::class_<NormalData>(m, "NormalData", py::buffer_protocol())
        .def(py::init<>(), unlocked_call())
        .def("IsValid", [](const NormalData& record) { return unlocked([&] { return record.valid; }); })
        .def("GetSize", [](const NormalData& record) { return unlocked([&] { return record.size; }); })
        // A point map without normals has no memory to show.
        .def_buffer([](NormalData& record) {
            if (!record.valid || !record.normals) return empty_buffer();
            return grid_view(record.normals, record.size.height, record.size.width, kXYZ);
        });
}

}  // namespace pytarn
