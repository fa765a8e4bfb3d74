#include "core/execution/path_functions.h"

#include <string>

namespace velmora::execution {
namespace {

// Until the path module offers its evaluators, path functions report that they are missing.
[[noreturn]] void unavailable(std::string_view what) {
  throw PathError(std::string(what) + " is not available in this build");
}

bool isJsonPath(std::string_view path) {
  const auto first = path.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && path[first] == '$';
}

}  // namespace

std::optional<std::string> xpathFirstText(std::string_view, std::string_view, std::string_view) {
  unavailable("XPath");
}

std::string jsonPathValue(std::string_view, std::string_view) { unavailable("JSONPath"); }

std::optional<std::string> selectByPath(std::string_view value, std::string_view path) {
  if (isJsonPath(path)) unavailable("JSONPath");
  return xpathFirstText(value, path, "Inhalt");
}

}  // namespace velmora::execution
