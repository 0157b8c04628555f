// NormalData: the module's own record describing a point map's normals
// buffer. Global, so that signatures that name it before it is registered
// read "NormalData".
#pragma once

#include "binding/library.h"

struct NormalData {
    bool valid = false;         // the point map had normals
    double* normals = nullptr;  // the library's normals, not owned
    Tarn::Size size;            // the point map's size when the record was made
};

static_assert(sizeof(NormalData) == 24 && alignof(NormalData) == 8, "NormalData layout");
