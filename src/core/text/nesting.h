#pragma once
// How deep outside text may nest. One limit for every JSON and XML text the engine reads from
// outside (responses, files, arguments): the writers and walks over a parsed tree recurse, and
// libxml2 refuses deeper XML by itself (its own limit without XML_PARSE_HUGE is the same).
#include <cstddef>
#include <string_view>

namespace velmora::text {

inline constexpr std::size_t maxNestingDepth = 256;

// Deepest nesting of JSON arrays and objects outside strings; stops counting one past the limit.
std::size_t jsonNestingDepth(std::string_view text);

inline bool jsonNestingWithin(std::string_view text) { return jsonNestingDepth(text) <= maxNestingDepth; }

}  // namespace velmora::text
