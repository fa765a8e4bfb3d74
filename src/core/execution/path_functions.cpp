/*
 * Applies XPath and JSONPath expressions to plain texts: each call parses the text afresh,
 * evaluates the expression and turns what it selected back into text. selectByPath picks between
 * the two languages by the syntax of the path itself.
 */
#include "core/execution/path_functions.h"

#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"

#include <nlohmann/json.hpp>

namespace velmora::execution {

std::optional<std::string> xpathFirstText(std::string_view text, std::string_view expression,
                                          text::Language language, std::string_view what) {
  const paths::XPathOnText found = paths::xpathOnText(text, expression, language, what);
  return paths::xpathFirstText(found.value);
}

std::string jsonPathValue(const paths::JsonPaths& jsonPaths, std::string_view json, std::string_view path,
                          text::Language language) {
  const paths::Json root = paths::parseJsonText(json, language);
  // The replace handler writes U+FFFD for invalid UTF-8, where dump would otherwise throw.
  return jsonPaths.value(root, path, language).dump(-1, ' ', false, paths::Json::error_handler_t::replace);
}

std::optional<std::string> selectByPath(const paths::JsonPaths& jsonPaths, std::string_view value,
                                        std::string_view path, text::Language language) {
  if (!paths::isJsonPath(path)) return xpathFirstText(value, path, language);
  const paths::Json root = paths::parseJsonText(value, language);
  const auto matches = jsonPaths.matches(root, path, language);
  // Only the first match counts, and front() on an empty list would be undefined.
  if (matches.empty()) return std::nullopt;
  return paths::jsonValueText(matches.front().value);
}

}  // namespace velmora::execution
