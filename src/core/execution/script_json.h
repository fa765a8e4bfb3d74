#pragma once
// JSON forms of the script request and outcome.
#include "core/execution/script_sandbox.h"

#include <nlohmann/json_fwd.hpp>

namespace velmora::execution {

using Json = nlohmann::ordered_json;

// Throws std::invalid_argument naming the field that is not as expected.
ScriptRequest scriptRequestFromJson(const Json& json);
Json toJson(const ScriptRequest& request);

ScriptOutcome scriptOutcomeFromJson(const Json& json);
Json toJson(const ScriptOutcome& outcome);

}  // namespace velmora::execution
