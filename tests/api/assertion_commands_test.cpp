// assertion_eval and schema_validate through the command table, with a description read from a
// file and from a project's stored documents.
#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "core/model/json.h"
#include "support/int_response_wsdl.h"
#include "support/temp_dir.h"
#include "command_call.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace velmora::api {
namespace {

const std::string& wsdl = velmora::test_support::intResponseWsdl;
const auto response = velmora::test_support::intResponse;

// An exchange that got an answer, with no fault and nothing unresolved. The time is fixed at 12
// ms, which the sla case below counts on; size follows the body.
Json exchange(const std::string& body, int status = 200) {
  return {{"fault", nullptr},
          {"unresolved", Json::array()},
          {"expansionErrors", Json::array()},
          {"response", {{"status", status}, {"statusText", "OK"}, {"headers", Json::array()}, {"body", body},
                        {"timeMs", 12}, {"size", body.size()}}}};
}

struct AssertionCommands : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
  test_support::TempDir dir;

  Reply call(const std::string& name, const Json& args) { return callCommand(table, services.runtime, name, args); }

  std::string wsdlUrl() {
    // The stream is a temporary that closes at the end of this statement, so the whole description
    // is on disk before the address is handed out.
    std::ofstream(dir / "s.wsdl") << wsdl;
    return "file://" + (dir / "s.wsdl").string();
  }
};

TEST_F(AssertionCommands, EvaluatesOnTheGivenExchange) {
  const std::tuple<Json, Json, const char*, const char*> cases[] = {
      {{{"type", "contains"}, {"name", "C"}, {"token", "<n>"}}, exchange(response("1")), "passed", "“<n>” found"},
      {{{"type", "httpStatus"}, {"name", "S"}, {"codes", "200"}}, exchange("", 404), "failed", "Status 404, expected 200"},
      {{{"type", "sla"}, {"name", "T"}, {"maxMs", 5}}, exchange(""), "failed", "12 ms, 5 ms allowed"},
      {{{"type", "jsonPath"}, {"name", "J"}, {"path", "$.a"}, {"expected", "1"}}, exchange(R"({"a":1})"), "passed",
       "Value “1” as expected"},
      {{{"type", "contains"}, {"name", "D"}, {"disabled", true}}, exchange(""), "skipped", "disabled"},
      {{{"type", "schemaCompliance"}, {"name", "X"}}, exchange(response("1")), "skipped",
       "No WSDL stored, schema check not possible"},
      {{{"type", "contains"}, {"name", "N"}}, Json{{"fault", nullptr}, {"unresolved", Json::array()},
                                                   {"expansionErrors", Json::array()}, {"error", "Connection refused"}},
       "failed", "No response: Connection refused"},
  };
  for (const auto& [assertion, exchangeJson, status, message] : cases) {
    Reply reply = call("assertion_eval", {{"exchange", exchangeJson}, {"assertion", assertion}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.result()["status"], status) << assertion.dump();
    EXPECT_EQ(reply.result()["message"], message) << assertion.dump();
    EXPECT_EQ(reply.result()["name"], assertion["name"]);
    EXPECT_EQ(reply.result()["type"], assertion["type"]);
  }
  services.language = text::Language::de;
  Reply german = call("assertion_eval", {{"exchange", exchange("x")}, {"assertion", {{"type", "contains"}, {"token", "y"}}}});
  EXPECT_EQ(german.result()["message"], "„y“ nicht gefunden");
}

TEST_F(AssertionCommands, ExpandsFieldsWithTheSnapshot) {
  Json snapshot = {{"scopes", {{"Project", {{"want", "42"}}}}}, {"system", Json::object()}, {"env", Json::object()}};
  Json assertion = {{"type", "xpath"}, {"name", "X"}, {"path", "//*[local-name()='n']"}, {"expected", "${#Project#want}"}};
  Reply reply = call("assertion_eval", {{"exchange", exchange(response("42"))}, {"assertion", assertion}, {"snapshot", snapshot}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.result()["status"], "passed") << reply.result().dump();
  Reply unexpanded = call("assertion_eval", {{"exchange", exchange(response("42"))}, {"assertion", assertion}});
  EXPECT_EQ(unexpanded.result()["message"], "Expected “${#Project#want}”, got “42”");
}

// Follows the path of a real project: import a description, store its interfaces and definitions
// in the project, then evaluate with only the ids to say which operation is meant.
TEST_F(AssertionCommands, SchemaComplianceFromTheProjectsStoredDescription) {
  Reply imported = call("wsdl_import", {{"url", wsdlUrl()}});
  ASSERT_TRUE(imported.ok()) << imported.error();
  // Starts from the model's own JSON, so keys the test does not care about are present in the form
  // the model writes.
  Json project = model::toJson(model::Project{});
  project["id"] = "p";
  project["name"] = "P";
  project["interfaces"] = imported.result()["interfaces"];
  project["definitions"] = imported.result()["definitions"];
  // The ids come from the import, so they are read back here instead of being written as
  // constants.
  std::string interfaceId = project["interfaces"][0]["id"];
  std::string operationId = project["interfaces"][0]["operations"][0]["id"];
  auto eval = [&](const std::string& body) {
    return call("assertion_eval", {{"exchange", exchange(body)}, {"assertion", {{"type", "schemaCompliance"}, {"name", "S"}}},
                                   {"project", project}, {"interfaceId", interfaceId}, {"operationId", operationId}});
  };
  Reply ok = eval(response("1"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.result()["message"], "Matches the schema");
  // The body is well-formed, but x is no integer, so the assertion fails with the path of the
  // offending element while the call itself succeeds.
  Reply bad = eval(response("x"));
  EXPECT_EQ(bad.result()["status"], "failed");
  EXPECT_EQ(bad.result()["message"], "/getResponse/n: “x” isn't an integer (int)");
}

// The description may come from an address or from documents passed along. Either way the result
// is a plain list of problems, empty when the text is valid.
TEST_F(AssertionCommands, SchemaValidateByAddressOrStoredDocuments) {
  std::string url = wsdlUrl();
  Reply byUrl = call("schema_validate", {{"url", url}, {"operation", "get"}, {"text", response("x")}});
  ASSERT_TRUE(byUrl.ok()) << byUrl.error();
  EXPECT_EQ(byUrl.result(), Json::array({"/getResponse/n: “x” isn't an integer (int)"}));
  // A name under .invalid never resolves, so a correct result can only come from the content given
  // here.
  Json stored = Json::array({{{"url", "http://example.invalid/s.wsdl"}, {"content", wsdl}}});
  Reply byDocuments = call("schema_validate", {{"definitions", stored}, {"operation", "get"}, {"bindingName", "{urn:a}B"},
                                               {"text", response("7")}});
  ASSERT_TRUE(byDocuments.ok()) << byDocuments.error();
  EXPECT_EQ(byDocuments.result(), Json::array());
  // Text that isn't XML is a finding about the response, hence a successful reply with one
  // message. An operation the description lacks is a failure of the call.
  EXPECT_EQ(call("schema_validate", {{"definitions", stored}, {"operation", "get"}, {"text", "<x"}}).result(),
            Json::array({"The response isn't well-formed XML"}));
  EXPECT_FALSE(call("schema_validate", {{"definitions", stored}, {"operation", "nope"}, {"text", ""}}).ok());
}

TEST_F(AssertionCommands, MalformedArgumentsAreDecodingFailures) {
  // In order: an unknown assertion type, an object where the token should be text, a number as the
  // response, and no exchange at all. The fragment names the argument at fault, so an error blamed
  // on the other argument would not pass.
  const std::pair<Json, const char*> cases[] = {
      {{{"exchange", exchange("")}, {"assertion", {{"type", "bogus"}}}}, "invalid args `assertion`"},
      {{{"exchange", exchange("")}, {"assertion", {{"type", "contains"}, {"token", {{"a", 1}}}}}}, "invalid args `assertion`"},
      {{{"exchange", {{"response", 3}}}, {"assertion", {{"type", "contains"}}}}, "invalid args `exchange`"},
      {{{"assertion", {{"type", "contains"}}}}, "`exchange`"},
  };
  for (const auto& [args, expected] : cases) {
    Reply reply = call("assertion_eval", args);
    ASSERT_FALSE(reply.ok()) << args.dump();
    EXPECT_NE(reply.error().find(expected), std::string::npos) << reply.error();
  }
  // An empty list and no address leave no description to check against, which must fail and not
  // count as valid.
  EXPECT_FALSE(call("schema_validate", {{"definitions", Json::array()}, {"operation", "get"}, {"text", ""}}).ok());
}

}  // namespace
}  // namespace velmora::api
