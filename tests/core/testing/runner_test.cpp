#include "core/execution/script_sandbox.h"
#include "core/testing/assertions.h"
#include "core/testing/run_fixture.h"
#include "core/testing/run_pool.h"
#include "core/testing/runner_send.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace velmora::testing {
namespace {

using model::GotoCondition;
using model::Property;
using model::TransferEnd;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;

// A small service: /ok answers JSON, /xml answers XML, /fail 500, /again true for the first
// two calls, /echo returns the body or query it got.
class RunnerTest : public ::testing::Test {
 protected:
  // The handler uses againCalls and the send callback uses http. The first is declared before
  // server and so outlives it; the second is used only while a test runs the harness.
  RunnerTest()
      : server([this](const ServedRequest& request) { return answer(request); }) {
    h.deps.send = [this](const SendInput& input) { return sendRestInPlace(http, input); };
  }

  ServedResponse answer(const ServedRequest& request) {
    const std::string& target = request.target;
    if (target == "/ok") return {200, "", {{"Content-Type", "application/json"}}, R"({"session": {"id": "s-42"}, "ok": true})"};
    if (target == "/xml")
      return {200, "", {{"Content-Type", "text/xml"}}, "<r xmlns:ns='urn:x'><ns:sessionId>x-7</ns:sessionId><ns:n>0</ns:n></r>"};
    if (target == "/fail") return {500, "", {}, "broken"};
    // The count is compared before it is raised, so calls 1 and 2 see 0 and 1 and answer true, and
    // the third answers false. It is never reset here; a test that needs a new loop sets it to 0.
    if (target == "/again") return {200, "", {}, againCalls++ < 2 ? R"({"again": true})" : R"({"again": false})"};
    // An unknown path is answered too, with its own target when the body is empty, so a mistyped
    // path shows up as a passed step with HTTP 200.
    return {200, "", {}, request.body.empty() ? target : request.body};
  }

  std::atomic<int> againCalls{0};
  net::HttpClient http;
  LoopbackServer server;
  RunHarness h;
};

// Drops the slash at the end, since the step paths begin with one.
std::string base(const LoopbackServer& server) {
  std::string address = server.url("/");
  address.pop_back();
  return address;
}

TEST_F(RunnerTest, StatusesOfTheCaseAndItsSteps) {
  struct Case {
    const char* name;
    std::vector<model::TestStep> steps;
    bool abortOnError;
    std::vector<std::string> statuses;
    std::string caseStatus;
    std::string lastLog;
  };
  const std::string b = base(server);
  auto disabled = [](model::TestStep step) {
    step.disabled = true;
    return step;
  };
  // lastLog is compared as a prefix of the last log message, which leaves varying parts such as
  // times out; an empty one accepts any message. The goto to "Nowhere" fails because its condition
  // holds but the step doesn't exist, and abortOnError alone decides whether C is then skipped or
  // run.
  const Case cases[] = {
      {"request without assertions passes on 500", {restStep("A", b, "/fail")}, true, {"passed"}, "passed", "HTTP 500"},
      {"a connection error fails", {restStep("A", "http://127.0.0.1:1", "/x")}, false, {"failed"}, "failed", "Verbindung fehlgeschlagen"},
      {"abortOnError skips the rest",
       {restStep("A", b, "/ok"), gotoStep("G", {{"c", "$.ok", "Nowhere"}}), restStep("C", b, "/ok")},
       true, {"passed", "failed", "skipped"}, "failed", "Test case aborted after a failed step"},
      {"without abortOnError the rest runs",
       {restStep("A", b, "/ok"), gotoStep("G", {{"c", "$.ok", "Nowhere"}}), restStep("C", b, "/ok")},
       false, {"passed", "failed", "passed"}, "failed", "HTTP 200"},
      {"a disabled step is skipped", {disabled(restStep("A", b, "/fail")), propertiesStep("P", {})}, true,
       {"skipped", "passed"}, "passed", ""},
      {"only disabled steps pass", {disabled(restStep("A", b, "/ok"))}, true, {"skipped"}, "passed", "Step is disabled"},
      {"a goto before any request", {gotoStep("G", {{"c", "$.ok", "G"}})}, true, {"failed"}, "failed",
       "Test case aborted after a failed step"},
      {"groovy is skipped", {scriptStep("S", "log.info 'x'", model::ScriptLanguage::groovy)}, true, {"skipped"}, "passed",
       "Groovy isn't run; switch the script to JavaScript"},
      {"no sandbox: scripts are skipped", {scriptStep("S", "return 1")}, true, {"skipped"}, "passed", "Scripts aren't available here"},
      {"a SOAP step whose interface is gone", {makeStep("Soap", model::RequestStep{"gone", "gone", {}, {}})}, false, {"failed"},
       "failed", "The interface or operation of this step no longer exists in the project."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // h.run() copies the case anew, so the steps and properties changed in one row don't reach the
    // next.
    h.testCase.steps = c.steps;
    h.testCase.abortOnError = c.abortOnError;
    const CaseResult result = h.run();
    EXPECT_EQ(statuses(result), c.statuses);
    EXPECT_EQ(toText(result.status), c.caseStatus);
    ASSERT_FALSE(result.log.empty());
    EXPECT_TRUE(result.log.back().message.starts_with(c.lastLog)) << result.log.back().message;
  }
}

TEST_F(RunnerTest, GotoJumpsBackUntilTheConditionFails) {
  // Poll answers true, true, false, so the loop jumps back twice and falls through the third time:
  // three requests and three log entries for Loop.
  h.testCase.steps = {restStep("Poll", base(server), "/again"), gotoStep("Loop", {{"again", "$.again", "Poll"}}),
                      propertiesStep("Done", {})};
  const CaseResult result = h.run();
  EXPECT_EQ(toText(result.status), "passed");
  EXPECT_EQ(againCalls.load(), 3);
  std::vector<std::string> messages;
  for (const auto& entry : result.log)
    if (entry.name == "Loop") messages.push_back(entry.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"“again” matches → continue at “Poll”", "“again” matches → continue at “Poll”",
                                                "No condition matches → continue with the next step"}));
}

TEST_F(RunnerTest, GotoConditionsByPathLanguage) {
  struct Case {
    std::string path;  // the response
    std::string expression;
    bool holds;
  };
  // The XPath rows follow XPath's rules for truth: a node set holds when it isn't empty, a number
  // when it isn't 0, a string when it has characters. So count(//ns:n) is 1 and holds, while
  // number(//ns:n) reads the 0 in the element and doesn't.
  const Case cases[] = {
      {"/ok", "$.ok", true},           {"/ok", "$.missing", false},        {"/again", "$.nothing", false},
      {"/xml", "//ns:sessionId", true}, {"/xml", "count(//ns:n)", true},    {"/xml", "number(//ns:n)", false},
      {"/xml", "//ns:none", false},     {"/xml", "string(//ns:none)", false}, {"/xml", "1 = 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    h.testCase.steps = {restStep("R", base(server), c.path), gotoStep("G", {{"c", c.expression, "End"}}), propertiesStep("Mid", {}),
                        propertiesStep("End", {})};
    const CaseResult result = h.run();
    EXPECT_EQ(toText(result.steps[1].status), "passed");
    // A step that a goto jumps over stays pending; skipped is used for disabled steps, among
    // others. When the condition doesn't hold, Mid runs and passes.
    EXPECT_EQ(toText(result.steps[2].status), c.holds ? "pending" : "passed");
  }
  h.testCase.steps = {restStep("R", base(server), "/fail"), gotoStep("G", {{"c", "$.x", "R"}})};
  const CaseResult notJson = h.run();
  // /fail answers plain text. A JSONPath condition then fails the goto step with a message instead
  // of counting as not met.
  EXPECT_EQ(notJson.steps[1].messages, std::vector<std::string>{"The response isn't JSON"}) << notJson.steps[1].messages[0];
}

TEST_F(RunnerTest, EndlessJumpsStopAfterTheExecutionBound) {
  h.testCase.steps = {restStep("R", base(server), "/ok"), gotoStep("Self", {{"always", "$.ok", "Self"}}), propertiesStep("After", {})};
  const CaseResult result = h.run();
  EXPECT_EQ(toText(result.status), "failed");
  // One entry for each of the 1000 executions plus the closing message, which belongs to no step
  // and so has an empty stepId.
  ASSERT_EQ(result.log.size(), 1001u);
  EXPECT_EQ(result.log.back().message, "Aborted: more than 1000 step executions (endless loop through gotos?)");
  EXPECT_EQ(result.log.back().stepId, "");
  EXPECT_EQ(toText(result.steps[2].status), "pending");
  // R runs once and Self takes up the other 999 executions by jumping to itself, so the bound
  // counts executions of local steps and not just requests.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RunnerTest, CancelEndsADelayAtOnceAndCancelsTheRest) {
  h.testCase.steps = {propertiesStep("P", {}), delayStep("Wait", 600000), propertiesStep("After", {})};
  std::jthread canceller;
  // Replaces the harness's own callback, so no "start" events are recorded here. The cancel comes
  // from another thread because the runner's thread is about to wait; the jthread joins at the end
  // of the test.
  h.observer.stepStarted = [&](const CaseResult& result, std::size_t position) {
    if (result.steps[position].name == "Wait") canceller = std::jthread([this] { h.signal.cancel(); });
  };
  const CaseResult result = h.run();
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"passed", "cancelled", "cancelled"}));
  EXPECT_EQ(toText(result.status), "cancelled");
  // The message gives the configured wait, although the delay ended early. Without the cancel this
  // step would take ten minutes.
  EXPECT_EQ(result.steps[1].messages, std::vector<std::string>{"600000 ms gewartet"});
}

TEST_F(RunnerTest, ACancelBeforeTheStartOrDuringTheLastDelayCancelsTheCase) {
  h.testCase.steps = {propertiesStep("P", {}), delayStep("Wait", 600000)};
  std::jthread canceller;
  h.observer.stepStarted = [&](const CaseResult& result, std::size_t position) {
    if (result.steps[position].name == "Wait") canceller = std::jthread([this] { h.signal.cancel(); });
  };
  CaseResult result = h.run();
  // The delay is the last step, so nothing is left to be cancelled after it; the case must still
  // end as cancelled and not as passed.
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"passed", "cancelled"}));
  EXPECT_EQ(toText(result.status), "cancelled");
  // The signal stays set: the next run of this context does not start a step.
  result = h.run();
  // This time even the first step is cancelled, although it passed in the run before.
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"cancelled", "cancelled"}));
  EXPECT_EQ(toText(result.status), "cancelled");
}

TEST_F(RunnerTest, ScriptsWritePropertiesAndTheirResultFeedsLaterSteps) {
  execution::ScriptSandbox sandbox;
  // Holds the sandbox by reference, so the sandbox has to live until the last run of the test has
  // ended.
  h.deps.runScript = [&sandbox](const execution::ScriptRequest& request) {
    return sandbox.runScript(request, text::Language::en);
  };
  h.project.properties = {{"host", "example"}};
  h.testCase.properties = {{"n", "1"}};
  h.testCase.steps = {
      restStep("Login", base(server), "/ok"),
      scriptStep("Make", "testCase.setPropertyValue('n', Number(testCase.getPropertyValue('n')) + 1);\n"
                         "project.setPropertyValue('fresh', 'yes');\n"
                         "log.info('status', steps['Login'].status);\n"
                         "return steps['Login'].jsonPath('$.session.id') + '-' + context.expand('${#TestCase#n}')"),
      restStep("Use", base(server), "/echo?v=${Make#result}&n=${#TestCase#n}"),
      scriptStep("Boom", "testCase.setPropertyValue('after', 'x'); throw new Error('boom')"),
  };
  // Keeps the run going past a failure. Boom comes last, so its write and its error are what
  // remains to be checked.
  h.testCase.abortOnError = false;
  const CaseResult result = h.run();
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"passed", "passed", "passed", "failed"}));
  // The script raises n from 1 to 2 and expands the placeholder afterwards, so the result ends in
  // 2: a script sees its own writes. The two changes are n and fresh.
  EXPECT_EQ(result.steps[1].messages, (std::vector<std::string>{"Ergebnis: s-42-2", "2 property changes"}));
  ASSERT_TRUE(result.steps[1].logs);
  EXPECT_EQ(result.steps[1].logs->at(0).message, "status 200");
  ASSERT_EQ(server.requests().size(), 2u);
  // Both placeholders are filled when Use is sent: the result of the script step and the property
  // the script changed.
  EXPECT_EQ(server.requests()[1].target, "/echo?v=s-42-2&n=2");
  EXPECT_EQ(result.steps[3].messages.front(), "Error: boom");
  // Every write, in order, also those of the failed script.
  std::vector<std::string> writes;
  for (const auto& w : h.writes) writes.push_back(w.scope + ":" + w.ownerId + ":" + w.name + "=" + w.value);
  EXPECT_EQ(writes, (std::vector<std::string>{"testCase:case1:n=2", "project:p1:fresh=yes", "testCase:case1:after=x"}));
  // The value set before the throw stays. The property fresh is missing here because it went to
  // the project.
  EXPECT_EQ(h.liveCase().properties, (std::vector<Property>{{"n", "2"}, {"after", "x"}}));
}

// Collection-style test scripts: each pm.test is an outcome of the step; a failed one fails it.
TEST_F(RunnerTest, PmTestsReportEachOutcomeAndFailTheStep) {
  execution::ScriptSandbox sandbox;
  h.deps.runScript = [&sandbox](const execution::ScriptRequest& request) {
    return sandbox.runScript(request, text::Language::en);
  };
  h.project.properties = {{"host", "example"}};
  h.testCase.steps = {
      scriptStep("Before", "pm.test('no response yet', () => pm.response.code)"),
      restStep("Login", base(server), "/ok"),
      scriptStep("Checks", "pm.test('status', () => pm.response.to.have.status(200));\n"
                           "pm.test('session', () => pm.expect(pm.response.json().session.id).to.equal('s-99'));\n"
                           "pm.test('type', () => pm.response.to.have.header('content-type', 'application/json'));\n"
                           "pm.environment.set('sid', pm.response.json().session.id);\n"
                           "pm.variables.set('seen', pm.request.url.endsWith('/ok'));"),
      scriptStep("Fine", "pm.test('json', () => { pm.response.to.be.ok; pm.response.to.have.jsonBody('ok', true); })"),
  };
  h.testCase.abortOnError = false;
  const CaseResult result = h.run();
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"failed", "passed", "failed", "passed"}));
  auto outcomes = [&](std::size_t step) {
    std::vector<std::string> texts;
    for (const auto& a : result.steps[step].assertions)
      texts.push_back(a.name + " " + std::string(toText(a.status)) + (a.message.empty() ? "" : ": " + a.message));
    return texts;
  };
  EXPECT_EQ(outcomes(0), (std::vector<std::string>{
                             "no response yet failed: pm.response: no earlier request step of this test case has a response"}));
  EXPECT_EQ(outcomes(2), (std::vector<std::string>{"status passed", "session failed: expected 's-42' to equal 's-99'",
                                                   "type passed"}));
  EXPECT_EQ(result.steps[2].messages.front(), "1 of 3 tests failed");
  EXPECT_EQ(result.log[2].message, "session: expected 's-42' to equal 's-99'");
  EXPECT_EQ(outcomes(3), (std::vector<std::string>{"json passed"}));
  ASSERT_TRUE(result.steps[2].logs);
  std::vector<std::string> lines;
  for (const auto& line : *result.steps[2].logs) lines.push_back(line.level + " " + line.message);
  EXPECT_EQ(lines, (std::vector<std::string>{"info Test passed: status",
                                             "error Test failed: session: expected 's-42' to equal 's-99'",
                                             "info Test passed: type"}));
  // The variable writes go to the scopes as property writes do, also from a step whose tests failed.
  std::vector<std::string> writes;
  for (const auto& w : h.writes) writes.push_back(w.scope + ":" + w.name + "=" + w.value);
  EXPECT_EQ(writes, (std::vector<std::string>{"project:sid=s-42", "testCase:seen=true"}));
}

TEST_F(RunnerTest, TransfersCarryValuesBetweenResponsesPropertiesAndRequests) {
  model::PropertyTransfer toCase = transfer({"Login", "Response", "$.session.id"}, {"#TestCase#", "sid", ""}, "sid");
  model::PropertyTransfer fromXml = transfer({"Xml", "Response", "declare namespace ns='urn:x';\n//ns:sessionId"}, {"#TestSuite#", "x", ""}, "x");
  model::PropertyTransfer intoJsonBody = transfer({"#TestCase#", "sid", ""}, {"Order", "Request", "$.user.id"}, "json");
  model::PropertyTransfer intoXmlBody = transfer({"#TestSuite#", "x", ""}, {"XmlOrder", "Request", "//id"}, "xml");
  intoXmlBody.transferToAll = true;
  h.testCase.steps = {
      restStep("Login", base(server), "/ok"),
      restStep("Xml", base(server), "/xml"),
      transferStep("Move", {toCase, fromXml, intoJsonBody, intoXmlBody}),
      restStep("Order", base(server), "/echo", model::HttpMethod::POST, R"({"user": {"id": 0}})"),
      restStep("XmlOrder", base(server), "/echo", model::HttpMethod::POST, "<?xml version=\"1.0\"?>\n<o><id>1</id><id>2</id></o>"),
  };
  const CaseResult result = h.run();
  ASSERT_EQ(toText(result.status), "passed") << result.log[2].message;
  std::vector<std::string> messages;
  for (const auto& t : result.steps[2].transfers) messages.push_back(t.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"“s-42” → #TestCase#sid", "“x-7” → #TestSuite#x", "“s-42” → Order › Request (JSONPath)",
                                                "“x-7” → XmlOrder › Request (XPath)"}));
  EXPECT_EQ(result.log[2].message, "4 values transferred");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].body, R"({"user":{"id":"s-42"}})");
  EXPECT_EQ(sent[3].body, "<?xml version=\"1.0\"?>\n<o><id>x-7</id><id>x-7</id></o>");
  std::vector<std::string> writes;
  for (const auto& w : h.writes) writes.push_back(w.scope + ":" + w.ownerId + ":" + w.name);
  EXPECT_EQ(writes, (std::vector<std::string>{"testCase:case1:sid", "testSuite:suite1:x", "step:id-Order:Request", "step:id-XmlOrder:Request"}));
}

TEST_F(RunnerTest, ASingleStepRunsOnTheLastRunsExchanges) {
  h.testCase.steps = {restStep("Login", base(server), "/ok"),
                      transferStep("Move", {transfer({"Login", "Response", "$.session.id"}, {"#TestCase#", "sid", ""})})};
  CaseResult result = h.run();
  ASSERT_EQ(toText(result.status), "passed");
  // Removes the value the full run wrote, so that finding it again proves the single step wrote
  // it.
  h.liveCase().properties.clear();
  RunContext context = h.contextFor(h.liveCase());
  // Set to a value the passing step would not produce, to show that runSingleStep doesn't touch
  // it.
  result.status = RunStatus::failed;
  runSingleStep(context, result, 1);
  EXPECT_EQ(toText(result.status), "failed");  // the case status is left alone
  EXPECT_EQ(toText(result.steps[1].status), "passed");
  EXPECT_EQ(h.liveCase().properties, (std::vector<Property>{{"sid", "s-42"}}));
  // Still the one request of the full run: Move reads the stored response of Login, which is not
  // sent again.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RunnerTest, ASingleStepAfterAReorderStartsAFreshResult) {
  h.testCase.steps = {restStep("A", base(server), "/ok"), restStep("B", base(server), "/ok")};
  CaseResult result = h.run();
  ASSERT_EQ(toText(result.status), "passed");
  std::swap(h.liveCase().steps[0], h.liveCase().steps[1]);
  RunContext context = h.contextFor(h.liveCase());
  runSingleStep(context, result, 0);
  std::vector<std::string> rows;
  for (const auto& step : result.steps) rows.push_back(step.name + ":" + std::string(toText(step.status)));
  EXPECT_EQ(rows, (std::vector<std::string>{"B:passed", "A:pending"}));
}

TEST_F(RunnerTest, ASuiteRunsItsEnabledCasesAndSharesTheSignal) {
  model::TestCase good;
  good.id = "good";
  good.name = "Good";
  good.steps = {restStep("A", base(server), "/ok")};
  model::TestCase bad = good;
  bad.id = "bad";
  bad.name = "Bad";
  // Nothing is expected to listen on this port, so the case fails without the server taking part.
  bad.steps = {restStep("A", "http://127.0.0.1:1", "/")};
  model::TestCase off = good;
  off.id = "off";
  off.disabled = true;
  // Filled by hand, since h.run() would replace the cases with the single h.testCase.
  h.project.testSuites = {h.suite};
  h.project.testSuites[0].testCases = {bad, off, good};
  // Each case gets its own exchanges by case id. References into a std::map stay valid when
  // entries are added, so handing them out is fine while later cases add theirs.
  std::map<std::string, ExchangeMap> maps;
  std::vector<std::string> started;
  const SuiteResult result = runSuite(
      h.project, "", h.project.testSuites[0], h.deps, [&maps](const std::string& id) -> ExchangeMap& { return maps[id]; },
      h.signal, h.observer, [&](const CaseResult& c) { started.push_back(c.caseId); });
  EXPECT_EQ(toText(result.status), "failed");
  // The failed case comes first and doesn't stop the suite. The disabled one is neither announced
  // nor listed in the results, so index 1 below is the good case.
  EXPECT_EQ(started, (std::vector<std::string>{"bad", "good"}));
  ASSERT_EQ(result.cases.size(), 2u);
  EXPECT_EQ(toText(result.cases[1].status), "passed");
  EXPECT_EQ(maps["good"].size(), 1u);

  RunSignal cancelled;
  cancelled.cancel();
  // A signal set beforehand starts no case at all: the suite is cancelled and its list of cases
  // stays empty, with no entries marked as cancelled.
  const SuiteResult none = runSuite(
      h.project, "", h.project.testSuites[0], h.deps, [&maps](const std::string& id) -> ExchangeMap& { return maps[id]; },
      cancelled, h.observer);
  EXPECT_EQ(toText(none.status), "cancelled");
  EXPECT_TRUE(none.cases.empty());
}

TEST_F(RunnerTest, AssertionsWithExpandedFieldsDecideARequestStep) {
  h.deps.evaluateAssertion = [this](const model::Assertion& a, const requests::Exchange& e,
                                    const std::optional<std::vector<std::string>>& schema) {
    auto r = velmora::testing::evaluateAssertion(a, e, schema, h.jsonPaths, text::Language::en);
    const RunStatus status = r.status == velmora::testing::AssertionStatus::passed   ? RunStatus::passed
                             : r.status == velmora::testing::AssertionStatus::failed ? RunStatus::failed
                                                                                      : RunStatus::skipped;
    return AssertionOutcome{r.name, r.type, status, r.message};
  };
  auto withAssertions = [](model::TestStep step, std::vector<model::Assertion> assertions) {
    std::get<model::RestRequestStep>(step.body).assertions = std::move(assertions);
    return step;
  };
  model::Assertion status{model::AssertionType::httpStatus, "Status"};
  status.codes = "200";
  model::Assertion id{model::AssertionType::jsonPath, "Id"};
  id.path = "$.session.id";
  id.expected = "${#TestCase#want}";
  model::Assertion off = status;
  off.disabled = true;
  h.testCase.properties = {{"want", "s-42"}};
  h.testCase.abortOnError = false;
  h.testCase.steps = {withAssertions(restStep("Good", base(server), "/ok"), {status, id, off}),
                      withAssertions(restStep("Bad", base(server), "/fail"), {status})};
  const CaseResult result = h.run();
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"passed", "failed"}));
  EXPECT_EQ(result.log[0].message, "2 of 2 assertions passed, 1 skipped");
  ASSERT_EQ(result.steps[1].assertions.size(), 1u);
  EXPECT_TRUE(result.log[1].message.starts_with("Status: ")) << result.log[1].message;
  EXPECT_EQ(h.liveCase().steps[0], h.testCase.steps[0]);  // the stored assertions stay as written

  // Tried again later, on the kept exchange, they are evaluated as the run did (expanded too).
  RunContext later = h.contextFor(h.liveCase());
  std::vector<std::string> again;
  for (const auto& a : tryAssertions(later, h.liveCase().steps[0])) again.push_back(std::string(toText(a.status)));
  EXPECT_EQ(again, (std::vector<std::string>{"passed", "passed", "skipped"}));
  h.exchanges.clear();
  EXPECT_THROW(tryAssertions(later, h.liveCase().steps[0]), RunError);
}

TEST_F(RunnerTest, EventsFollowTheSteps) {
  h.testCase.steps = {propertiesStep("P", {}), restStep("R", base(server), "/ok")};
  h.run();
  EXPECT_EQ(h.events, (std::vector<std::string>{"start P", "end P passed", "start R", "end R passed"}));
}

// The same cases as runs in flight (sends answered in the client's callbacks, scripts and
// transfers on a worker pool, delays on its timers) end exactly as runs that wait: the same
// statuses, log, property writes in the same order, and the same requests.
TEST_F(RunnerTest, RunsInFlightEndLikeRunsThatWait) {
  execution::ScriptSandbox sandbox;
  h.deps.runScript = [&sandbox](const execution::ScriptRequest& request) { return sandbox.runScript(request, text::Language::en); };
  const std::string b = base(server);
  model::Assertion status;
  status.type = model::AssertionType::httpStatus;
  status.name = "Status";
  status.codes = "${#TestCase#want}";
  // Adds the status check with its placeholder, which the runner has to expand in both ways of
  // running: "want" is 200, so /fail fails and /ok passes.
  auto asserted = [&](model::TestStep step) {
    std::get<model::RestRequestStep>(step.body).assertions = {status};
    return step;
  };
  struct Case {
    const char* name;
    std::vector<model::TestStep> steps;
  };
  const Case cases[] = {
      {"scripts between requests",
       {restStep("Login", b, "/ok"),
        scriptStep("Make", "testCase.setPropertyValue('n', Number(testCase.getPropertyValue('n')) + 1);\n"
                           "project.setPropertyValue('fresh', 'yes');\n"
                           "return steps['Login'].jsonPath('$.session.id')"),
        restStep("Use", b, "/echo?v=${Make#result}&n=${#TestCase#n}"), scriptStep("Boom", "testCase.setPropertyValue('after', 'x'); throw new Error('boom')"),
        restStep("Last", b, "/echo?after=${#TestCase#after}")}},
      {"transfers into later requests",
       {restStep("Login", b, "/ok"),
        transferStep("Move", {transfer({"Login", "Response", "$.session.id"}, {"#TestCase#", "sid", ""}, "sid"),
                              transfer({"#TestCase#", "sid", ""}, {"Order", "Request", "$.user.id"}, "json")}),
        restStep("Order", b, "/echo", model::HttpMethod::POST, R"({"user": {"id": 0}})")}},
      {"a goto loop with delays and failed assertions",
       {restStep("Poll", b, "/again"), delayStep("Pause", 5), gotoStep("Loop", {{"again", "$.again", "Poll"}}),
        asserted(restStep("Bad", b, "/fail")), asserted(restStep("Good", b, "/ok")), restStep("Refused", "http://127.0.0.1:1", "/x")}},
      {"only local steps", {propertiesStep("P", {{"a", "1"}}), delayStep("Pause", 1), propertiesStep("Q", {})}},
  };
  // Declared after the sandbox, so it is destroyed first and no script task can outlive the
  // sandbox it uses.
  RunPool pool(2);
  const requests::SendDependencies sending{&http, {}, text::Language::en};
  // Clears the asynchronous callbacks so that no step of this mode can take their path; the other
  // mode clears send for the same reason.
  auto waiting = [&] {
    h.deps.send = [&](const SendInput& input) { return sendStep(input, sending); };
    h.deps.sendAsync = nullptr;
    h.deps.offload = nullptr;
    h.deps.after = nullptr;
  };
  auto inFlight = [&] {
    h.deps.send = nullptr;
    h.deps.sendAsync = [&](const SendInput& input, requests::ExchangeDone done) { sendStepAsync(input, sending, std::move(done)); };
    h.deps.offload = [&pool](std::function<void()> task) { pool.post(std::move(task)); };
    h.deps.after = [&pool](std::chrono::milliseconds wait, std::function<void()> task) { pool.after(wait, std::move(task)); };
  };
  struct Outcome {
    std::vector<std::string> statuses;
    std::vector<std::string> log;
    std::vector<std::string> writes;
    std::vector<std::string> requests;
    bool operator==(const Outcome&) const = default;
  };
  // Does one run in the given mode and reduces it to texts that can be compared. The writes and
  // the loop counter are reset first, so both modes start alike. Properties of the project itself
  // are not reset by h.run(), so scripts in these cases should write the same value to them each
  // time, as with fresh=yes.
  auto runWith = [&](const std::function<void()>& mode) {
    mode();
    h.writes.clear();
    againCalls = 0;
    // The server keeps the requests of all runs; those from this position on belong to this run.
    const std::size_t before = server.requests().size();
    const CaseResult result = h.run();
    Outcome outcome{statuses(result), {}, {}, {}};
    // The status of the case goes last, after those of its steps.
    outcome.statuses.emplace_back(toText(result.status));
    // Times differ from run to run.
    for (const auto& entry : result.log)
      outcome.log.push_back(entry.name + ": " + std::regex_replace(entry.message, std::regex("\\d+ ms"), "… ms"));
    for (const auto& w : h.writes) outcome.writes.push_back(w.scope + ":" + w.ownerId + ":" + w.name + "=" + w.value);
    const auto served = server.requests();
    for (std::size_t i = before; i < served.size(); ++i) outcome.requests.push_back(served[i].target + " " + served[i].body);
    return outcome;
  };
  // Needed for the steps after a failure: Last reads the property that the failing Boom wrote, and
  // Good and Refused follow the failed Bad.
  h.testCase.abortOnError = false;
  h.testCase.properties = {{"n", "1"}, {"want", "200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.testCase.steps = c.steps;
    const Outcome waited = runWith(waiting);
    const Outcome flown = runWith(inFlight);
    EXPECT_EQ(flown.statuses, waited.statuses);
    EXPECT_EQ(flown.log, waited.log);
    EXPECT_EQ(flown.writes, waited.writes);
    EXPECT_EQ(flown.requests, waited.requests);
    // Two empty logs would be equal as well; this makes sure the comparison had something to
    // compare.
    EXPECT_FALSE(waited.log.empty());
  }
}

TEST_F(RunnerTest, CredentialsExpandAlsoWhenTheRequestHasNoPlaceholder) {
  const requests::SendDependencies sending{&http, {}, text::Language::en};
  // Uses the real sending path, because sendRestInPlace passes no credentials on.
  h.deps.send = [&](const SendInput& input) { return sendStep(input, sending); };
  model::AuthSettings basic;
  basic.type = model::AuthType::basic;
  basic.username = "${#TestCase#user}";
  basic.password = "${Secrets#pw}";
  h.project.auth = basic;
  h.testCase.properties = {{"user", "anna"}};
  // The request itself has no placeholder. The user name comes from the case and the password from
  // a property of the earlier step Secrets, so that step must run first.
  h.testCase.steps = {propertiesStep("Secrets", {{"pw", "s3cret"}}), restStep("Get", base(server), "/plain")};
  const CaseResult result = h.run();
  EXPECT_EQ(result.status, RunStatus::passed);
  ASSERT_FALSE(server.requests().empty());
  // Basic authentication sends name and password, joined by a colon, in Base64. The header matches
  // only if both placeholders were replaced before encoding.
  EXPECT_EQ(server.requests().back().values("Authorization"), std::vector<std::string>{"Basic YW5uYTpzM2NyZXQ="});
}

TEST_F(RunnerTest, ACancelEndsADelayOnTheTimersAtOnce) {
  // Declared before the canceller, which uses it: the jthread is destroyed and joined first, then
  // the pool.
  RunPool pool(1);
  h.deps.after = [&pool](std::chrono::milliseconds wait, std::function<void()> task) { pool.after(wait, std::move(task)); };
  h.testCase.steps = {propertiesStep("P", {}), delayStep("Wait", 600000), propertiesStep("After", {})};
  std::jthread canceller;
  h.observer.stepStarted = [&](const CaseResult& result, std::size_t position) {
    if (result.steps[position].name != "Wait") return;
    canceller = std::jthread([this, &pool] {
      // The signal is set before the pool is hurried, so that a continuation woken early already
      // finds the cancel and doesn't take the wait for finished.
      h.signal.cancel();
      pool.hurry();
    });
  };
  const CaseResult result = h.run();
  // The same outcome as for a delay without the pool's timers: the waiting step and the one after
  // it are both cancelled.
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"passed", "cancelled", "cancelled"}));
  EXPECT_EQ(toText(result.status), "cancelled");
}

}  // namespace
}  // namespace velmora::testing
