// JSONPath parser and evaluator on arbitrary input: first line the path, second line a value
// text, the rest the JSON document. Evaluates, reads the value and writes at the path.
#include "core/paths/jsonpath.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::string_view line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view first = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static paths::JsonPaths jsonPaths;  // one cache for the run, as in the program
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view path = line(rest);
  std::string_view value = line(rest);
  try {
    paths::Json root = paths::parseJsonText(rest, text::Language::en);
    for (const auto& match : jsonPaths.matches(root, path, text::Language::en)) paths::jsonValueText(match.value);
    paths::jsonValueText(jsonPaths.value(root, path, text::Language::de));
  } catch (const paths::PathError&) {
  }
  try {
    jsonPaths.set(rest, path, value, size % 2 == 0, text::Language::en);
  } catch (const paths::PathError&) {
  }
  return 0;
}
