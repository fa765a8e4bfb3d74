#include "core/model/new_records.h"

#include "core/model/enums.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace velmora::model {
namespace {

using text::Language;

TEST(NewId, IsALowerCaseVersion4UuidAndDiffersEachTime) {
  // The fixed 4 is the version digit of a random UUID, and the [89ab] that opens the fourth group
  // is its variant.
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
  // The gap at 3 is filled although 4 is taken. A name that is free is returned without a number.
  EXPECT_EQ(uniqueName(taken, "Mock service"), "Mock service 3");
  EXPECT_EQ(uniqueName(taken, "Other"), "Other");
  EXPECT_EQ(uniqueName({}, ""), "");
}

TEST(RequestName, CountsUpFromTheNumberOfRequests) {
  std::vector<std::string> taken{"Request 1", "Request 3"};
  // Counting starts at the number of requests plus one: with two requests "Request 3" is tried
  // first, is taken, and gives way to "Request 4".
  EXPECT_EQ(requestName(taken, "Request", taken.size()), "Request 4");
  EXPECT_EQ(requestName({}, "Request", 0), "Request 1");
  // A base that already ends in a number isn't counted up from the number of requests. It is
  // taken, so it gets the first free suffix from 2, as with uniqueName.
  EXPECT_EQ(requestName(taken, "Request 1", taken.size()), "Request 1 2");
}

TEST(NewProject, ThreeNewProjectsGetNumberedNames) {
  std::vector<std::string> open;
  // Each name goes into the list before the next call, which is what makes the second and third
  // project take a number.
  for (int i = 0; i < 3; ++i) open.push_back(newProject(Language::en, open).name);
  EXPECT_EQ(open, (std::vector<std::string>{"New project", "New project 2", "New project 3"}));
  EXPECT_EQ(newProject(Language::de, {}).name, "Neues Projekt");
}

TEST(NewRestRequest, CopiesResourceThenMethodParamsAndSetsJsonForBodies) {
  RestResource resource;
  resource.params = {{"id", "1", ParamStyle::templated, false}};
  RestMethod post;
  post.method = HttpMethod::POST;
  post.params = {{"q", "", ParamStyle::query, false}};
  RestRequest request = newRestRequest(resource, post, "http://api");
  // Stops the test here if the count is wrong, as the lines below index into the list.
  ASSERT_EQ(request.params.size(), 2u);
  EXPECT_EQ(request.params[0].name, "id");
  EXPECT_EQ(request.params[1].name, "q");
  EXPECT_EQ(request.mediaType, "application/json");
  EXPECT_EQ(request.endpoint, "http://api");
  RestMethod get;
  // A method left at its default sends no body, so the media type stays empty.
  EXPECT_EQ(newRestRequest(resource, get, "").mediaType, "");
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
    // The time limit is set for each type in the table, including those that have no use for it.
    EXPECT_EQ(a.maxMs, 1000);
  }
  EXPECT_EQ(newAssertion(Language::de, AssertionType::sla).name, "Antwortzeit (SLA)");
}

TEST(NewMocks, PortsAndNames) {
  Project project;
  project.mockServices.push_back(newMockService(project, "Mock"));
  project.mockServices.push_back(newMockService(project, "Mock"));
  EXPECT_EQ(project.mockServices[0].port, 8088);
  EXPECT_EQ(project.mockServices[1].port, 8089);
  EXPECT_EQ(project.mockServices[1].name, "Mock 2");
  EXPECT_EQ(project.mockServices[0].path, "/mock");

  MockOperation operation = newMockOperation(project.mockServices[0], "getOrder", MockKind::soap);
  EXPECT_EQ(operation.dispatch, MockDispatch::sequence);
  project.mockServices[0].operations.push_back(operation);
  EXPECT_EQ(newMockOperation(project.mockServices[0], "getOrder", MockKind::soap).name, "getOrder 2");
}

}  // namespace
}  // namespace velmora::model
