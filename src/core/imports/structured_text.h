#pragma once
// JSON or YAML text as one JSON value with member order kept (internal to the imports; keeps
// nlohmann json out of the public headers).
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace velmora::imports {

using Json = nlohmann::ordered_json;

// Aliases a YAML document may use; more refuse it (expansion bombs).
inline constexpr int maxYamlAliases = 100;

// The value of a JSON text, else of a YAML text (at most maxYamlAliases aliases, bounded
// nesting and size); nothing when it is neither.
std::optional<Json> parseStructured(std::string_view text);

// Why a text was refused for a bound rather than for its form.
enum class StructuredRefusal {
  tooDeep,  // nested deeper than text::maxNestingDepth
  aliases,  // more than maxYamlAliases aliases, or aliases that copy too many values
};

struct StructuredText {
  std::optional<Json> value;
  std::optional<StructuredRefusal> refused;
};

// parseStructured with the reason a bound refused the text.
StructuredText readStructured(std::string_view text);

}  // namespace velmora::imports
