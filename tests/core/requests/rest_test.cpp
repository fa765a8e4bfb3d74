#include "core/requests/rest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::requests {
namespace {

using model::ParamStyle;
using model::RestParam;

RestParam param(std::string name, std::string value, ParamStyle style, bool disabled = false) {
  return {std::move(name), std::move(value), style, disabled};
}

TEST(RestUrl, EveryStyleAndEncodingCase) {
  const struct {
    const char* endpoint;
    const char* path;
    std::vector<RestParam> params;
    const char* url;
  } cases[] = {
      {"http://h/", "orders/{id}",
       {param("id", "a b/c", ParamStyle::templated), param("q", "x&y", ParamStyle::query),
        param("v", "1", ParamStyle::matrix)},
       "http://h/orders/a%20b%2Fc;v=1?q=x%26y"},
      {"http://h?key=1", "", {param("a", "b", ParamStyle::query)}, "http://h?key=1&a=b"},
      {" http://h// ", "/x", {}, "http://h/x"},
      {"http://h", "", {}, "http://h"},
      // every occurrence of a template is replaced; names of templates are matched literally
      {"http://h", "{a}/{a}/{a b}", {param("a", "1", ParamStyle::templated), param("a b", "2", ParamStyle::templated)},
       "http://h/1/1/2"},
      // query and matrix names are encoded; unreserved characters stay
      {"http://h", "p", {param("n m", "-_.!~*'()", ParamStyle::query), param("ä", "ö", ParamStyle::matrix)},
       "http://h/p;%C3%A4=%C3%B6?n%20m=-_.!~*'()"},
      // disabled and blank names are left out
      {"http://h", "p",
       {param("off", "1", ParamStyle::query, true), param("  ", "2", ParamStyle::query), param("on", "", ParamStyle::query)},
       "http://h/p?on="},
      // a template without its parameter stays as written
      {"http://h", "items/{id}", {}, "http://h/items/{id}"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildRestUrl(c.endpoint, c.path, c.params).url, c.url) << c.url;
}

TEST(RestUrl, HeaderParametersBecomePairsInOrderWithTheirNameAsWritten) {
  const auto built = buildRestUrl("http://h", "", {param("X-B", "2", ParamStyle::header), param("q", "1", ParamStyle::query),
                                                    param("x-a", "a b", ParamStyle::header),
                                                    param("X-Off", "3", ParamStyle::header, true)});
  EXPECT_EQ(built.url, "http://h?q=1");
  EXPECT_EQ(built.headers, (net::Headers{{"X-B", "2"}, {"x-a", "a b"}}));
}

TEST(RestBody, OnlyMethodsThatCarryOne) {
  const struct {
    const char* method;
    const char* body;
    bool sends;
  } cases[] = {{"POST", "", true},    {"PUT", "", true},      {"PATCH", "x", true}, {"DELETE", " \n", false},
               {"DELETE", "x", true}, {"GET", "x", false},   {"HEAD", "x", false}, {"OPTIONS", "x", false}};
  for (const auto& c : cases) EXPECT_EQ(sendsBody(c.method, c.body), c.sends) << c.method << " " << c.body;
}

TEST(RestAddress, TakenApartIntoEndpointPathAndParameters) {
  const auto address = parseRestAddress("  HTTPS://api.example.test:8443/v1/items/{id}/?a=1&b=x%20y&a=2&d=e%3Df#top ");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->endpoint, "HTTPS://api.example.test:8443");
  EXPECT_EQ(address->path, "/v1/items/{id}/");
  std::vector<std::tuple<std::string, std::string, ParamStyle>> params;
  for (const auto& p : address->params) params.emplace_back(p.name, p.value, p.style);
  EXPECT_THAT(params, ::testing::ElementsAre(std::tuple("id", "", ParamStyle::templated),
                                             std::tuple("a", "1", ParamStyle::query),
                                             std::tuple("b", "x y", ParamStyle::query),
                                             std::tuple("a", "2", ParamStyle::query),
                                             std::tuple("d", "e=f", ParamStyle::query)));
}

// A query that sending would write differently stays in the path exactly as typed.
TEST(RestAddress, QueriesThatWouldChangeStayAsTyped) {
  for (const char* query : {"?a=1&pretty", "?a=1&", "?q=a+b", "?ids[]=1,2", "?t=10:00", "?x=%zz", "?x=%FF", "?a==b"}) {
    const auto address = parseRestAddress(std::string("http://h/s") + query + "#frag");
    ASSERT_TRUE(address) << query;
    EXPECT_EQ(address->path, std::string("/s") + query);
    EXPECT_TRUE(address->params.empty()) << query;
    EXPECT_EQ(buildRestUrl(address->endpoint, address->path, {{"k", "v", ParamStyle::query, false}}).url,
              std::string("http://h/s") + query + "&k=v");
  }
}

TEST(RestAddress, EdgeCases) {
  const struct {
    const char* address;
    bool ok;
    const char* endpoint;
    const char* path;
    const char* firstValue;  // value of the first query parameter, or nullptr
  } cases[] = {
      {"http://h", true, "http://h", "", nullptr},
      {"http://h/", true, "http://h", "", nullptr},
      {"http://h/a//", true, "http://h", "/a//", nullptr},
      {"http://h?x=%C3%A4", true, "http://h", "", "ä"},
      {"ftp://h/x", false, "", "", nullptr},
      {"h/x", false, "", "", nullptr},
      {"http:///x", false, "", "", nullptr},
      {"", false, "", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto address = parseRestAddress(c.address);
    ASSERT_EQ(address.has_value(), c.ok) << c.address;
    if (!address) continue;
    EXPECT_EQ(address->endpoint, c.endpoint) << c.address;
    EXPECT_EQ(address->path, c.path) << c.address;
    if (c.firstValue) {
      ASSERT_FALSE(address->params.empty()) << c.address;
      EXPECT_EQ(address->params[0].value, c.firstValue) << c.address;
    }
  }
}

TEST(RestPath, ParameterNamesInOrder) {
  EXPECT_THAT(pathParameterNames("/a/{id}/b/{ x }/{}/{{y}}/{z"), ::testing::ElementsAre("id", " x ", "y"));
}

}  // namespace
}  // namespace velmora::requests
