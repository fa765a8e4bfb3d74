#include "core/text/nesting.h"

#include <algorithm>
#include <cstring>

namespace velmora::text {

namespace {

// Past the closing quote of a string whose text starts at `at` (`end` when it is not closed).
// Strings are most of a large text, so memchr finds the quotes; one after an odd run of
// backslashes is escaped.
const char* pastString(const char* at, const char* end) {
  for (const char* from = at;;) {
    const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
    if (!quote) return end;
    std::size_t backslashes = 0;
    for (const char* b = quote; b > at && b[-1] == '\\'; --b) ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
}

}  // namespace

std::size_t jsonNestingDepth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char c = *at++;
    if (c == '"') {
      at = pastString(at, end);
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > maxNestingDepth) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace velmora::text
