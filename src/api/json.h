#pragma once
// The JSON type of the command bridge. Only the forward declaration here: the full
// nlohmann header stays in the .cpp files that build or read values.
#include <nlohmann/json_fwd.hpp>

namespace velmora::api {
// Member order matters to callers (records keep their field order), so the ordered flavour.
using Json = nlohmann::ordered_json;
}  // namespace velmora::api
