// The import's syntax check agrees with what a run of the step reports, and never runs the code.
#include "core/execution/script_syntax.h"

#include "core/execution/script_sandbox.h"

#include <gtest/gtest.h>

namespace velmora::execution {
namespace {

TEST(ScriptSyntaxCheck, FindsWhatTheRunReportsAndOnlyThat) {
  struct Case {
    std::string code;
    bool compiles;
  };
  const Case cases[] = {
      {"pm.test('ok', () => {});", true},
      {"return 1", true},  // a function body, as the step's
      {"throw new Error('ran')", true},
      {"while (true) {}", true},
      {"pm.test('x', () => {", false},
      {"let a = 1;\nlet a = 2;", false},
      {"with (pm) {}", false},  // strict, as the step's
      {"}); (function () {", false},  // cannot close the function it is compiled into
      {"const x = ;", false},
  };
  ScriptSyntaxCheck check;
  ScriptSandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::optional<std::string> error = check.error(c.code);
    EXPECT_EQ(!error, c.compiles) << error.value_or("");
    if (c.compiles) continue;
    EXPECT_TRUE(error->starts_with("SyntaxError: ")) << *error;
    ScriptRequest request;
    request.code = c.code;
    EXPECT_EQ(sandbox.runScript(request, text::Language::en).error, error) << "the run says the same";
  }
}

TEST(ScriptSyntaxCheck, HostileCodeGivesAMessageNotACrash) {
  ScriptSyntaxCheck check;
  EXPECT_TRUE(check.error(std::string(200000, '(')).has_value());
  EXPECT_TRUE(check.error(std::string(200000, '{')).has_value());
  EXPECT_TRUE(check.error("\xff\xfe not UTF-8 ((").has_value());
  EXPECT_FALSE(check.error("// a comment\n").has_value()) << "the check still works afterwards";
}

}  // namespace
}  // namespace velmora::execution
