#pragma once
// The path functions scripts and step references use, on texts: XPath's first result text and
// a JSONPath value. Failures throw PathError with the user-facing message.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::execution {

class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of the first result node of `expression` on the XML `text`, or nothing.
// `label` names the text in the message when it is not XML.
std::optional<std::string> xpathFirstText(std::string_view text, std::string_view expression,
                                          std::string_view label);

// The value `path` selects in the JSON `json`, as JSON text.
std::string jsonPathValue(std::string_view json, std::string_view path);

// A value read from a step as a transfer source reads it: JSONPath (trimmed path starting
// with `$`) gives the first match's value as text, any other path is an XPath.
std::optional<std::string> selectByPath(std::string_view value, std::string_view path);

}  // namespace velmora::execution
