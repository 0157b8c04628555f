// NormalData: the module's own record describing a point map's normals
// buffer. Global, so that signatures that name it before it is registered
// read "NormalData".
#pragma once

#include "binding/library.h"

struct NormalData {
    bool valid = false;         // the point map had normals
    double* normals = nullptr;  // the library's normals when the record was made, not owned
    Tarn::Size size;            // the point map's size when the record was made
    // The point map itself: a view asks the library for its normals anew, so
    // a record that outlives its map exports nothing rather than the old address.
    Tarn::PointMap map;
};

static_assert(sizeof(NormalData) == 32 && alignof(NormalData) == 8, "NormalData layout");
