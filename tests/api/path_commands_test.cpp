/*
 * Sends a text and an expression through the path_eval command and compares the result, or the
 * error message, as a string.
 */
#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "command_call.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace velmora::api {
namespace {

struct PathEval : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);

  Reply eval(const std::string& text, const std::string& expression) {
    return callCommand(table, services.runtime, "path_eval", Json{{"text", text}, {"expression", expression}});
  }
};

TEST_F(PathEval, PicksTheLanguageByTheFirstCharacter) {
  // A leading blank before $ does not matter. Several XML nodes are joined by line breaks, a count
  // becomes its digits, and a JSON filter keeps its list even for one hit: [2].
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {R"({"a":{"b":[1,2]}})", " $.a.b", "[1,2]"},
      {R"({"a":"x"})", "$.a", "x"},
      {R"({"a":[{"n":1},{"n":2}]})", "$.a[?(@.n > 1)].n", "[2]"},
      {"<r><i>1</i><i>2</i></r>", "//i", "1\n2"},
      {"<r><i>1</i><i>2</i></r>", "count(//i)", "2"},
  };
  for (auto [text, expression, expected] : cases) {
    Reply reply = eval(text, expression);
    ASSERT_TRUE(reply.ok()) << expression << ": " << reply.error();
    EXPECT_EQ(reply.result()["result"], expected) << expression;
  }
}

TEST_F(PathEval, FailuresAreTheMessagesInTheEngineLanguage) {
  EXPECT_EQ(eval(R"({"a":1})", "$.b").error(), "No match for $.b");
  EXPECT_EQ(eval("<r/>", "$.b").error(), "Inhalt isn't JSON");
  EXPECT_EQ(eval("{}", "//a").error(), "Inhalt isn't XML");
  // The table was built before this change, so the language is looked up at each call.
  services.language = text::Language::de;
  EXPECT_EQ(eval(R"({"a":1})", "$.b").error(), "Kein Treffer für $.b");
  // An empty expression does not start with $ and therefore counts as XPath.
  EXPECT_EQ(eval("<r/>", "").error(), "Leerer XPath-Ausdruck");
}

}  // namespace
}  // namespace velmora::api
