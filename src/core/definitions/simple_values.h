#pragma once
// Internal to schema compliance: the lexical checks of the built-in XML Schema types and the
// facets of a simple-type restriction.
#include "core/text/catalogue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::definitions::detail {

// The built-in check of `text` as XML Schema type `type` (local name): the message without
// the path, or nothing when the value is fine (unknown types accept everything).
std::optional<std::string> builtinError(std::string_view text, std::string_view type, text::Language language);

// Whether `type` keeps its text unchanged (no trimming) for checks.
bool keepsWhiteSpace(std::string_view type);

// One facet of a restriction as written in the schema.
struct Facet {
  std::string name;   // local name: enumeration, pattern, length, minInclusive, ...
  std::string value;  // as written
};

// Compiled facet patterns, reused within one validation.
class PatternCache {
 public:
  PatternCache();
  ~PatternCache();
  PatternCache(const PatternCache&) = delete;
  PatternCache& operator=(const PatternCache&) = delete;
  // Whether the whole value matches the XML Schema pattern; an uncompilable pattern matches.
  bool matches(const std::string& pattern, std::string_view value);

 private:
  struct Compiled;
  std::map<std::string, std::unique_ptr<Compiled>, std::less<>> compiled_;
};

// The facet errors of `text` against `facets` (in document order) for a restriction whose
// base has the local name `baseType`; each message begins with `path` and ": ".
std::vector<std::string> facetErrors(std::string_view text, std::string_view baseType, const std::vector<Facet>& facets,
                                     const std::string& path, PatternCache& patterns, text::Language language);

// The first `count` code points of a UTF-8 text.
std::string firstCodePoints(std::string_view text, std::size_t count);
std::size_t codePointCount(std::string_view text);
// XML white space (blank, tab, CR, LF) removed at both ends.
std::string_view trimXml(std::string_view text);

}  // namespace velmora::definitions::detail
