#include "core/execution/expansion_wire.h"

#include <gtest/gtest.h>

namespace velmora::execution {
namespace {

const std::string awkward[] = {"", "12:x", "3:abc", std::string("a\0b", 3), "\xff\xfe caf\xc3\xa9", "\r\n"};

TEST(ExpansionWire, EveryPartComesBackAsItWas) {
  ExpansionSnapshot full;
  full.scopes["Project"] = {{"a", "1"}, {awkward[0], awkward[1]}, {awkward[2], awkward[3]}};
  full.scopes["TestCase"] = {};
  full.system = {{"line.separator", awkward[5]}, {"bytes", awkward[4]}};
  full.env = {{"HOME", "/home/x"}};
  full.steps = ValueMap{{"Get#Response", "{\"id\":1}"}};
  full.context = ValueMap{};
  const std::vector<std::string> texts(std::begin(awkward), std::end(awkward));
  const std::vector<ExpansionResult> results{{"a", {"x", "y"}, {"boom"}}, {}, {awkward[3], {}, {awkward[4]}}};

  // One after another in one run of bytes, as a request carries texts and snapshot.
  for (const ExpansionSnapshot& snapshot : {full, ExpansionSnapshot{}}) {
    const std::string bytes = encodeTexts(texts) + encodeSnapshot(snapshot) + encodeResults(results);
    std::string_view rest = bytes;
    EXPECT_EQ(takeTexts(rest), texts);
    EXPECT_EQ(takeSnapshot(rest), snapshot);
    EXPECT_EQ(takeResults(rest), results);
    EXPECT_TRUE(rest.empty());
  }
  const std::string none = encodeTexts({});
  std::string_view rest = none;
  EXPECT_EQ(takeTexts(rest), std::vector<std::string>{});
}

TEST(ExpansionWire, AnythingButAWholePartIsRefusedAndLeftInPlace) {
  ExpansionSnapshot snapshot;
  snapshot.scopes["Project"] = {{"name", "value"}};
  const std::string bytes = encodeSnapshot(snapshot);
  const std::string cases[] = {
      "",
      bytes.substr(0, bytes.size() - 1),      // cut short
      "1:7:Project1:4:name99:value0:0:0:0:",  // a text longer than what follows
      "x:",
      "99999999999999999999999:",
      "0:0:0:2:0:",  // an optional map neither absent nor present
  };
  for (const auto& c : cases) {
    std::string_view rest = c;
    EXPECT_FALSE(takeSnapshot(rest)) << c;
    EXPECT_EQ(rest, c);
  }
  std::string_view texts = "3:2:ab";  // three texts announced, one there
  EXPECT_FALSE(takeTexts(texts));
  std::string_view results = "1:1:a0:";  // a result without its errors
  EXPECT_FALSE(takeResults(results));
}

}  // namespace
}  // namespace velmora::execution
