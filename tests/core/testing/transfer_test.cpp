#include "core/model/json.h"
#include "core/testing/run_fixture.h"
#include "core/testing/run_properties.h"
#include "core/testing/transfer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/case_table.h"

namespace velmora::testing {
namespace {

using model::PropertyTransfer;
using model::TransferEnd;

constexpr const char* loginXml =
    "<r xmlns:ns='urn:s'><ns:sessionId>abc 123</ns:sessionId><ns:empty/></r>";
// Two equal elements make the first match differ from all matches. Successful writes bring the
// namespace back in double quotes, while failed ones must leave this text exactly as it is.
constexpr const char* orderXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<o xmlns:ns='urn:o'><ns:id>1</ns:id><ns:id>2</ns:id></o>";
// Goes in front of an XPath so that its prefix resolves. It fits the Login response; the order
// uses another namespace under the same prefix and needs its own declaration.
constexpr const char* ns = "declare namespace ns='urn:s';\n";

class TransferTest : public ::testing::Test {
 protected:
  // Steps and properties are put into h.testCase first and copied into the project at the end, so
  // anything meant for the project has to be set before that copy. The table test also calls this
  // by hand to reset the data between cases.
  void SetUp() override {
    h.testCase.properties = {{"x", "old"}, {"empty", ""}};
    h.testCase.steps = {restStep("Login", "http://h", "/login"), restStep("Order", "http://h", "/o", model::HttpMethod::POST, orderXml),
                        restStep("Json", "http://h", "/j", model::HttpMethod::POST, R"({"user": {"id": 0}})"),
                        propertiesStep("Props", {{"a", "1"}}), transferStep("Move", {})};
    // Relies on Login being the first step: std::get throws if the step at index 0 is not a REST
    // request.
    std::get<model::RestRequestStep>(h.testCase.steps[0].body).request.params = {{"token", "t0"}};
    h.project.testSuites = {h.suite};
    h.project.testSuites[0].testCases = {h.testCase};
  }

  // Stores an exchange as if Login had run. The key must be the step's id and not its name, or the
  // transfer finds no response.
  void loginAnswered(std::string body) {
    requests::Exchange exchange;
    exchange.response.emplace();
    exchange.response->status = 200;
    exchange.response->body = std::move(body);
    h.exchanges["id-Login"] = exchange;
  }

  // Uses a new context for the read, so the value has to come from the harness and not from the
  // context that did the transfer. An empty optional means the property can't be found, which
  // differs from an empty string.
  std::optional<std::string> read(std::string_view step, std::string_view property) {
    RunContext context = h.contextFor(h.liveCase());
    return readStepProperty(context, step, property);
  }

  TransferResult tryOne(const PropertyTransfer& transfer) {
    RunContext context = h.contextFor(h.liveCase());
    return tryTransfer(context, transfer);
  }

  RunHarness h;
};

// The tweak is a plain function pointer, so just lambdas without captures fit; null leaves the
// transfer as built.
PropertyTransfer make(TransferEnd source, TransferEnd target, void (*tweak)(PropertyTransfer&) = nullptr) {
  PropertyTransfer t = transfer(std::move(source), std::move(target));
  if (tweak) tweak(t);
  return t;
}

TEST_F(TransferTest, SourcesTargetsAndTheirMessages) {
  struct Case {
    const char* name;
    std::optional<std::string> loginResponse;  // nothing: Login has not run
    PropertyTransfer transfer;
    std::string status;
    std::string message;
    TransferEnd check;  // read back after the transfer (path ignored)
    std::optional<std::string> value;
  };
  const std::string sid = std::string(ns) + "//ns:sessionId";
  auto nullOnMissing = [](PropertyTransfer& t) { t.setNullOnMissingSource = true; };
  auto ignoreEmpty = [](PropertyTransfer& t) { t.ignoreEmpty = true; };
  auto toAll = [](PropertyTransfer& t) { t.transferToAll = true; };
  const Case cases[] = {
      {"XPath from a response into a case property", loginXml, make({"Login", "Response", sid}, {"#TestCase#", "sid", ""}),
       "passed", "“abc 123” → #TestCase#sid", {"#TestCase#", "sid", ""}, "abc 123"},
      {"no exchange, null on missing", {}, make({"Login", "Response", sid}, {"#TestCase#", "x", ""}, nullOnMissing), "passed",
       "“” → #TestCase#x", {"#TestCase#", "x", ""}, ""},
      {"no exchange", {}, make({"Login", "Response", sid}, {"#TestCase#", "x", ""}), "failed",
       "Source not found: Login › Response (XPath)", {"#TestCase#", "x", ""}, "old"},
      {"an XPath without match is missing", loginXml, make({"Login", "Response", "//none"}, {"#TestCase#", "x", ""}), "failed",
       "Source not found: Login › Response (XPath)", {"#TestCase#", "x", ""}, "old"},
      {"a JSONPath without match is missing", R"({"a": 1})", make({"Login", "Response", " $.b"}, {"#TestCase#", "x", ""}),
       "failed", "Source not found: Login › Response (JSONPath)", {"#TestCase#", "x", ""}, "old"},
      {"a source that isn't XML", "plain", make({"Login", "Response", "//a"}, {"#TestCase#", "x", ""}), "failed",
       "Login › Response (XPath) isn't XML", {"#TestCase#", "x", ""}, "old"},
      {"JSONPath picks a value", R"({"a": {"b": [true, 2]}})", make({"Login", "Response", "$.a.b"}, {"#TestCase#", "x", ""}),
       "passed", "“[true,2]” → #TestCase#x", {"#TestCase#", "x", ""}, "[true,2]"},
      {"empty values are ignored on request", loginXml, make({"#TestCase#", "empty", ""}, {"#TestCase#", "x", ""}, ignoreEmpty),
       "skipped", "Source is empty, nothing transferred", {"#TestCase#", "x", ""}, "old"},
      {"into the first match of a request body", loginXml, make({"#TestCase#", "x", ""}, {"Order", "Request", "declare namespace ns='urn:o';//ns:id"}),
       "passed", "“old” → Order › Request (XPath)", {"Order", "Request", ""},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<o xmlns:ns=\"urn:o\"><ns:id>old</ns:id><ns:id>2</ns:id></o>"},
      {"into every match", loginXml, make({"#TestCase#", "x", ""}, {"Order", "Request", "//*[local-name()='id']"}, toAll), "passed",
       "“old” → Order › Request (XPath)", {"Order", "Request", ""},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<o xmlns:ns=\"urn:o\"><ns:id>old</ns:id><ns:id>old</ns:id></o>"},
      {"a target path without match", loginXml, make({"#TestCase#", "x", ""}, {"Order", "Request", "//nothing"}), "failed",
       "Target path matches nothing: Order › Request (XPath)", {"Order", "Request", ""}, orderXml},
      {"a target path that gives no nodes", loginXml, make({"#TestCase#", "x", ""}, {"Order", "Request", "count(//*)"}), "failed",
       "The target XPath must return nodes (e.g. //ns:id), not a value", {"Order", "Request", ""}, orderXml},
      {"a number into JSON", loginXml, make({"Props", "a", ""}, {"Json", "Request", "$.user.id"}), "passed",
       "“1” → Json › Request (JSONPath)", {"Json", "Request", ""}, R"({"user":{"id":1}})"},
      {"text into JSON", loginXml, make({"#TestCase#", "x", ""}, {"Json", "Request", "$.user.id"}), "passed",
       "“old” → Json › Request (JSONPath)", {"Json", "Request", ""}, R"({"user":{"id":"old"}})"},
      {"a path into a missing property", loginXml, make({"#TestCase#", "x", ""}, {"#TestCase#", "nope", "//a"}), "failed",
       "Target not found: #TestCase#nope (XPath)", {"#TestCase#", "nope", ""}, {}},
      {"a response can't be written", loginXml, make({"#TestCase#", "x", ""}, {"Login", "Response", ""}), "failed",
       "Can't write to Login › Response", {"Login", "Response", ""}, loginXml},
      {"a step that doesn't exist can't be written", loginXml, make({"#TestCase#", "x", ""}, {"Ghost", "a", ""}), "failed",
       "Can't write to Ghost › a", {"Ghost", "a", ""}, {}},
      {"a REST parameter", loginXml, make({"#TestCase#", "x", ""}, {"Login", "token", ""}), "passed", "“old” → Login › token",
       {"Login", "Endpoint", ""}, "http://h"},
      {"a target without a property name creates nothing", loginXml, make({"#TestCase#", "x", ""}, {"#TestCase#", "", ""}), "failed",
       "The target names no property: #TestCase#", {"#TestCase#", "", ""}, {}},
      {"nor a blank one in a properties step", loginXml, make({"#TestCase#", "x", ""}, {"Props", " ", ""}), "failed",
       "The target names no property: Props ›  ", {"Props", " ", ""}, {}},
      {"a properties step gets a new property", loginXml, make({"Login", "Duration", ""}, {"Props", "b", ""}), "passed",
       "“0” → Props › b", {"Props", "b", ""}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    h.exchanges.clear();
    if (c.loginResponse) loginAnswered(*c.loginResponse);
    const TransferResult result = tryOne(c.transfer);
    EXPECT_EQ(toText(result.status), c.status);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(read(c.check.step, c.check.property), c.value);
  }
}

// The active environment takes a write when it already has the property: host goes to env1 and the
// project's "p" stays. fresh is unknown there and lands in the project.
TEST_F(TransferTest, ProjectWritesGoToTheActiveEnvironmentWhenItHasTheProperty) {
  h.project.properties = {{"host", "p"}};
  h.project.environments = std::vector<model::Environment>{{"env1", "Test", {{"host", "e"}}}};
  h.environmentId = "env1";
  RunContext context = h.contextFor(h.liveCase());
  writeStepProperty(context, "#Project#", "host", "E2");
  writeStepProperty(context, "#Project#", "fresh", "P2");
  EXPECT_EQ(h.project.environments->at(0).properties, (std::vector<model::Property>{{"host", "E2"}}));
  EXPECT_EQ(h.project.properties, (std::vector<model::Property>{{"host", "p"}, {"fresh", "P2"}}));
  // ASSERT guards the indexing below. The log has to name the owner that was really changed, once
  // per write.
  ASSERT_EQ(h.writes.size(), 2u);
  EXPECT_EQ(h.writes[0].scope + "/" + h.writes[0].ownerId, "environment/env1");
  EXPECT_EQ(h.writes[1].scope + "/" + h.writes[1].ownerId, "project/p1");
  EXPECT_EQ(readStepProperty(context, "#Project#", "host"), "E2");
}

// The page applies the run's reported writes to the open project by the same table.
TEST(StepPropertyWrite, WhatEachKindOfStepTakes) {
  for (const auto& c : velmora::test_support::caseTable("step_property_write")) {
    SCOPED_TRACE(c.at("why").get<std::string>());
    RunHarness h;
    h.testCase.steps = {model::testStepFromJson(c.at("step"))};
    h.project.testSuites = {h.suite};
    h.project.testSuites[0].testCases = {h.testCase};
    RunContext context = h.contextFor(h.liveCase());
    const std::string step = c.at("step").at("name"), name = c.at("name"), value = c.at("value");
    if (c.at("after").is_null()) {
      EXPECT_THROW(writeStepProperty(context, step, name, value), RunError);
      EXPECT_EQ(model::toJson(h.liveCase().steps[0]), model::toJson(model::testStepFromJson(c.at("step"))));
      continue;
    }
    writeStepProperty(context, step, name, value);
    EXPECT_EQ(model::toJson(h.liveCase().steps[0]), model::toJson(model::testStepFromJson(c.at("after"))));
    ASSERT_EQ(h.writes.size(), 1u);
    EXPECT_EQ(h.writes[0].scope + "/" + h.writes[0].ownerId, "step/" + c.at("step").at("id").get<std::string>());
  }
}

// A disabled transfer doesn't spoil the step and isn't counted, so one of two gives "1 value
// transferred". A failed one makes the step fail, but the transfer after it still runs.
TEST_F(TransferTest, AStepTriesEveryTransferAndSkipsDisabledOnes) {
  loginAnswered(loginXml);
  PropertyTransfer off = make({"#TestCase#", "x", ""}, {"#TestCase#", "y", ""});
  off.disabled = true;
  PropertyTransfer broken = make({"Ghost", "a", ""}, {"#TestCase#", "y", ""});
  PropertyTransfer good = make({"#TestCase#", "x", ""}, {"#TestCase#", "z", ""});
  StepResult result;
  RunContext context = h.contextFor(h.liveCase());
  runTransferStep(context, model::TransferStep{{off, good}}, result);
  EXPECT_EQ(toText(result.status), "passed");
  EXPECT_EQ(result.transfers[0].message, "deaktiviert");
  EXPECT_EQ(summaryMessage(result, text::Language::en), "1 value transferred");
  runTransferStep(context, model::TransferStep{{broken, good}}, result);
  EXPECT_EQ(toText(result.status), "failed");
  EXPECT_EQ(toText(result.transfers[1].status), "passed");
  EXPECT_EQ(summaryMessage(result, text::Language::de), "T: Source not found: Ghost › a");
}

// Up to 60 characters stay whole; from 61 on, the first 57 are kept and an ellipsis is added. Runs
// of whitespace shrink to one blank and the ends are trimmed.
TEST(DisplayText, ShortensLongValues) {
  EXPECT_EQ(shortForDisplay("  a \n\t b  "), "a b");
  EXPECT_EQ(shortForDisplay(std::string(60, 'x')), std::string(60, 'x'));
  EXPECT_EQ(shortForDisplay(std::string(61, 'x')), std::string(57, 'x') + "…");
  EXPECT_EQ(shortForDisplay(std::string(70, 'x') + ""), std::string(57, 'x') + "…");
  // "ä" takes two bytes in UTF-8, so counting bytes would cut after far fewer letters or in the
  // middle of one.
  std::string umlauts;
  for (int i = 0; i < 61; ++i) umlauts += "ä";
  std::string cut;
  for (int i = 0; i < 57; ++i) cut += "ä";
  EXPECT_EQ(shortForDisplay(umlauts), cut + "…");
}

}  // namespace
}  // namespace velmora::testing
