// Test runs through the command table: run_start with its events, one run at a time,
// run_cancel, transfer_try.
#include "command_setup.h"
#include "soap_steps.h"
#include "core/model/json.h"
#include "core/testing/run_fixture.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace velmora::api {
namespace {

using testing::restStep;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;

struct RunCommands : ::testing::Test, CommandSetup {
  // Each request gets the same id and its own target back, so `/login` is answered with `{"id":
  // "A-1", "target": "/login"}`. The target is pasted in without JSON escaping, so it must hold no
  // quotes or backslashes.
  LoopbackServer server{[](const ServedRequest& request) {
    return ServedResponse{200, "", {{"Content-Type", "application/json"}}, R"({"id": "A-1", "target": ")" + request.target + "\"}"};
  }};

  std::string base() const {
    std::string address = server.url("/");
    // Drops the trailing slash, because the step paths bring their own: base plus `/login` must
    // not give `//login`.
    address.pop_back();
    return address;
  }

  // One suite "S" with case "C": Login, a transfer of its id into #TestCase#id, then Use.
  Json project(std::vector<model::TestStep> extra = {}) {
    model::Project p;
    p.id = "p";
    p.name = "Shop";
    model::TestSuite suite;
    suite.id = "s";
    suite.name = "S";
    model::TestCase c;
    c.id = "c";
    c.name = "C";
    c.steps = {restStep("Login", base(), "/login"),
               testing::transferStep("Move", {testing::transfer({"Login", "Response", "$.id"}, {"#TestCase#", "id", ""})}),
               restStep("Use", base(), "/use/${#TestCase#id}")};
    for (auto& step : extra) c.steps.push_back(step);
    suite.testCases = {c};
    p.testSuites = {suite};
    return model::toJson(p);
  }
};

TEST_F(RunCommands, ACaseRunsWithProgressAndPropertyEvents) {
  Reply reply = call("run_start", {{"project", project()}, {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& result = reply.result();
  EXPECT_EQ(result["status"], "passed");
  ASSERT_EQ(result["steps"].size(), 3u);
  EXPECT_EQ(result["steps"][2]["exchange"]["sent"]["url"], base() + "/use/A-1");
  EXPECT_EQ(result["log"][1]["message"], "1 value transferred");
  EXPECT_EQ(result["steps"][1]["transfers"][0]["message"], "“A-1” → #TestCase#id");
  const auto writes = events.named("run-property");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].second, Json::parse(R"({"scope":"testCase","ownerId":"c","name":"id","value":"A-1"})"));
  std::vector<std::string> progress;
  for (const auto& [name, payload] : events.named("run-progress"))
    progress.push_back(payload["kind"].get<std::string>() + (payload.contains("step") ? " " + payload["step"]["name"].get<std::string>() : ""));
  EXPECT_EQ(progress, (std::vector<std::string>{"caseStarted", "stepStarted Login", "stepSent Login", "stepFinished Login",
                                                "stepStarted Move", "stepFinished Move", "stepStarted Use", "stepSent Use",
                                                "stepFinished Use", "caseFinished"}));
  for (const auto& [name, payload] : events.named("run-progress"))
    if (payload["kind"] == "stepSent") {
      EXPECT_EQ(payload["step"]["status"], "running");
      EXPECT_FALSE(payload["step"]["exchange"].contains("response"));
      EXPECT_TRUE(payload["step"]["exchange"]["sent"]["url"].get<std::string>().starts_with(base()));
    }

  // A step alone runs on the kept exchanges; a suite gives the suite result.
  Reply step = call("run_start", {{"project", project()}, {"target", {{"kind", "step"}, {"id", "id-Move"}}}});
  ASSERT_TRUE(step.ok()) << step.error();
  EXPECT_EQ(step.result()["steps"][1]["status"], "passed");
  Reply suite = call("run_start", {{"project", project()}, {"target", {{"kind", "suite"}, {"id", "s"}}}});
  ASSERT_TRUE(suite.ok()) << suite.error();
  EXPECT_EQ(suite.result()["status"], "passed");
  EXPECT_EQ(suite.result()["cases"].size(), 1u);
}

// The live worker processes this test program has started (script and expression workers).
int liveWorkerChildren() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    // Entries of /proc that are no process, or whose process ended after the listing, give no line
    // and are skipped.
    if (!std::getline(in, line)) continue;
    // The line reads `pid (name) state parent ...`. The name may itself contain parentheses or
    // blanks, so its end is the last closing one. State and parent start two characters after it.
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // For `4242 (velmora-js) S 4200` the name lies between positions 5 and 16, ten characters, and
    // the process counts if this program's pid is 4200. State Z is a process that has ended but
    // was not yet collected by its parent, so it does not count as live.
    if (parent == getpid() && state != 'Z' && line.substr(open + 1, close - open - 1).starts_with("velmora-js")) ++count;
  }
  return count;
}

// Expansion, scripts and test runs of one session share one expression worker and one sandbox.
TEST_F(RunCommands, RunsShareTheSessionsWorkersWithTheOtherCommands) {
  ASSERT_EQ(call("expand_texts", {{"texts", {"${=2*3}"}}, {"snapshot", Json::object()}}).result()[0]["text"], "6");
  ASSERT_EQ(call("script_run", {{"input", {{"kind", "test"}, {"code", "return 6 * 7"}}}}).result()["result"], "42");
  Reply reply = call("run_start", {{"project", project({restStep("Calc", base(), "/calc/${=1+1}"),
                                                         testing::scriptStep("Script", "log.info('ran')")})},
                                   {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_EQ(reply.result()["status"], "passed") << reply.result().dump();
  EXPECT_EQ(reply.result()["steps"][3]["exchange"]["sent"]["url"], base() + "/calc/2");
  EXPECT_EQ(liveWorkerChildren(), 2) << "one expression worker and one script sandbox";
}

// Schema compliance in a run: the stored description read once into one validator for both
// bindings; a valid answer passes, a wrong one fails, and the next valid one passes again.
TEST_F(RunCommands, SchemaComplianceChecksEachResponseAgainstTheStoredDescription) {
  Reply imported = call("wsdl_import", {{"url", std::string(VELMORA_FIXTURES) + "/wsdl/orders/orders.wsdl"}});
  ASSERT_TRUE(imported.ok()) << imported.error();
  const Json interfaces = imported.result()["interfaces"];
  // The definition address is also the key under which the import returns the loaded documents.
  const std::string url = interfaces[0]["definitionUrl"].get<std::string>();
  const Json stored = imported.result()["definitions"][url];
  std::map<std::string, std::string> answers;
  for (const char* binding : {"{urn:orders}OrderSoap", "{urn:orders}OrderSoap12"}) {
    Reply sample = call("sample_message", {{"url", url}, {"operation", "getOrder"}, {"kind", "response"},
                                           {"bindingName", binding}, {"definitions", stored}});
    ASSERT_TRUE(sample.ok()) << sample.error();
    answers[binding] = sample.result().get<std::string>();
  }
  // The handler reads `answers` by reference, so both samples are made before any request comes
  // in. Every target other than `/ok` and `/ok12` gets the invalid answer.
  LoopbackServer soap{[&](const ServedRequest& request) {
    const std::string body = request.target == "/ok" ? answers["{urn:orders}OrderSoap"]
                             : request.target == "/ok12" ? answers["{urn:orders}OrderSoap12"]
                                                          : soap_steps::invalidGetOrderResponse();
    return ServedResponse{200, "", {{"Content-Type", "text/xml"}}, body};
  }};
  Json p = project();
  // The steps refer to interfaces by id, and their descriptions are looked up by address, so the
  // project needs both parts of the import.
  p["interfaces"] = interfaces;
  p["definitions"] = imported.result()["definitions"];
  // The second step is meant to fail, and the two after it must still run for their results to be
  // checked.
  p["testSuites"][0]["testCases"][0]["abortOnError"] = false;
  // A reference into `p`, so emptying the array and adding steps changes the project that is sent.
  Json& steps = p["testSuites"][0]["testCases"][0]["steps"];
  steps = Json::array();
  struct Case {
    const char* name;
    int interface;
    const char* target;
    const char* status;
  };
  // The number picks the imported interface: 0 is the SOAP 1.1 binding, 1 the SOAP 1.2 one. Each
  // must be paired with the sample made for it.
  const Case cases[] = {{"Good", 0, "/ok", "passed"}, {"Bad", 0, "/bad", "failed"},
                        {"Good again", 0, "/ok", "passed"}, {"Good 1.2", 1, "/ok12", "passed"}};
  for (const auto& c : cases)
    steps.push_back(model::toJson(soap_steps::getOrderStep(c.name, interfaces[c.interface], soap.url(c.target))));
  Reply reply = call("run_start", {{"project", p}, {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& results = reply.result()["steps"];
  ASSERT_EQ(results.size(), std::size(cases)) << reply.result().dump();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(results[i]["assertions"].size(), 1u) << results[i].dump();
    const Json& assertion = results[i]["assertions"][0];
    EXPECT_EQ(assertion["status"], cases[i].status) << cases[i].name << " " << assertion.dump();
  }
  // The message has to name the offending element, `tns:wrong` in the invalid answer, and not
  // merely report a failure.
  EXPECT_NE(results[1]["assertions"][0]["message"].get<std::string>().find("wrong"), std::string::npos)
      << results[1]["assertions"][0].dump();
}

TEST_F(RunCommands, OneRunAtATimeAndCancel) {
  std::promise<void> delayStarted;
  std::once_flag once;
  events.onEvent = [&](const std::string& name, const Json& payload) {
    if (name == "run-progress" && payload["kind"] == "stepStarted" && payload["step"]["name"] == "Wait")
      std::call_once(once, [&] { delayStarted.set_value(); });
  };
  std::future<Reply> first =
      start("run_start", {{"project", project({testing::delayStep("Wait", 600000), testing::propertiesStep("After", {})})},
                          {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_EQ(delayStarted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Reply second = call("run_start", {{"project", project()}, {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.result().is_null());
  Reply cancelled = cancelRun(std::move(first));
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_EQ(cancelled.result()["status"], "cancelled");
  EXPECT_EQ(cancelled.result()["steps"][3]["status"], "cancelled");
  EXPECT_EQ(cancelled.result()["steps"][4]["status"], "cancelled");
  // The next run works.
  Reply again = call("run_start", {{"project", project()}, {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.result()["status"], "passed");
}

TEST_F(RunCommands, TransferTryAndBadArguments) {
  const Json exchanges = Json::parse(R"({"id-Login": {"fault": null, "unresolved": [], "expansionErrors": [],
      "response": {"status": 200, "statusText": "OK", "headers": [], "body": "{\"id\": \"X\"}", "timeMs": 3, "size": 11}}})");
  const Json transfer = {{"name", "T"},
                         {"source", {{"step", "Login"}, {"property", "Response"}, {"path", "$.id"}}},
                         {"target", {{"step", "#TestSuite#"}, {"property", "sid"}, {"path", ""}}}};
  Reply tried = call("transfer_try", {{"project", project()}, {"stepId", "id-Move"}, {"transfer", transfer}, {"exchanges", exchanges}});
  ASSERT_TRUE(tried.ok()) << tried.error();
  EXPECT_EQ(tried.result(), Json::parse(R"({"name":"T","status":"passed","message":"“X” → #TestSuite#sid"})"));
  EXPECT_EQ(events.named("run-property").back().second["ownerId"], "s");
  Reply noCase = call("transfer_try", {{"project", project()}, {"stepId", "gone"}, {"transfer", transfer}});
  ASSERT_TRUE(noCase.ok());
  EXPECT_EQ(noCase.result()["message"], "No test case");

  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"project", project()}, {"target", {{"kind", "loop"}, {"id", "c"}}}}, "invalid args `target`"},
      {{{"project", project()}, {"target", {{"kind", "case"}}}}, "invalid args `target`"},
      {{{"project", {{"id", 1}}}, {"target", {{"kind", "case"}, {"id", "c"}}}}, "invalid args `project`"},
      {{{"project", project()}, {"target", {{"kind", "case"}, {"id", "nope"}}}}, "No test case"},
      {{{"project", project()}, {"target", {{"kind", "suite"}, {"id", "nope"}}}}, "No test suite nope"},
  };
  for (const Case& c : cases) {
    Reply reply = call("run_start", c.args);
    ASSERT_FALSE(reply.ok()) << c.args.dump();
    EXPECT_TRUE(reply.error().starts_with(c.error)) << reply.error();
  }

  // A missing target is told in the interface language.
  ASSERT_TRUE(call("set_language", {{"language", "de"}}).ok());
  for (const auto& [kind, error] : {std::pair{"suite", "Keine Testsuite nope"}, {"case", "Kein Testfall"}}) {
    Reply reply = call("run_start", {{"project", project()}, {"target", {{"kind", kind}, {"id", "nope"}}}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), error);
  }
}

// The HTML report of the last run of a case or suite, as "Export report" asks for it.
TEST_F(RunCommands, ReportExportWritesTheLastRunOfACaseOrSuite) {
  test_support::TempDir dir;
  const std::string file = (dir / "report.html").string();
  auto exportReport = [&](const char* kind, const char* id, Json extra = Json::object()) {
    Json args{{"project", project()}, {"target", {{"kind", kind}, {"id", id}}}, {"path", file}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return call("report_export", args);
  };
  Reply none = exportReport("case", "c");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "There is no run to export yet.");
  ASSERT_TRUE(call("run_start", {{"project", project()}, {"target", {{"kind", "case"}, {"id", "c"}}}}).ok());
  Reply written = exportReport("case", "c", {{"maxBodyBytes", 10}});
  ASSERT_TRUE(written.ok()) << written.error();
  std::ifstream in(file);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.result()["size"], html.size());
  for (const char* shown : {"Test report: Shop", "id=\"case-c\"", "GET " , "/use/A-1", "Shows 10 B of"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  // The suite has not run yet; then it has.
  EXPECT_FALSE(exportReport("suite", "s").ok());
  ASSERT_TRUE(call("run_start", {{"project", project()}, {"target", {{"kind", "suite"}, {"id", "s"}}}}).ok());
  EXPECT_TRUE(exportReport("suite", "s").ok());
  EXPECT_FALSE(exportReport("step", "id-Move").ok());
  Json args{{"project", project()}, {"target", {{"kind", "suite"}, {"id", "s"}}}, {"path", (dir / "no" / "such.html").string()}};
  EXPECT_FALSE(call("report_export", args).ok());
}

// A REST step with the contract assertion checks its answer against the OpenAPI description
// stored with the project, found through the step's service and resource.
TEST_F(RunCommands, ContractAssertionsCheckAnswersAgainstTheStoredDescription) {
  const std::string description = R"(openapi: 3.0.0
info: {title: Items, version: "1"}
paths:
  /items/{id}:
    get:
      responses:
        "200":
          description: an item
          content:
            application/json:
              schema: {type: object, required: [id, target], properties: {id: {type: string, pattern: "^A-"}, target: {type: string}}}
  /counts/{id}:
    get:
      responses:
        "200":
          description: a count
          content:
            application/json:
              schema: {type: object, properties: {id: {type: integer}}}
)";
  model::Project p;
  p.id = "p";
  p.name = "Shop";
  p.definitions["file:///items.yaml"] = {{"file:///items.yaml", description}};
  model::RestService described{"svc", "Items", {base()}, {}, "file:///items.yaml"};
  described.resources.push_back({"items", "items", "/items/{id}", {}, {}});
  described.resources.push_back({"counts", "counts", "/counts/{id}", {}, {}});
  p.restServices = {described, model::RestService{"plain", "Plain", {base()}, {{"any", "any", "/x", {}, {}}}, ""}};
  auto contractStep = [&](std::string name, std::string service, std::string resource, std::string path) {
    model::TestStep step = restStep(std::move(name), base(), std::move(path));
    auto& rest = std::get<model::RestRequestStep>(step.body);
    rest.serviceId = std::move(service);
    rest.resourceId = std::move(resource);
    model::Assertion assertion;
    assertion.type = model::AssertionType::contract;
    assertion.name = "Contract";
    rest.assertions = {assertion};
    return step;
  };
  model::TestCase c;
  c.id = "c";
  c.name = "C";
  c.abortOnError = false;
  c.steps = {contractStep("Good", "svc", "items", "/items/1"), contractStep("Bad", "svc", "counts", "/counts/1"),
             contractStep("Plain", "plain", "any", "/x")};
  model::TestSuite suite;
  suite.id = "s";
  suite.name = "S";
  suite.testCases = {c};
  p.testSuites = {suite};

  Reply reply = call("run_start", {{"project", model::toJson(p)}, {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& steps = reply.result()["steps"];
  EXPECT_EQ(steps[0]["assertions"][0]["status"], "passed");
  EXPECT_EQ(steps[0]["assertions"][0]["message"], "Matches the API description");
  EXPECT_EQ(steps[1]["assertions"][0]["status"], "failed");
  EXPECT_EQ(steps[1]["assertions"][0]["message"], "$.id: Value type not permitted by 'type' constraint.");
  EXPECT_EQ(steps[2]["assertions"][0]["status"], "skipped");
  EXPECT_EQ(steps[2]["assertions"][0]["message"], "No API description stored for this request");
  EXPECT_EQ(reply.result()["status"], "failed");
}

}  // namespace
}  // namespace velmora::api
