#include "core/mocks/matching.h"

#include <gtest/gtest.h>

namespace velmora::mocks {
namespace {

// The prefix has to end at a segment border, so "/mock" doesn't cover "/mockery". Blanks around
// the service path and a slash at its end are ignored, and the result starts with a slash even
// when nothing is left.
TEST(RelativePath, ServicePathPrefixesRequestPaths) {
  struct Case {
    const char* service;
    const char* request;
    std::optional<std::string> relative;
  } cases[] = {
      {"/mock", "/mock", "/"},
      {"/mock", "/mock/orders/7", "/orders/7"},
      {"/mock/", "/mock/orders", "/orders"},
      {" /mock ", "/mock/x", "/x"},
      {"/mock", "/mockery", std::nullopt},
      {"/mock", "/other", std::nullopt},
      {"", "/anything/at/all", "/anything/at/all"},
      {"/", "/x", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(relativePath(c.service, c.request), c.relative) << c.service << " " << c.request;
}

// Header and parameter names are compared without regard to case, and quotes and outer blanks are
// removed. A header of just two quotes gives an empty action, which differs from having none.
TEST(SoapAction, HeaderFirstThenContentTypeParameter) {
  struct Case {
    std::vector<Header> headers;
    std::optional<std::string> action;
  } cases[] = {
      {{{"soapaction", "\"urn:Get\""}}, "urn:Get"},
      {{{"SOAPAction", "  urn:Get  "}}, "urn:Get"},
      {{{"soapaction", "\"\""}}, ""},
      {{{"content-type", "application/soap+xml;charset=UTF-8;action=\"urn:Put\""}}, "urn:Put"},
      {{{"content-type", "application/soap+xml; ACTION = urn:Put;charset=utf-8"}}, "urn:Put"},
      {{{"soapaction", "urn:A"}, {"content-type", "application/soap+xml;action=urn:B"}}, "urn:A"},
      {{{"content-type", "text/xml"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(soapActionOf(c.headers), c.action);
}

TEST(BodyElement, FirstChildOfBodyBelowAnEnvelope) {
  struct Case {
    const char* body;
    std::optional<std::string> element;
  } cases[] = {
      {"<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body><m:GetOrder xmlns:m='urn:m'/></s:Body></s:Envelope>",
       "GetOrder"},
      {"  <Envelope><Header/><Body>\n <Ping/><Pong/></Body></Envelope>", "Ping"},
      {"<Envelope><Body></Body></Envelope>", std::nullopt},
      {"<Root><Body><Ping/></Body></Root>", std::nullopt},
      {"{\"json\": true}", std::nullopt},
      {"<Envelope><Body><broken></Body>", std::nullopt},
      // The body is text already, whatever its declaration names.
      {"<?xml version='1.0' encoding='UTF-16'?><Envelope><Body><Ping/></Body></Envelope>", "Ping"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><Envelope><Body><Größe/></Body></Envelope>", "Größe"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bodyElementOf(c.body), c.element) << c.body;
}

// A placeholder needs at least one character and stops at a slash; a star crosses slashes. Values
// are decoded only after matching, and one that can't be decoded stays raw. Earlier placeholders
// take as much as they can: "/x-y-z" gives a "x-y" and b "z".
TEST(PathPattern, PlaceholdersAndStars) {
  using Params = execution::ValueMap;
  struct Case {
    const char* pattern;
    const char* path;
    std::optional<Params> params;
  } cases[] = {
      {"/orders/{id}", "/orders/7", Params{{"id", "7"}}},
      {"/orders/{id}", "/orders/7/items", std::nullopt},
      {"/orders/{id}", "/orders/", std::nullopt},
      {"/orders/*", "/orders/7", Params{}},
      {"/orders/*", "/orders/7/items", Params{}},
      {"orders/{id}/", "/orders/7", Params{{"id", "7"}}},
      {"/orders/{id}/items/{item}", "/orders/a%20b/items/x+y", Params{{"id", "a b"}, {"item", "x y"}}},
      {"/orders/{id}", "/orders/%E0%A4%A", Params{{"id", "%E0%A4%A"}}},
      {"/Orders", "/orders", std::nullopt},
      {"", "/", Params{}},
      {"/", "/", Params{}},
      {"/{a}-{b}", "/x-y-z", Params{{"a", "x-y"}, {"b", "z"}}},
      {"*", "/anything/at/all", Params{}},
  };
  for (const Case& c : cases) EXPECT_EQ(matchPathPattern(c.pattern, c.path), c.params) << c.pattern << " " << c.path;
}

// Plain backtracking would try a huge number of splits before finding that the final b is missing.
// No time is measured, so a relapse shows as a test that hangs. In the last case x takes 59999
// characters, the star none, and the literal a the remaining one.
TEST(PathPattern, ManyStarsAgainstALongPathStayCheap) {
  std::string path = "/" + std::string(60000, 'a');
  EXPECT_FALSE(matchPathPattern("/*a*a*a*a*b", path));
  EXPECT_FALSE(matchPathPattern("/{a}a{b}a{c}b", path));
  EXPECT_EQ(matchPathPattern("/{x}*a", path), (execution::ValueMap{{"x", std::string(59999, 'a')}}));
}

TEST(Query, DecodedAndLaterDuplicatesWin) {
  execution::ValueMap expected{{"a", "3"}, {"b c", "d e"}, {"flag", ""}, {"bad", "%zz"}};
  EXPECT_EQ(parseQuery("a=1&b+c=d%20e&a=3&&flag&bad=%zz"), expected);
}

// The pattern must cover the whole value, and case counts. The star also spans line breaks, while
// "?" and "." stand only for themselves.
TEST(Wildcard, StarIsAnyTextTheRestLiteral) {
  struct Case {
    const char* pattern;
    const char* value;
    bool matches;
  } cases[] = {
      {"gold*", "golden", true}, {"gold*", "Gold", false}, {"gold*", "gold", true},
      {"*x*", "a\nx\nb", true},  {"a?c", "abc", false},    {"a.c", "abc", false},
      {"", "", true},            {"abc", "abcd", false},   {"*b", "aab", true},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcardMatches(c.pattern, c.value), c.matches) << c.pattern << " " << c.value;
}

model::MockOperation soapOperation(std::string name, std::string action = {}, std::string element = {}) {
  model::MockOperation operation;
  // Copied before the move below, which may leave name empty.
  operation.id = name;
  operation.name = std::move(name);
  operation.soapAction = std::move(action);
  operation.requestElement = std::move(element);
  return operation;
}

model::MockOperation restOperation(std::string name, std::optional<model::HttpMethod> method, std::string path) {
  model::MockOperation operation;
  operation.id = name;
  operation.name = std::move(name);
  operation.kind = model::MockKind::rest;
  operation.method = method;
  operation.path = std::move(path);
  return operation;
}

// A known action wins over the body element, and an unknown one falls through to it. An operation
// without a requestElement is found by its name, as "Ping" is. A service's only operation takes
// any body element, but not a missing one. SOAP accepts only "POST" in capitals.
TEST(MatchOperation, OrderOfTrial) {
  model::MockService soap;
  soap.operations = {soapOperation("First", "", "GetOrder"), soapOperation("ByAction", "urn:Get"),
                     soapOperation("Ping")};
  model::MockService single;
  single.operations = {soapOperation("Only", "urn:Only")};
  model::MockService rest;
  rest.operations = {restOperation("Post", model::HttpMethod::POST, "/orders"),
                     restOperation("Any", std::nullopt, "/orders/{id}"), restOperation("Get", model::HttpMethod::GET, "/orders/*")};
  struct Case {
    const model::MockService* service;
    RequestFacts request;
    std::optional<std::string> operation;
  } cases[] = {
      {&soap, {"POST", "/", {{"soapaction", "\"urn:Get\""}}, "GetOrder"}, "ByAction"},
      {&soap, {"POST", "/", {{"soapaction", "urn:Unknown"}}, "GetOrder"}, "First"},
      {&soap, {"POST", "/", {}, "Ping"}, "Ping"},
      {&soap, {"POST", "/", {}, "Other"}, std::nullopt},
      {&soap, {"GET", "/", {{"soapaction", "urn:Get"}}, "GetOrder"}, std::nullopt},
      {&soap, {"post", "/", {{"soapaction", "urn:Get"}}, "GetOrder"}, std::nullopt},
      {&single, {"POST", "/", {}, "Anything"}, "Only"},
      {&single, {"POST", "/", {}, std::nullopt}, std::nullopt},
      {&rest, {"POST", "/orders", {}, std::nullopt}, "Post"},
      {&rest, {"delete", "/orders/7", {}, std::nullopt}, "Any"},
      {&rest, {"GET", "/orders/7/items", {}, std::nullopt}, "Get"},
      {&rest, {"PUT", "/orders/7/items", {}, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<OperationMatch> match = matchOperation(*c.service, c.request);
    EXPECT_EQ(match ? std::optional(match->operation->name) : std::nullopt, c.operation)
        << c.request.method << " " << c.request.relative;
  }
}

}  // namespace
}  // namespace velmora::mocks
