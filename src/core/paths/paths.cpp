/*
 * Evaluates one expression on a body and returns its text, parsing the body as JSON only once the
 * expression has proved to be a JSONPath.
 */
#include "core/paths/paths.h"

#include <nlohmann/json.hpp>

namespace velmora::paths {

std::string evaluatePathText(const JsonPaths& jsonPaths, std::string_view body, std::string_view expression,
                             text::Language language) {
  if (isJsonPath(expression)) {
    Json root = parseJsonText(body, language);
    return jsonValueText(jsonPaths.value(root, expression, language));
  }
  return xpathResultText(xpathOnText(body, expression, language).value);
}

}  // namespace velmora::paths
