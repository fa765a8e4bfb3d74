#include "core/model/json.h"

#include "core/model/record_tree.h"
#include "core/model/sample_project.h"
#include "support/engine_api.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::model {
namespace {

TEST(ProjectJson, RoundTripsEveryRecordKind) {
  Project project = test_support::sampleProject();
  Json json = toJson(project);
  EXPECT_EQ(projectFromJson(json), project);
  // Through text too, as the bridge carries it.
  EXPECT_EQ(projectFromJson(Json::parse(json.dump())), project);
}

// The page's record types are generated from the description of the records: every field the
// engine writes, and every one it must, is described there, with its type.
TEST(ProjectJson, IsWhatTheDescriptionOfTheRecordsSays) {
  std::string problems;
  for (const Project& project : {test_support::sampleProject(), Project{}})
    for (const auto& problem : velmora::test_support::typeProblems("Project", toJson(project))) problems += problem + "\n";
  EXPECT_EQ(problems, "");
}

TEST(ProjectJson, UsesTheRecordFieldNamesAndLeavesOutAbsentFields) {
  Project project = test_support::sampleProject();
  Json json = toJson(project);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "properties", "environments", "auth", "wss", "interfaces",
                                            "definitions", "board", "collections", "restServices", "testSuites",
                                            "mockServices"}));
  EXPECT_EQ(json["auth"], Json::parse(R"({"type":"basic","username":"${#Env#USER}","password":"geheim"})"));
  const Json& operation = json["interfaces"][0]["operations"][1];
  EXPECT_FALSE(operation.contains("documentation"));
  const Json& step = json["testSuites"][0]["testCases"][0]["steps"][0];
  EXPECT_EQ(step["request"]["id"], "step-1");
  EXPECT_FALSE(step.contains("disabled"));
  EXPECT_FALSE(step.contains("body"));
  EXPECT_EQ(json["testSuites"][0]["testCases"][0]["steps"][1]["disabled"], true);
  EXPECT_EQ(json["mockServices"][0]["public"], true);
  EXPECT_FALSE(json["mockServices"][1].contains("public"));
  const Json& restOp = json["mockServices"][0]["operations"][1];
  EXPECT_EQ(restOp["method"], "PUT");
  EXPECT_FALSE(restOp.contains("interfaceId"));
  EXPECT_FALSE(json["mockServices"][0]["operations"][0].contains("method"));
  // Numbers keep their kind: whole numbers as integers, others as they are.
  EXPECT_TRUE(json["interfaces"][0]["operations"][0]["requests"][0]["timeoutMs"].is_number_integer());
  EXPECT_EQ(json["restServices"][0]["resources"][0]["methods"][0]["requests"][0]["timeoutMs"], 1.5);
  // An assertion carries only its type's fields.
  const Json& sla = step["assertions"][2];
  EXPECT_EQ(sla, Json::parse(R"({"type":"sla","name":"Fast","maxMs":250})"));
}

// Lists are written even when empty, and "definitions" as an empty object, while the unset "auth"
// and "environments" have no key at all.
TEST(ProjectJson, NewProjectHasEmptyListsAndNoOptionalFields) {
  Project project;
  project.id = "p";
  project.name = "n";
  EXPECT_EQ(toJson(project).dump(),
            R"({"id":"p","name":"n","properties":[],"interfaces":[],"definitions":{},"board":[],"collections":[],)"
            R"("restServices":[],"testSuites":[],"mockServices":[]})");
}

TEST(ProjectJson, FaultyRecordsFailWithTheFileMessages) {
  struct Case { const char* json; const char* message; };
  // A message names the way to the faulty record, from suite to case to step. The escapes are the
  // UTF-8 bytes of the German quotes and the angle sign. A hex escape runs on over further hex
  // digits, so the character after each must not be one. The operation without a name appears as
  // "undefined".
  const Case cases[] = {
      {R"([])", "Projekt: object expected"},
      {R"({"name":"x"})", "id: text expected"},
      {R"({"id":"p","name":"x","testSuites":[{"id":"s","name":"S","testCases":[{"id":"c","name":"C",)"
       R"("steps":[{"id":"st","name":"Call","type":"request","interfaceId":"","operationId":""}]}]}]})",
       "Test-Suite \xE2\x80\x9ES\xE2\x80\x9C \xE2\x80\xBA C \xE2\x80\xBA Call: request: object expected"},
      {R"({"id":"p","name":"x","mockServices":[{"id":"m","name":"M","operations":[{"id":"o","dispatch":"fancy"}]}]})",
       "Mock \xE2\x80\x9EM\xE2\x80\x9C \xE2\x80\xBA undefined: unknown dispatch fancy"},
  };
  for (const auto& c : cases) {
    // Catching by hand gives access to the text of the error. Input that is accepted is reported,
    // and the loop goes on with the next case.
    try {
      projectFromJson(Json::parse(c.json));
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const RecordError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(RecordJson, SingleRecordsRoundTrip) {
  Project project = test_support::sampleProject();
  const TestCase& testCase = project.testSuites[0].testCases[0];
  EXPECT_EQ(testCaseFromJson(toJson(testCase)), testCase);
  for (const TestStep& step : testCase.steps) EXPECT_EQ(testStepFromJson(toJson(step)), step);
  const SoapRequest& soap = project.interfaces[0].operations[0].requests[0];
  EXPECT_EQ(soapRequestFromJson(toJson(soap)), soap);
  const RestRequest& rest = project.restServices[0].resources[0].methods[0].requests[0];
  EXPECT_EQ(restRequestFromJson(toJson(rest)), rest);
  EXPECT_EQ(mockServiceFromJson(toJson(project.mockServices[0])), project.mockServices[0]);
  EXPECT_EQ(authFromJson(toJson(*project.auth)), *project.auth);
}

TEST(LineBreaks, CarriageReturnsBecomeLineFeeds) {
  // "\r\n" counts as one break, so the "\n\r\n" at the end becomes two line feeds and not three.
  EXPECT_EQ(normaliseLineBreaks("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
  EXPECT_EQ(normaliseLineBreaks("\r"), "\n");
}

}  // namespace
}  // namespace velmora::model
