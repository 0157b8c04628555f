// Size, ROI and ROIRange: the geometry records. Instances own their record;
// fields are read and written in place.
#include "binding/unlocked.h"
#include "module/registration.h"

namespace pytarn {

// cols and rows are second properties over width and height, so a write through either name
// changes the one field. For example, after s.width = 640, s.cols reads 640.
void register_Size(py::module_& m) {
    py::class_<Tarn::Size>(m, "Size")
        .def(py::init<>(), unlocked_call())
        .def(py::init<int, int>(), unlocked_call())
        .def_readwrite("width", &Tarn::Size::width)
        .def_readwrite("height", &Tarn::Size::height)
        .def_readwrite("cols", &Tarn::Size::width)    // same field as width
        .def_readwrite("rows", &Tarn::Size::height);  // same field as height
}

// The four-int constructor passes its arguments to Tarn::ROI in the order given. All four fields
// are plain read-write attributes.
void register_ROI(py::module_& m) {
    py::class_<Tarn::ROI>(m, "ROI")
        .def(py::init<>(), unlocked_call())
        .def(py::init<int, int, int, int>(), unlocked_call())
        .def_readwrite("x", &Tarn::ROI::x)
        .def_readwrite("y", &Tarn::ROI::y)
        .def_readwrite("width", &Tarn::ROI::width)
        .def_readwrite("height", &Tarn::ROI::height);
}

// Only the default constructor is exposed, so the steps and limits are set afterwards through the
// attributes.
void register_ROIRange(py::module_& m) {
    py::class_<Tarn::ROIRange>(m, "ROIRange")
        .def(py::init<>(), unlocked_call())
        .def_readwrite("x_step", &Tarn::ROIRange::x_step)
        .def_readwrite("y_step", &Tarn::ROIRange::y_step)
        .def_readwrite("width_step", &Tarn::ROIRange::width_step)
        .def_readwrite("height_step", &Tarn::ROIRange::height_step)
        .def_readwrite("width_min", &Tarn::ROIRange::width_min)
        .def_readwrite("height_min", &Tarn::ROIRange::height_min)
        .def_readwrite("width_max", &Tarn::ROIRange::width_max)
        .def_readwrite("height_max", &Tarn::ROIRange::height_max);
}

}  // namespace pytarn
