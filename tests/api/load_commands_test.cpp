// Load tests through the command table: load_start with its load-stats events, cancelled by
// run_cancel, sharing the one-run-at-a-time rule with run_start.
#include "command_setup.h"
#include "soap_steps.h"
#include "core/model/json.h"
#include "core/testing/run_fixture.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <sstream>
#include <mutex>

namespace velmora::api {
namespace {

using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;

struct LoadCommands : ::testing::Test, CommandSetup {
  // The path is not looked at: each request gets the same object, so the transfer's $.id finds A-1
  // in every run.
  LoopbackServer server{[](const ServedRequest&) { return ServedResponse{200, "", {}, R"({"id": "A-1"})"}; }};

  // Case "C" (a GET and a transfer into #TestCase#id) with load test "L".
  Json project(model::LoadTest load, std::vector<model::TestStep> extra = {}) {
    std::string address = server.url("/");
    address.pop_back();
    model::TestCase c;
    c.id = "c";
    c.name = "C";
    c.properties = {{"id", "before"}};
    c.steps = {testing::restStep("Get", address, "/get"),
               testing::transferStep("Move", {testing::transfer({"Get", "Response", "$.id"}, {"#TestCase#", "id", ""})})};
    for (auto& step : extra) c.steps.push_back(step);
    load.id = "l";
    load.name = "L";
    c.loadTests = {load};
    model::TestSuite suite;
    suite.id = "s";
    suite.name = "S";
    suite.testCases = {c};
    model::Project p;
    p.id = "p";
    p.name = "Shop";
    p.testSuites = {suite};
    return model::toJson(p);
  }
};

// The count limit of 8 covers the load as a whole and not each user, so runs is 8 and a step that
// runs once per run also counts 8.
TEST_F(LoadCommands, ALoadTestRepliesWithTheFinalStatisticsAndPublishesThem) {
  Reply reply = call("load_start", {{"project", project({"", "", 3, model::LimitType::count, 8, 0, 0})}, {"loadTestId", "l"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& stats = reply.result();
  EXPECT_EQ(stats["status"], "done");
  EXPECT_EQ(stats["runs"], 8);
  EXPECT_EQ(stats["failedRuns"], 0);
  // The reply comes after the last user has finished, so no user may still be counted as active.
  EXPECT_EQ(stats["activeUsers"], 0);
  ASSERT_EQ(stats["steps"].size(), 2u);
  EXPECT_EQ(stats["steps"][0]["name"], "Get");
  EXPECT_EQ(stats["steps"][1]["count"], 8);
  // Only the presence of these fields is checked, because the times differ from one execution to
  // the next.
  for (const char* field : {"stepId", "count", "errors", "min", "max", "avg", "p90", "last"})
    EXPECT_TRUE(stats["steps"][0].contains(field)) << field;
  EXPECT_TRUE(stats["timeline"][0].contains("avgMs"));
  // How many events arrive depends on timing, so only the last one is compared. It must equal the
  // reply, or a page that follows the events would end on other numbers than the caller.
  const auto published = events.payloads("load-stats");
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back()["loadTestId"], "l");
  EXPECT_EQ(published.back()["stats"], stats);
  EXPECT_TRUE(events.payloads("run-property").empty()) << "runs write into copies, never into the page's project";
}

// Virtual users check schema compliance at the same time against one validator of the stored
// description: every valid answer passes and every wrong one fails, none lost or mixed up.
TEST_F(LoadCommands, UsersCheckSchemaComplianceAtTheSameTime) {
  Reply imported = call("wsdl_import", {{"url", std::string(VELMORA_FIXTURES) + "/wsdl/orders/orders.wsdl"}});
  ASSERT_TRUE(imported.ok()) << imported.error();
  const Json interfaces = imported.result()["interfaces"];
  const std::string url = interfaces[0]["definitionUrl"].get<std::string>();
  // The valid answer is generated from the same description the check uses, so it cannot drift
  // away from the schema.
  Reply sample = call("sample_message", {{"url", url}, {"operation", "getOrder"}, {"kind", "response"},
                                         {"bindingName", "{urn:orders}OrderSoap"},
                                         {"definitions", imported.result()["definitions"][url]}});
  ASSERT_TRUE(sample.ok()) << sample.error();
  const std::string valid = sample.result().get<std::string>();
  // The path alone picks the answer: /ok gets the valid sample, any other path the invalid one.
  // The handler refers to the local string above, which is declared first and so outlives the
  // server.
  LoopbackServer soap{[&](const ServedRequest& request) {
    return ServedResponse{200, "", {{"Content-Type", "text/xml"}},
                          request.target == "/ok" ? valid : soap_steps::invalidGetOrderResponse()};
  }};
  Json p = project({"", "", 4, model::LimitType::count, 24, 0, 0});
  p["interfaces"] = interfaces;
  p["definitions"] = imported.result()["definitions"];
  Json& testCase = p["testSuites"][0]["testCases"][0];
  // Bad fails in every run, and a failed step must not cut the case short.
  testCase["abortOnError"] = false;
  // Replaces the Get and Move steps of the fixture, so index 0 of the statistics is Good and index
  // 1 is Bad.
  testCase["steps"] = Json::array({model::toJson(soap_steps::getOrderStep("Good", interfaces[0], soap.url("/ok"))),
                                   model::toJson(soap_steps::getOrderStep("Bad", interfaces[0], soap.url("/bad")))});
  Reply reply = call("load_start", {{"project", p}, {"loadTestId", "l"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& stats = reply.result();
  ASSERT_EQ(stats["steps"].size(), 2u) << stats.dump();
  EXPECT_EQ(stats["steps"][0]["count"], 24);
  EXPECT_EQ(stats["steps"][0]["errors"], 0) << stats.dump();
  EXPECT_EQ(stats["steps"][1]["count"], 24);
  // With 24 runs the errors must be exactly 0 and 24. A single verdict handed to the wrong user
  // would show as 1 or 23.
  EXPECT_EQ(stats["steps"][1]["errors"], 24) << stats.dump();
}

TEST_F(LoadCommands, RunCancelEndsItAndNoOtherRunStartsMeanwhile) {
  std::promise<void> publishedOnce;
  std::once_flag once;
  events.onEvent = [&](const std::string& name, const Json&) {
    if (name == "load-stats") std::call_once(once, [&] { publishedOnce.set_value(); });
  };
  std::future<Reply> first = start(
      "load_start",
      {{"project", project({"", "", 2, model::LimitType::time, 600, 0, 0}, {testing::delayStep("Wait", 600000)})}, {"loadTestId", "l"}});
  ASSERT_EQ(publishedOnce.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Reply other = call("run_start", {{"project", project({})}, {"target", {{"kind", "case"}, {"id", "c"}}}});
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other.result().is_null());
  Reply second = call("load_start", {{"project", project({})}, {"loadTestId", "l"}});
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.result().is_null());
  Reply cancelled = cancelRun(std::move(first));
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_EQ(cancelled.result()["status"], "cancelled");
  EXPECT_EQ(cancelled.result()["runs"], 0) << "runs cut short by the cancel are not counted";
}

TEST_F(LoadCommands, BadArguments) {
  struct Case {
    Json args;
    std::string error;
  };
  // An unknown id, a missing argument and an argument of the wrong type. The last two are refused
  // while decoding and name the argument at fault.
  const Case cases[] = {
      {{{"project", project({})}, {"loadTestId", "nope"}}, "No load test"},
      {{{"project", project({})}}, "invalid args `loadTestId`"},
      {{{"project", Json::array()}, {"loadTestId", "l"}}, "invalid args `project`"},
  };
  for (const auto& c : cases) {
    Reply reply = call("load_start", c.args);
    ASSERT_FALSE(reply.ok()) << c.args.dump();
    EXPECT_NE(reply.error().find(c.error), std::string::npos) << reply.error();
  }
}

// The script goes where the save dialog said, under that name, its processor beside it; the
// transfer becomes a capture and the page gets what was left out.
TEST_F(LoadCommands, ExportWritesTheScriptWhereTheDialogSaid) {
  velmora::test_support::TempDir dir;
  const std::string path = (dir / "shop-load.yml").string();
  auto read = [](const std::string& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  };
  Reply reply = call("load_export", {{"project", project({"", "", 2, model::LimitType::time, 5, 0, 0}, {testing::scriptStep("Log", "1")})},
                                     {"loadTestId", "l"}, {"path", path}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.result()["files"], Json::array({path, (dir / "processor.js").string()}));
  ASSERT_EQ(reply.result()["notCarried"].size(), 1u);
  EXPECT_EQ(reply.result()["secrets"], Json::array());
  const std::string script = read(path);
  EXPECT_NE(script.find("# Run it with: npx artillery run shop-load.yml"), std::string::npos) << script;
  EXPECT_NE(script.find("as: \"capture1\""), std::string::npos) << script;
  EXPECT_NE(read((dir / "processor.js").string()).find("const limitMs = 5000;"), std::string::npos);

  EXPECT_EQ(call("load_export", {{"project", project({})}, {"loadTestId", "nope"}, {"path", path}}).error(), "No load test");
  EXPECT_FALSE(call("load_export", {{"project", project({})}, {"loadTestId", "l"}, {"path", (dir / "no" / "x.yml").string()}}).ok());
}

// The page hands its last statistics back; the report shows them with the load test's settings.
TEST_F(LoadCommands, ReportWritesThePageStatisticsAsHtml) {
  velmora::test_support::TempDir dir;
  const Json loadProject = project({"", "", 2, model::LimitType::count, 4, 0, 0});
  Reply run = call("load_start", {{"project", loadProject}, {"loadTestId", "l"}});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.result()["steps"][0]["samples"], 4);
  const std::string path = (dir / "load.html").string();
  Reply written = call("load_report", {{"project", loadProject}, {"loadTestId", "l"}, {"stats", run.result()}, {"path", path}});
  ASSERT_TRUE(written.ok()) << written.error();
  std::stringstream page;
  page << std::ifstream(path).rdbuf();
  EXPECT_NE(page.str().find("<title>Load test report: L</title>"), std::string::npos);
  EXPECT_NE(page.str().find("<rect class=\"passed\""), std::string::npos);

  EXPECT_EQ(call("load_report", {{"project", loadProject}, {"loadTestId", "x"}, {"stats", run.result()}, {"path", path}}).error(),
            "No load test");
  EXPECT_NE(call("load_report", {{"project", loadProject}, {"loadTestId", "l"}, {"stats", Json{{"runs", "many"}}}, {"path", path}})
                .error()
                .find("invalid args `stats`"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::api
