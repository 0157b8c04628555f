// Tarn::ConfidenceMap.
#include "api/grid_map_members.h"

using namespace tarnsim;
using Tarn::ConfidenceMap;

namespace {
// Only the InvalidHandle message uses this text, through find_grid_map, giving "the confidence-map
// handle names no live map".
const char* const kKind = "confidence-map";
}

// No kind text is passed, because grid_map_is_valid only tests registry.find and reports a miss as
// false rather than as a failure.
bool ConfidenceMap::IsValid() {
    return grid_map_is_valid(OperationId::ConfidenceMap_IsValid, confidence_map_registry(), *this);
}

Tarn::Size ConfidenceMap::GetSize() {
    return grid_map_size(OperationId::ConfidenceMap_GetSize, confidence_map_registry(), *this, kKind);
}

double* ConfidenceMap::GetDataPtr() {
    return grid_map_data(OperationId::ConfidenceMap_GetDataPtr, confidence_map_registry(), *this, kKind);
}
