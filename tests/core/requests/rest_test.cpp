#include "core/requests/rest.h"

#include "core/model/enums.h"
#include "support/case_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::requests {
namespace {

using model::ParamStyle;
using model::RestParam;

// Builds an enabled parameter unless told otherwise; the flag says disabled, so true switches the
// parameter off.
RestParam param(std::string name, std::string value, ParamStyle style, bool disabled = false) {
  return {std::move(name), std::move(value), style, disabled};
}

// The page builds its preview and decides its body tab from the same tables.
const nlohmann::json& restCases() {
  static const nlohmann::json cases = velmora::test_support::caseTable("rest_url");
  return cases;
}

TEST(RestUrl, EveryStyleAndEncodingCase) {
  for (const auto& c : restCases().at("urls")) {
    std::vector<RestParam> params;
    for (const auto& p : c.at("params"))
      params.push_back(param(p.at(0), p.at(1), *model::paramStyleFromText(p.at(2).get<std::string>()), p.size() > 3 && p.at(3).get<bool>()));
    EXPECT_EQ(buildRestUrl(c.at("endpoint").get<std::string>(), c.at("path").get<std::string>(), params).url, c.at("url").get<std::string>())
        << c.at("why").get<std::string>();
  }
}

// Header parameters leave no trace in the address, their values are not percent-encoded, and the
// disabled one is missing from both results.
TEST(RestUrl, HeaderParametersBecomePairsInOrderWithTheirNameAsWritten) {
  const auto built = buildRestUrl("http://h", "", {param("X-B", "2", ParamStyle::header), param("q", "1", ParamStyle::query),
                                                    param("x-a", "a b", ParamStyle::header),
                                                    param("X-Off", "3", ParamStyle::header, true)});
  EXPECT_EQ(built.url, "http://h?q=1");
  EXPECT_EQ(built.headers, (net::Headers{{"X-B", "2"}, {"x-a", "a b"}}));
}

TEST(RestBody, OnlyMethodsThatCarryOne) {
  for (const auto& c : restCases().at("sendsBody")) {
    const std::string method = c.at("method"), body = c.at("body");
    EXPECT_EQ(sendsBody(method, body), c.at("sends").get<bool>()) << method << " " << body;
  }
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
  for (const auto& c : restCases().at("pathParameters"))
    EXPECT_EQ(pathParameterNames(c.at("path").get<std::string>()), c.at("names").get<std::vector<std::string>>()) << c.at("path");
}

}  // namespace
}  // namespace velmora::requests
