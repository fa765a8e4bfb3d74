#pragma once
// Rules that come from JavaScript: strings measured and compared in UTF-16 code units,
// numbers printed and read the way the script language does it. Strings are UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::text {

// Number of UTF-16 code units of a UTF-8 text (a character above U+FFFF counts 2).
// Bytes that are not valid UTF-8 count one unit each, as a decoder's replacement would.
std::size_t utf16Length(std::string_view utf8);

// Compares two UTF-8 texts by their UTF-16 code units, like JavaScript's `<` on strings:
// negative, zero or positive.
int compareUtf16(std::string_view a, std::string_view b);

// `String(number)`: the shortest decimal that reads back to the same double, exponent form
// below 1e-6 and from 1e21 on, "NaN", "Infinity", "-Infinity"; -0 prints as "0".
std::string jsNumberText(double number);

// `Number(text)`: white space around is ignored; empty → 0; decimal with optional sign,
// fraction and exponent; "0x", "0o", "0b" integers; "Infinity" with optional sign;
// anything else → NaN.
double jsNumberFromText(std::string_view text);

// JavaScript's white space and line terminators (the set `trim()` removes), on UTF-8.
std::string_view jsTrim(std::string_view text);

// `decodeURIComponent(text)`: every %XX as its byte; nothing where JavaScript throws (an escape
// that is cut short or not hexadecimal, bytes that are no UTF-8). "+" stays "+".
std::optional<std::string> decodeUriComponent(std::string_view text);

}  // namespace velmora::text
