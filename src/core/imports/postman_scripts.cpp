// Postman scripts as script steps: the code runs unchanged against the script sandbox's `pm`;
// the import only lists the parts of `pm` that the sandbox does not offer.
#include "core/imports/exchange_parts.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace velmora::imports {
namespace {

// What the script sandbox's `pm` offers at its top level.
const std::set<std::string, std::less<>> provided{"environment", "collectionVariables", "globals", "variables",
                                                  "response", "request", "expect", "test"};

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls `found` with the place after each `word` in `code` that starts a word (plain finds, not
// a regular expression: a large collection has thousands of scripts).
template <class Found>
void eachWordStart(std::string_view code, std::string_view word, Found&& found) {
  for (std::size_t at = code.find(word); at != std::string_view::npos; at = code.find(word, at + 1))
    if (at == 0 || !isWordCharacter(code[at - 1])) found(at + word.size());
}

// The JavaScript name starting at `at` (empty when none does).
std::string_view identifierAt(std::string_view code, std::size_t at) {
  auto starts = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  if (at >= code.size() || !starts(code[at])) return {};
  std::size_t end = at + 1;
  while (end < code.size() && (isWordCharacter(code[end]) || code[end] == '$')) ++end;
  return code.substr(at, end - at);
}

}  // namespace

std::string scriptStepText(std::string_view code) {
  std::string text(code);
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

std::vector<std::string> unsupportedParts(std::string_view code) {
  std::vector<std::string> parts;
  auto add = [&](std::string part) {
    if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
  };
  eachWordStart(code, "pm.", [&](std::size_t after) {
    const std::string_view name = identifierAt(code, after);
    if (!name.empty() && !provided.contains(name)) add("pm." + std::string(name));
  });
  // The older interface, in the order the script uses it.
  std::vector<std::pair<std::size_t, std::string>> legacy;
  eachWordStart(code, "postman.", [&](std::size_t after) {
    std::size_t end = after;
    while (end < code.size() && (std::isalpha(static_cast<unsigned char>(code[end])) || code[end] == '_')) ++end;
    if (end > after) legacy.emplace_back(after, "postman." + std::string(code.substr(after, end - after)));
  });
  eachWordStart(code, "tests", [&](std::size_t after) {
    const std::size_t next = code.find_first_not_of(" \t\r\n\f\v", after);
    if (next != std::string_view::npos && code[next] == '[') legacy.emplace_back(after, "tests[…]");
  });
  for (const char* name : {"responseBody", "responseCode"})
    eachWordStart(code, name, [&](std::size_t after) { legacy.emplace_back(after, name); });
  std::sort(legacy.begin(), legacy.end());
  for (auto& [at, part] : legacy) add(std::move(part));
  return parts;
}

}  // namespace velmora::imports
