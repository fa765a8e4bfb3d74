// Input built to exhaust stack, memory or time ends with a message instead.
#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace velmora::paths {
namespace {

using text::Language;

// Turns a failure into a text that can be compared. Only PathError is caught, so any other
// exception escapes and fails the test, and work that succeeds yields a marker that equals none of
// the expected messages.
std::string failureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const PathError& error) {
    return error.what();
  }
  return "(no failure)";
}

std::string repeat(std::string_view part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

TEST(HostileInput, DeeplyNestedJsonIsRefused) {
  std::string deep = repeat("[", 100'000) + repeat("]", 100'000);
  EXPECT_EQ(failureOf([&] { parseJsonText(deep, Language::en, "The response"); }),
            "The response is nested deeper than 256 levels");
  EXPECT_EQ(failureOf([&] { parseJsonText(deep, Language::de); }), "Inhalt ist tiefer als 256 Ebenen verschachtelt");
  // Brackets inside strings do not count.
  const std::string brackets = repeat("[", 5000);
  EXPECT_EQ(parseJsonText("[\"" + brackets + "\"]", Language::en), Json::array({brackets}));
  // The bound itself: 256 levels are read, one more is refused.
  Json deepest = parseJsonText(repeat("[", 255) + "[7]" + repeat("]", 255), Language::en);
  for (int level = 1; level < 256; ++level) deepest = deepest.at(0);
  EXPECT_EQ(deepest, Json::array({7}));
  EXPECT_EQ(failureOf([&] { parseJsonText(repeat("[", 257) + repeat("]", 257), Language::en); }),
            "Inhalt is nested deeper than 256 levels");
  // A deep value text to write becomes a plain string.
  JsonPaths paths;
  auto written = paths.set(R"({"a":1})", "$.a", deep, false, Language::en);
  EXPECT_EQ(written.count, 1u);
  EXPECT_EQ(written.json, R"({"a":")" + deep + R"("})");
}

TEST(HostileInput, DeeplyNestedFiltersAreRefused) {
  JsonPaths paths;
  Json root = parseJsonText(R"([{"a":1}])", Language::en);
  const std::string parentheses = "$[?(" + repeat("(", 50'000) + "@.a" + repeat(")", 50'000) + ")]";
  const std::string negations = "$[?(" + repeat("!", 50'000) + "@.a)]";
  std::string nestedPaths = "@.a";
  for (int i = 0; i < 200; ++i) nestedPaths = "@[?(" + nestedPaths + ")]";
  nestedPaths = "$[?(" + nestedPaths + ")]";
  for (const std::string& path : {parentheses, negations})
    EXPECT_EQ(failureOf([&] { paths.matches(root, path, Language::en); }), "Filter nested deeper than 64 levels");
  // Filters inside filters count when the data is deep enough to reach them.
  Json deep = parseJsonText(repeat("[", 250) + "{\"a\":1}" + repeat("]", 250), Language::en);
  EXPECT_EQ(failureOf([&] { paths.matches(deep, nestedPaths, Language::en); }), "Filter nested deeper than 64 levels");
  EXPECT_EQ(paths.matches(root, "$[?(((((@.a)))))]", Language::en).size(), 1u);
}

TEST(HostileInput, RunawayEvaluationStops) {
  // Eight chains 250 deep with a filter inside a filter over all descendants: cubic work.
  const std::string one = repeat(R"({"a":1,"n":)", 250) + "null" + repeat("}", 250);
  std::string chain = "[" + one;
  for (int i = 1; i < 8; ++i) chain += "," + one;
  chain += "]";
  JsonPaths paths;
  Json root = parseJsonText(chain, Language::en);
  EXPECT_EQ(failureOf([&] { paths.matches(root, "$..[?(@..[?(@..zz)])]", Language::en); }),
            "JSONPath evaluation stopped after 10000000 steps");
  EXPECT_EQ(failureOf([&] { paths.matches(root, "$..[?(@..[?(@..zz)])]", Language::de); }),
            "JSONPath-Auswertung nach 10000000 Schritten abgebrochen");
}

TEST(HostileInput, CatastrophicRegexInAFilterStops) {
  JsonPaths paths;
  // The final "b" rules out a match, and the nested repetition can split 40 letters in 2^39 ways
  // before a backtracking engine gives up.
  Json root = Json::array({Json{{"s", std::string(40, 'a') + "b"}}});
  std::string message = failureOf([&] { paths.matches(root, "$[?(@.s =~ /^(a+)+$/)]", Language::en); });
  // Only a fragment is compared, since the rest of the wording comes from the regex engine.
  EXPECT_NE(message.find("match limit"), std::string::npos) << message;
}

TEST(HostileInput, DeepXPathExpressionsFail) {
  std::string expression = repeat("(", 100'000) + "1" + repeat(")", 100'000);
  std::string message = failureOf([&] { xpathOnText("<a/>", expression, Language::en); });
  EXPECT_EQ(message.rfind("XPath “", 0), 0u) << message.substr(0, 80);
}

}  // namespace
}  // namespace velmora::paths
