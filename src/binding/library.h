// The camera library's interface, as the module calls it, and pybind11.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Tarn/Tarn.h>

namespace py = pybind11;
