#pragma once
// UTF-8 checks for text that comes from outside (files, sockets, processes), and the one encoder.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::base {

// The length of the well-formed sequence at `i`, or 0 when it is malformed; `maximal` is then the
// length of its maximal subpart (what one U+FFFD replaces, as browsers decode).
std::size_t utf8Sequence(std::string_view bytes, std::size_t i, std::size_t& maximal);

bool isValidUtf8(std::string_view bytes);
// The end of the run of ASCII bytes that starts at `from` (`from` itself when none).
std::size_t asciiEnd(std::string_view bytes, std::size_t from);

// The text with every malformed sequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Appends the code point's UTF-8 form; a surrogate or a value above U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t code);

}  // namespace velmora::base
