#pragma once
// The shared entry point: one expression in either language, chosen by its first character
// ("$" is JSONPath, anything else XPath), evaluated on a message body.
#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"

namespace velmora::paths {

// The text a path yields on a body, as the response view's path tools show it:
// `jsonValueText(jsonPathValue)` for JSONPath, `xpathResultText` for XPath.
std::string evaluatePathText(const JsonPaths& jsonPaths, std::string_view body, std::string_view expression,
                             text::Language language);

}  // namespace velmora::paths
