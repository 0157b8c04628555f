// Tarn::CorrespondMap.
#include "api/grid_map_members.h"

using namespace tarnsim;
using Tarn::CorrespondMap;

namespace {
// This text differs from the class name and shows up in failures as "the correspondence-map handle
// names no live map".
const char* const kKind = "correspondence-map";
}

// Each method here forwards to the shared grid-map helper with its own operation id and
// correspond_map_registry(), so only maps in that registry are looked up.
bool CorrespondMap::IsValid() {
    return grid_map_is_valid(OperationId::CorrespondMap_IsValid, correspond_map_registry(), *this);
}

Tarn::Size CorrespondMap::GetSize() {
    return grid_map_size(OperationId::CorrespondMap_GetSize, correspond_map_registry(), *this, kKind);
}

double* CorrespondMap::GetDataPtr() {
    return grid_map_data(OperationId::CorrespondMap_GetDataPtr, correspond_map_registry(), *this, kKind);
}
