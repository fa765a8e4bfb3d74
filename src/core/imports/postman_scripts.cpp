// Postman scripts as script steps: the code runs unchanged against the script sandbox's `pm`;
// the import only lists the parts of `pm` that the sandbox does not offer.
#include "core/imports/exchange_parts.h"

#include <algorithm>
#include <regex>
#include <set>

namespace velmora::imports {
namespace {

// What the script sandbox's `pm` offers at its top level.
const std::set<std::string, std::less<>> provided{"environment", "collectionVariables", "globals", "variables",
                                                  "response", "request", "expect", "test"};

}  // namespace

std::string scriptStepText(std::string_view code) {
  std::string text(code);
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

std::vector<std::string> unsupportedParts(std::string_view code) {
  std::vector<std::string> parts;
  const std::string text(code);
  static const std::regex use(R"(\bpm\.([A-Za-z_$][\w$]*)(?:\.([A-Za-z_$][\w$]*))?)");
  static const std::regex legacy(R"(\b(postman\.[A-Za-z_]+|tests\s*\[|responseBody|responseCode))");
  auto add = [&](std::string part) {
    if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
  };
  for (std::sregex_iterator it(text.begin(), text.end(), use), end; it != end; ++it)
    if (!provided.contains((*it)[1].str())) add("pm." + (*it)[1].str());
  for (std::sregex_iterator it(text.begin(), text.end(), legacy), end; it != end; ++it) {
    std::string part = (*it)[1].str();
    if (part.starts_with("tests")) part = "tests[…]";
    add(part);
  }
  return parts;
}

}  // namespace velmora::imports
