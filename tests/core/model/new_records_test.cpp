#include "core/model/new_records.h"

#include "core/model/enums.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace velmora::model {
namespace {

using text::Language;

TEST(NewId, IsALowerCaseVersion4UuidAndDiffersEachTime) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = newId();
    ASSERT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UniqueName, TakesTheFirstFreeNumberFromTwo) {
  std::vector<std::string> taken{"Mock service", "Mock service 2", "Mock service 4"};
  EXPECT_EQ(uniqueName(taken, "Mock service"), "Mock service 3");
  EXPECT_EQ(uniqueName(taken, "Other"), "Other");
  EXPECT_EQ(uniqueName({}, ""), "");
}

TEST(RequestName, CountsUpFromTheNumberOfRequests) {
  std::vector<std::string> taken{"Request 1", "Request 3"};
  EXPECT_EQ(requestName(taken, "Request", taken.size()), "Request 4");
  EXPECT_EQ(requestName({}, "Request", 0), "Request 1");
  EXPECT_EQ(requestName(taken, "Request 1", taken.size()), "Request 1 2");
}

TEST(NewProject, ThreeNewProjectsGetNumberedNames) {
  std::vector<std::string> open;
  for (int i = 0; i < 3; ++i) open.push_back(newProject(Language::en, open).name);
  EXPECT_EQ(open, (std::vector<std::string>{"New project", "New project 2", "New project 3"}));
  EXPECT_EQ(newProject(Language::de, {}).name, "Neues Projekt");
}

TEST(NewSoapRequest, TakesEndpointAndBodyFromTheFirstRequestElseTheInterface) {
  SoapInterface interface;
  interface.endpoints = {"http://a/ws", "http://b/ws"};
  SoapOperation operation;
  SoapRequest fresh = newSoapRequest(interface, operation);
  EXPECT_EQ(fresh.name, "Request 1");
  EXPECT_EQ(fresh.endpoint, "http://a/ws");
  EXPECT_EQ(fresh.timeoutMs, 60000);
  EXPECT_FALSE(fresh.auth);

  operation.requests.push_back({"r1", "Request 1", "http://c/ws", "<body/>", {}, 60000, std::nullopt});
  SoapRequest second = newSoapRequest(interface, operation);
  EXPECT_EQ(second.name, "Request 2");
  EXPECT_EQ(second.endpoint, "http://c/ws");
  EXPECT_EQ(second.body, "<body/>");
  EXPECT_EQ(newSoapRequest(interface, operation, "<sample/>").body, "<sample/>");
}

TEST(NewRestRequest, CopiesResourceThenMethodParamsAndSetsJsonForBodies) {
  RestResource resource;
  resource.params = {{"id", "1", ParamStyle::templated, false}};
  RestMethod post;
  post.method = HttpMethod::POST;
  post.params = {{"q", "", ParamStyle::query, false}};
  RestRequest request = newRestRequest(resource, post, "http://api");
  ASSERT_EQ(request.params.size(), 2u);
  EXPECT_EQ(request.params[0].name, "id");
  EXPECT_EQ(request.params[1].name, "q");
  EXPECT_EQ(request.mediaType, "application/json");
  EXPECT_EQ(request.endpoint, "http://api");
  RestMethod get;
  EXPECT_EQ(newRestRequest(resource, get, "").mediaType, "");
}

TEST(NewSteps, RequestStepsCopyTheRequestUnderTheStepsIdAndName) {
  TestCase testCase;
  SoapInterface interface{"i1", "Binding", "1.1", "", "", {}, {}};
  SoapOperation operation{"o1", "getOrder", "", std::nullopt, {}};
  SoapRequest request{"r1", "Request 1", "http://x", "<a/>", {{"X", "1", true}}, 5000, std::nullopt};
  TestStep step = newRequestStep(Language::en, testCase, request, interface, operation);
  EXPECT_EQ(step.name, "getOrder");
  ASSERT_EQ(step.type(), StepType::request);
  const auto& body = std::get<RequestStep>(step.body);
  EXPECT_EQ(body.request.id, step.id);
  EXPECT_EQ(body.request.name, step.name);
  EXPECT_EQ(body.request.body, "<a/>");
  EXPECT_EQ(body.interfaceId, "i1");
  ASSERT_EQ(body.assertions.size(), 2u);
  EXPECT_EQ(body.assertions[0].name, "SOAP-Response");
  EXPECT_EQ(body.assertions[1].name, "Not SOAP Fault");

  RestService service{"s1", "Shop", {}, {}, {}};
  RestResource resource{"res1", "orders", "/orders", {}, {}};
  RestMethod method{"m1", "GET", HttpMethod::GET, {}, {}};
  RestRequest rest{"q1", "Request 2", "http://x", {}, {}, "", "", 60000, std::nullopt};
  TestStep restStep = newRestRequestStep(testCase, rest, service, resource, method);
  EXPECT_EQ(restStep.name, "GET orders");
  const auto& restBody = std::get<RestRequestStep>(restStep.body);
  EXPECT_EQ(restBody.path, "/orders");
  ASSERT_EQ(restBody.assertions.size(), 1u);
  EXPECT_EQ(restBody.assertions[0].codes, "200");
}

TEST(NewSteps, OtherTypesAreNamedByTheirLabelUniquelyInTheCase) {
  TestCase testCase;
  testCase.steps.push_back(newStep(Language::en, testCase, StepType::delay));
  testCase.steps.push_back(newStep(Language::en, testCase, StepType::delay));
  EXPECT_EQ(testCase.steps[0].name, "Delay");
  EXPECT_EQ(testCase.steps[1].name, "Delay 2");
  EXPECT_EQ(std::get<DelayStep>(testCase.steps[0].body).delayMs, 1000);
  TestStep script = newStep(Language::de, testCase, StepType::script);
  EXPECT_EQ(script.name, "Skript");
  const auto& body = std::get<ScriptStep>(script.body);
  EXPECT_EQ(body.language, ScriptLanguage::javascript);
  EXPECT_TRUE(body.script.ends_with("log.info('Hallo')\n"));
}

TEST(NewTransfer, SourcesTheFirstRequestStepsResponse) {
  TestCase testCase;
  TransferStep transfers;
  PropertyTransfer none = newTransfer(testCase, transfers);
  EXPECT_EQ(none.name, "Transfer 1");
  EXPECT_EQ(none.source.step, "#TestCase#");
  EXPECT_EQ(none.source.property, "");
  EXPECT_TRUE(none.setNullOnMissingSource);

  TestStep login;
  login.name = "Login";
  login.body = RestRequestStep{};
  testCase.steps = {newStep(text::Language::en, testCase, StepType::delay), login};
  transfers.transfers.push_back(none);
  PropertyTransfer second = newTransfer(testCase, transfers);
  EXPECT_EQ(second.name, "Transfer 2");
  EXPECT_EQ(second.source.step, "Login");
  EXPECT_EQ(second.source.property, "Response");
  EXPECT_EQ(second.target.step, "#TestCase#");
}

TEST(NewAssertion, DefaultsByType) {
  struct Case { AssertionType type; std::string name, path, expected, codes; };
  const Case cases[] = {
      {AssertionType::jsonPath, "JSONPath Match", "$.", "", ""},
      {AssertionType::jsonPathExists, "JSONPath Existence", "$.", "true", ""},
      {AssertionType::jsonPathCount, "JSONPath Count", "$.", "1", ""},
      {AssertionType::httpStatus, "Valid HTTP Status", "", "", "200"},
      {AssertionType::invalidHttpStatus, "Invalid HTTP Status", "", "", "500"},
      {AssertionType::sla, "Response SLA", "", "", ""},
  };
  for (const auto& c : cases) {
    Assertion a = newAssertion(Language::en, c.type);
    EXPECT_EQ(a.name, c.name);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.expected, c.expected);
    EXPECT_EQ(a.codes, c.codes);
    EXPECT_EQ(a.maxMs, 1000);
  }
  EXPECT_EQ(newAssertion(Language::de, AssertionType::sla).name, "Antwortzeit (SLA)");
}

TEST(NewMocks, PortsNamesAndResponses) {
  Project project;
  project.mockServices.push_back(newMockService(project, "Mock"));
  project.mockServices.push_back(newMockService(project, "Mock"));
  EXPECT_EQ(project.mockServices[0].port, 8088);
  EXPECT_EQ(project.mockServices[1].port, 8089);
  EXPECT_EQ(project.mockServices[1].name, "Mock 2");
  EXPECT_EQ(project.mockServices[0].path, "/mock");

  MockOperation operation = newMockOperation(project.mockServices[0], "getOrder", MockKind::soap);
  EXPECT_EQ(operation.dispatch, MockDispatch::sequence);
  EXPECT_EQ(newMockRule(Language::en, operation).response, "");
  MockResponse first = newMockResponse(operation);
  first.mediaType = "text/xml";
  operation.responses.push_back(first);
  EXPECT_EQ(first.name, "Response 1");
  MockResponse second = newMockResponse(operation);
  EXPECT_EQ(second.name, "Response 2");
  EXPECT_EQ(second.mediaType, "text/xml");
  EXPECT_EQ(second.status, 200);
  MockRule rule = newMockRule(Language::de, operation);
  EXPECT_EQ(rule.name, "Regel 1");
  EXPECT_EQ(rule.response, "Response 1");
}

TEST(NewEnvironment, CopiesNamedProjectProperties) {
  Project project;
  project.properties = {{"host", "a"}, {"", "ignored"}, {"user", "b"}};
  Environment environment = newEnvironment(project, "Test");
  EXPECT_EQ(environment.properties, (std::vector<Property>{{"host", "a"}, {"user", "b"}}));
}

}  // namespace
}  // namespace velmora::model
