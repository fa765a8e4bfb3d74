#pragma once
// JSON forms of the expansion records, as the bridge and the worker exchange them.
#include "core/execution/expansion.h"

#include <nlohmann/json_fwd.hpp>

namespace velmora::execution {

using Json = nlohmann::ordered_json;

// Reads a snapshot; throws std::invalid_argument naming the field that is not as expected.
ExpansionSnapshot snapshotFromJson(const Json& json);
Json toJson(const ExpansionSnapshot& snapshot);

ExpansionResult resultFromJson(const Json& json);
Json toJson(const ExpansionResult& result);

Json toJson(const PlaceholderOccurrence& occurrence);

}  // namespace velmora::execution
