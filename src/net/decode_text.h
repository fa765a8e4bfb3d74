#pragma once
// Response bytes to text: charset labels as browsers read them, byte order marks, and
// replacement characters instead of errors.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

// The charset parameter of a Content-Type value, without surrounding spaces and quotes;
// none when the value has characters outside visible ASCII and tab or no charset parameter.
std::optional<std::string> charsetLabel(std::string_view contentType);

// The canonical name of a WHATWG encoding label ("latin1" → "windows-1252"), none when the
// label is unknown.
std::optional<std::string_view> encodingForLabel(std::string_view label);

// Decodes `bytes` to UTF-8 text by `label` (unknown or none: UTF-8); a byte order mark
// decides instead and is dropped. Malformed input becomes U+FFFD; never fails.
std::string decodeText(std::string_view bytes, const std::optional<std::string>& label);

// True when `bytes` is valid UTF-8 and has no zero byte.
bool isPlainUtf8Text(std::string_view bytes);

}  // namespace velmora::net
