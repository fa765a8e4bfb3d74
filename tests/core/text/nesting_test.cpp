// The nesting count skips strings, with their escaped quotes and backslashes, like a JSON reader.
#include "core/text/nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::text {
namespace {

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
  const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"", 0},
      {"42", 0},
      {R"({"a": [1, {"b": []}]})", 4},
      {R"(["[[[", "{{"])", 1},
      {R"(["a\"[[", "b"])", 1},            // an escaped quote stays inside the string
      {R"(["a\\", [[]]])", 3},             // an escaped backslash ends before the quote
      {R"(["a\\\"[[", [1]])", 2},          // three backslashes: the quote is escaped again
      {R"(["\\\\", {"x": [[1]]}])", 4},
      {R"([[["unclosed [[[[)", 3},
      {"]]}[", 1},                           // closing first does not go below nothing
  };
  for (const auto& c : cases) EXPECT_EQ(jsonNestingDepth(c.text), c.depth) << c.text;
}

TEST(JsonNesting, StopsOnePastTheLimit) {
  const std::string deep(100000, '[');
  EXPECT_EQ(jsonNestingDepth(deep), maxNestingDepth + 1);
  EXPECT_FALSE(jsonNestingWithin(deep));
  const std::string atLimit = std::string(maxNestingDepth, '[') + std::string(maxNestingDepth, ']');
  EXPECT_TRUE(jsonNestingWithin(atLimit));
  const std::string longString = "[\"" + std::string(1 << 20, 'n') + "\\\"[\", [[]]]";
  EXPECT_EQ(jsonNestingDepth(longString), 3u);
}

}  // namespace
}  // namespace velmora::text
