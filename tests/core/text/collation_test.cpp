#include "core/text/collation.h"

#include <gtest/gtest.h>

namespace velmora::text {
namespace {

TEST(Collation, OrdersLikeLocaleCompare) {
  struct Case {
    std::string_view locale, a, b;
    int sign;
  };
  const Case cases[] = {
      {"en", "a", "B", -1},   // case does not dominate, unlike code-unit order
      {"en", "a", "A", -1},   // lower case first at equal letters
      {"de", "ä", "b", -1},   // umlaut sorts with its base letter
      {"de", "Äpfel", "Apfel", 1},
      {"en", "item2", "item10", 1},  // no numeric collation by default
      {"sv", "ä", "z", 1},    // Swedish puts ä after z
      {"", "x", "x", 0},
  };
  for (const auto& c : cases) {
    int r = localeCompare(c.a, c.b, c.locale);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.locale << ": " << c.a << " vs " << c.b;
  }
}

TEST(Collation, UnknownLocaleFallsBackToRoot) {
  Collation collation("not a locale tag!");
  EXPECT_LT(collation.compare("a", "b"), 0);
}

}  // namespace
}  // namespace velmora::text
