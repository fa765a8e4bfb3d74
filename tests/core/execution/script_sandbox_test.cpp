/*
 * Runs scripts through runScript and checks what comes back: the returned value as text, the
 * error, log lines, property changes and context values. The fixture holds a base request with two
 * scopes, a context and four steps; most runs copy it and set only the code. Runs within a test
 * share a sandbox, so a check can show that one script leaves nothing to the next. Later tests
 * push a sandbox to its time or memory limit and then run a plain script on the same object.
 */
#include "core/execution/script_sandbox.h"

#include <gtest/gtest.h>

namespace velmora::execution {
namespace {

class ScriptSandboxTest : public ::testing::Test {
 protected:
  // Works on a copy of the base request, so the code of one case can't leak into the next; only
  // the sandbox is shared between calls.
  ScriptOutcome run(const std::string& code, text::Language language = text::Language::en) {
    ScriptRequest request = base;
    request.code = code;
    return sandbox.runScript(request, language);
  }
  void SetUp() override {
    base.snapshot.scopes["Project"] = {{"host", "example.org"}};
    base.snapshot.scopes["TestCase"] = {{"x", "1"}};
    base.snapshot.context = ValueMap{{"fromDispatch", "d"}};
    // The third value is the text that xpath, json and jsonPath read, the fourth is the status and
    // the last holds named properties.
    base.steps["Login"] = StepView{"<req/>", "<req/>", "<r xmlns:ns='urn:x'><ns:id>7</ns:id></r>", 200, 12, {}};
    base.steps["Json"] = StepView{{}, {}, "{\"id\": 5, \"items\": [1, 2]}", 200, 3, {}};
    base.steps["Empty"] = StepView{};
    base.steps["Props"] = StepView{{}, {}, {}, {}, {}, ValueMap{{"result", "r1"}}};
  }
  ScriptRequest base;
  ScriptSandbox sandbox;
};

TEST_F(ScriptSandboxTest, ResultsAndErrors) {
  struct Case {
    std::string code;
    std::optional<std::string> result;
    std::optional<std::string> error;
  };
  // A string comes back as it is and an object as JSON; an object that contains itself has no JSON
  // form and ends as [object Object]. Null, undefined and a missing return leave the result absent
  // rather than the text "null". Numbers stay numbers inside the script: id 5 plus status 200
  // gives 205, and 1 plus 3 from json and jsonPath gives 4, where texts would give 13.
  const Case cases[] = {
      {"return 42", "42", {}},
      {"return {a: [1, 'b']}", "{\"a\":[1,\"b\"]}", {}},
      {"return null", {}, {}},
      {"log.info('no return')", {}, {}},
      {"return 'text'", "text", {}},
      {"const o = {}; o.self = o; return o", "[object Object]", {}},
      {"return project.name + testSuite.name + testCase.name", "ProjectTestSuiteTestCase", {}},
      {"return testSuite.project === project && testCase.testSuite === testSuite", "true", {}},
      {"assert(1 === 2)", {}, "Assertion failed"},
      {"assert(false, 'nope')", {}, "nope"},
      {"testRunner.fail()", {}, "Test aborted"},
      {"testRunner.fail('stop here')", {}, "stop here"},
      {"throw new Error('boom')", {}, "Error: boom"},
      {"x.y", {}, "ReferenceError: Can't find variable: x"},
      {"throw 'plain'", {}, "plain"},
      {"throw {code: 1}", {}, "[object Object]"},
      {"fetch('http://127.0.0.1/')", {}, "TypeError: fetch is not a function. (In 'fetch('http://127.0.0.1/')', 'fetch' is undefined)"},
      {"return this", {}, {}},
      {"return [typeof fetch, typeof XMLHttpRequest, typeof require, typeof process, typeof importScripts, "
       "typeof WebSocket, typeof Worker, typeof readFile, typeof load, typeof print].join()",
       "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined", {}},
      {"return steps['Login'].xpath('declare namespace ns=\"urn:x\"; //ns:id')", "7", {}},
      {"return steps['Empty'].xpath('//id')", {}, {}},
      {"return steps['Json'].json().id + steps['Json'].status", "205", {}},
      {"return steps['Json'].jsonPath('$.items')", "[1,2]", {}},
      {"return steps['Props'].getPropertyValue('result')", "r1", {}},
      {"return request === undefined", "true", {}},
      {"return json('[1]')[0] + jsonPath('{\"a\": 3}', '$.a')", "4", {}},
      {"return xpath('<a>t</a>', '/a')", "t", {}},
  };
  for (const auto& c : cases) {
    auto outcome = run(c.code);
    EXPECT_EQ(outcome.result, c.result) << c.code;
    EXPECT_EQ(outcome.error, c.error) << c.code;
  }
  // Only the beginning is compared, because the engine's wording follows the error's name. The two
  // assignments below must throw instead of being ignored silently.
  EXPECT_TRUE(run("steps['Empty'].json()").error.value_or("").starts_with("SyntaxError"));
  EXPECT_TRUE(run("fetch = 1").error.value_or("").starts_with("TypeError"));
  EXPECT_TRUE(run("steps['Login'].response = 'x'").error.value_or("").starts_with("TypeError"));
}

TEST_F(ScriptSandboxTest, LogsChangesAndContext) {
  // The script throws only after its other calls, so the checks below show that logs, changes and
  // context arrive together with the error.
  auto outcome = run(
      "log.info('a', {b: 1}, 2); log.debug(true); log.warn(null); log.error(undefined);"
      "testCase.setPropertyValue('x', 5); project.setPropertyValue('p', null); testCase.setPropertyValue('x', 'y');"
      "context.n = 7; context.u = undefined;"
      "log.info(context.expand('${x}|${#TestCase#x}|${#Project#p}|${fromDispatch}|${#Project#host}|${=1+1}'));"
      "log.info(JSON.stringify(testCase.properties), testCase.getPropertyValue('missing'));"
      "throw new Error('late')");
  ASSERT_EQ(outcome.logs.size(), 6u);
  EXPECT_EQ(outcome.logs[0], (LogLine{"info", "a {\"b\":1} 2"}));
  // Debug output has no level of its own in the outcome and arrives as info.
  EXPECT_EQ(outcome.logs[1], (LogLine{"info", "true"}));
  EXPECT_EQ(outcome.logs[2], (LogLine{"warn", "null"}));
  EXPECT_EQ(outcome.logs[3], (LogLine{"error", "undefined"}));
  // Read from left to right: x already has its changed value y, with and without its scope; p is
  // empty because null was stored as empty text; d comes from the request's context, host from the
  // snapshot, and 1+1 is evaluated.
  EXPECT_EQ(outcome.logs[4], (LogLine{"info", "y|y||d|example.org|2"}));
  EXPECT_EQ(outcome.logs[5], (LogLine{"info", "{\"x\":\"y\"} null"}));
  // Changes are listed in call order and not merged, so x appears twice, first with 5 and then
  // with y.
  const std::vector<PropertyChange> changes{{"TestCase", "x", "5"}, {"Project", "p", ""}, {"TestCase", "x", "y"}};
  EXPECT_EQ(outcome.changes, changes);
  // Only what the script itself set is listed, so fromDispatch is missing; undefined is kept as an
  // entry with empty text.
  const std::vector<std::pair<std::string, std::string>> context{{"n", "7"}, {"u", ""}};
  EXPECT_EQ(outcome.context, context);
  EXPECT_EQ(outcome.error, "Error: late");
}

TEST_F(ScriptSandboxTest, ContextRulesAndLanguage) {
  EXPECT_EQ(run("context.x = 7; return context.x").result, "7");
  // The test case also has an x, with the value 1, so 7 shows that the context is asked first for
  // a name without a scope.
  EXPECT_EQ(run("context.x = 7; return context.expand('${x}')").result, "7");
  EXPECT_TRUE(run("context.expand = 1").error.value_or("").starts_with("TypeError"));
  EXPECT_EQ(run("return context.x === undefined").result, "true");  // nothing survives a run
  // The language belongs to the call: the same sandbox answered in English just before.
  EXPECT_EQ(run("assert(false)", text::Language::de).error, "Assertion fehlgeschlagen");
  EXPECT_EQ(run("testRunner.fail()", text::Language::de).error, "Test abgebrochen");
}

TEST_F(ScriptSandboxTest, MockRequestAndGroovy) {
  ScriptRequest request;
  request.kind = "mock";
  request.request = MockRequestView{"POST", "/orders", {{"q", "1"}}, {{"content-type", "application/json"}}, "{\"id\": 9}"};
  request.code = "context.id = request.json().id; return request.method + request.path + request.query.q + request.jsonPath('$.id')";
  auto outcome = sandbox.runScript(request, text::Language::en);
  // The final 19 is two values side by side, q with 1 and id with 9.
  EXPECT_EQ(outcome.result, "POST/orders19");
  EXPECT_EQ(outcome.context, (std::vector<std::pair<std::string, std::string>>{{"id", "9"}}));
  // Nothing but the language changes, so the same code is now reported as skipped and gives no
  // result.
  request.language = "groovy";
  auto skipped = sandbox.runScript(request, text::Language::en);
  EXPECT_EQ(skipped.skipped, "Groovy isn't run; switch the script to JavaScript");
  EXPECT_FALSE(skipped.result);
}

TEST_F(ScriptSandboxTest, HostileScriptsEndAsErrorsAndTheNextScriptRuns) {
  // Time enough for the memory bound to strike first; endless loops get a sandbox of their own.
  ScriptSandbox bounded(std::chrono::milliseconds(20000), 200);
  ScriptSandbox quick(std::chrono::milliseconds(1000), 256);
  auto runIn = [&](ScriptSandbox& sandbox, const std::string& code) {
    ScriptRequest request = base;
    request.code = code;
    return sandbox.runScript(request, text::Language::en);
  };
  struct Case {
    // A reference, so rows share the two sandboxes and each script also runs after those of
    // earlier rows.
    ScriptSandbox& sandbox;
    std::string code;
    std::string errorStart;  // the error begins with this ...
    bool whole;              // ... and is exactly it
  };
  const Case cases[] = {
      {quick, "while (true) {}", "Script aborted after 1 s (endless loop?)", true},
      {bounded, "log.info('lost'); new Array(2**31).fill(0)", "Script aborted: it used too much memory", true},
      {bounded, "const a = []; for (;;) a.push(new Array(1e6).fill(1.5))", "Script aborted: it used too much memory", true},
      {quick, "function f() { return f() + 1 } f()", "RangeError: Maximum call stack size exceeded.", true},
      {quick, "'x'.repeat(2**31)", "RangeError: ", false},
      {quick, "import('x')", "Error: Could not import the module 'x'.", true},
      {quick, "return require('fs')", "TypeError: ", false},
      {quick, "return new XMLHttpRequest()", "TypeError: ", false},
      {quick, "return Atomics.wait(new Int32Array(4), 0, 0)", "TypeError: ", false},
  };
  for (const auto& c : cases) {
    auto outcome = runIn(c.sandbox, c.code);
    // Stops the test when there is no error, since the next lines read the optional's value.
    ASSERT_TRUE(outcome.error) << c.code;
    if (c.whole) EXPECT_EQ(*outcome.error, c.errorStart) << c.code;
    else EXPECT_TRUE(outcome.error->starts_with(c.errorStart)) << c.code << " → " << *outcome.error;
    // A script that did not finish leaves no logs behind.
    if (c.errorStart.starts_with("Script aborted")) {
      // The row that logs 'lost' before it fills its array is the one that would show leftover
      // lines.
      EXPECT_TRUE(outcome.logs.empty()) << c.code;
    }
    EXPECT_EQ(runIn(c.sandbox, "return 1 + 1").result, "2") << "after " << c.code;
  }
}

// One worker serves many scripts: objects it keeps between them must survive a collection.
TEST_F(ScriptSandboxTest, ScriptsAfterOneThatMadeTheCollectorRunStillWork) {
  EXPECT_EQ(run("const a = []; for (let i = 0; i < 300000; i++) a.push({i, s: 'x' + i}); return a.length").result, "300000");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run("return " + std::to_string(i) + " + 1").result, std::to_string(i + 1));
}

TEST_F(ScriptSandboxTest, FiveSecondsByDefault) {
  // The fixture's sandbox is built without arguments, so this run really waits out the default
  // limit.
  auto outcome = run("for (;;) {}");
  EXPECT_EQ(outcome.error, "Script aborted after 5 s (endless loop?)");
  EXPECT_EQ(run("return 'fresh'").result, "fresh");
}

}  // namespace
}  // namespace velmora::execution
