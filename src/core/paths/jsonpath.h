#pragma once
// JSONPath: parsing (with a cache of parsed paths), evaluation with filters, and writing
// values at a path. JSON values keep member order; numbers are doubles when compared or
// printed; strings count and compare in UTF-16 code units.
// Every operation throws PathError with the user-facing message.
#include "core/paths/path_error.h"
#include "core/text/catalogue.h"
#include "core/text/nesting.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::paths {

using Json = nlohmann::ordered_json;

// Bounds that keep hostile input from exhausting stack, memory or time.
inline constexpr std::size_t maxJsonDepth = text::maxNestingDepth;  // nesting levels of a parsed JSON text
inline constexpr std::size_t maxFilterDepth = 64;                   // nested filters and parentheses
inline constexpr std::size_t maxEvaluationSteps = 10'000'000;  // nodes visited and matches made by one evaluation

// One match of a path. `value` points into the evaluated document, except for results of
// "length()", which the match owns. `parent` is absent for the root and for "length()".
struct JsonMatch {
  const Json* value = nullptr;
  const Json* parent = nullptr;
  // Member name (a view into the document) or array index under which `parent` holds the value.
  std::variant<std::monostate, std::string_view, std::size_t> key;
  std::shared_ptr<const Json> computed;
};

// `parseJsonText`: the whole text as JSON; `what` names it in the "isn't JSON" message
// (default the fixed German word "Inhalt"). Deeper nesting than maxJsonDepth also fails.
Json parseJsonText(std::string_view text, text::Language language, std::string_view what = "Inhalt");

// `jsonValueText`: a string unchanged, null (or no value) "null", anything else its
// compact JSON text with numbers as JavaScript prints them.
std::string jsonValueText(const Json* value);
std::string jsonValueText(const Json& value);

// `isJsonPath`: the trimmed expression begins with "$".
bool isJsonPath(std::string_view expression);

// The evaluator instance: owns the parsed-path cache (shared between threads).
class JsonPaths {
 public:
  JsonPaths();
  ~JsonPaths();
  JsonPaths(const JsonPaths&) = delete;
  JsonPaths& operator=(const JsonPaths&) = delete;

  // `jsonPathMatches`: every match of `path` below `root`, in order.
  std::vector<JsonMatch> matches(const Json& root, std::string_view path, text::Language language) const;
  // `isSinglePath`: every segment a single key, a single index or length(); "$" counts as single.
  bool isSinglePath(std::string_view path, text::Language language) const;
  // `jsonPathValue`: a single path's first match (no match: "No match for {path}"), or the
  // array of all matched values for any other path.
  Json value(const Json& root, std::string_view path, text::Language language) const;

  // `setJsonAtPath`: writes `valueText` at the first match (or all with `all`) that has a
  // parent, keeping the text's indentation; unchanged text and count 0 without a match.
  struct Written {
    std::string json;
    std::size_t count = 0;
  };
  Written set(std::string_view text, std::string_view path, std::string_view valueText, bool all,
              text::Language language) const;

  // The parsed paths (opaque; defined in the .cpp file).
  struct Cache;

 private:
  std::unique_ptr<Cache> cache_;
};

}  // namespace velmora::paths
