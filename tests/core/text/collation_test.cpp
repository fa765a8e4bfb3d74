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
  // Pairs on which the root order differs from code-unit order or from a tailored locale.
  struct Case {
    std::string_view a, b;
    int sign;
  };
  const Case cases[] = {
      {"ä", "z", -1},  // Swedish would put ä after z
      {"a", "B", -1},  // code units would put B first
      {"a", "A", -1},
      {"ch", "d", -1},  // traditional Spanish would put ch after d
      {"é", "f", -1},
  };
  const Collation root("");
  for (std::string_view tag : {"not a locale tag!", "xx-Nope-!!", "\xFF"}) {
    const Collation unknown(tag);
    for (const auto& c : cases) {
      const int r = unknown.compare(c.a, c.b);
      EXPECT_EQ((r > 0) - (r < 0), c.sign) << tag << ": " << c.a << " vs " << c.b;
      const int expected = root.compare(c.a, c.b);
      EXPECT_EQ((r > 0) - (r < 0), (expected > 0) - (expected < 0)) << tag << ": " << c.a << " vs " << c.b;
    }
  }
}

}  // namespace
}  // namespace velmora::text
