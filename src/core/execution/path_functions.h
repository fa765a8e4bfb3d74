#pragma once
// The path functions that scripts and step references use, on texts. Failures throw
// paths::PathError with the user-facing message.
#include "core/text/catalogue.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::paths {
class JsonPaths;
}

namespace velmora::execution {

// The text of the first result node of `expression` on the XML `text`, or nothing;
// `what` names the text in the message when it is not XML.
std::optional<std::string> xpathFirstText(std::string_view text, std::string_view expression,
                                          text::Language language, std::string_view what = "Inhalt");

// The value `path` selects in the JSON `json` (jsonPathValue), as compact JSON text.
std::string jsonPathValue(const paths::JsonPaths& jsonPaths, std::string_view json, std::string_view path,
                          text::Language language);

// A value read as a transfer source is read: a JSONPath gives its first match's value as
// text, any other path is an XPath; nothing when nothing matches.
std::optional<std::string> selectByPath(const paths::JsonPaths& jsonPaths, std::string_view value,
                                        std::string_view path, text::Language language);

}  // namespace velmora::execution
