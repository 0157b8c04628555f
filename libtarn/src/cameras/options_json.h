// Capture options as JSON objects, each field under its name in the option
// table (capture_option_fields.h), enumerations by name: what settings files
// and stored options hold and what a recording says it was captured with.
#pragma once

#include <nlohmann/json.hpp>

#include "Tarn/X1.h"
#include "Tarn/X2.h"

namespace tarnsim::cameras {

// Moved into the value that holds it (a JsonValue, formats/json_file.h).
nlohmann::json options_json(const Tarn::X1::CaptureOptions& opts);
nlohmann::json options_json(const Tarn::X2::CaptureOptions& opts);

}  // namespace tarnsim::cameras
