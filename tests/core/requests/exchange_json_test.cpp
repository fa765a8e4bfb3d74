/*
 * Checks that an Exchange survives being written as JSON and read back, and that bad JSON is
 * refused. One filled exchange makes the full round trip, an empty one shows which members may be
 * missing, and a table of malformed texts must each raise std::invalid_argument naming the member
 * at fault.
 */
#include "core/requests/exchange_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::requests {
namespace {

// Sets fault, response and error together so that one round trip covers them all. Size and Base64
// text agree with the four bytes of the body, <x/>.
Exchange fullExchange() {
  Exchange exchange;
  exchange.fault = Fault{"env:Receiver / app:Busy", "busy", std::string("try later")};
  exchange.unresolved = {"#Project#host", "=1+"};
  exchange.expansionErrors = {"SyntaxError"};
  exchange.sent = SentRecord{"POST", "http://h/svc", {{"Content-Type", "text/xml"}, {"X", ""}}, "<a/>",
                             std::string("Basic as anna")};
  net::HttpResponse response;
  response.status = 500;
  response.statusText = "Internal Server Error";
  response.headers = {{"content-type", "text/xml"}};
  response.body = "<x/>";
  response.timeMs = 12;
  response.size = 4;
  response.bodyBase64 = "PHgvPg==";
  exchange.response = response;
  exchange.error = "Verbindung fehlgeschlagen";
  return exchange;
}

TEST(ExchangeJson, RoundTripKeepsEveryMember) {
  const Exchange exchange = fullExchange();
  const Json json = toJson(exchange);
  EXPECT_EQ(json["fault"]["code"], "env:Receiver / app:Busy");
  // Headers are written as pairs in an array and not as an object, which keeps their order and
  // allows a name to repeat.
  EXPECT_EQ(json["sent"]["headers"][0], Json::array({"Content-Type", "text/xml"}));
  const Exchange back = exchangeFromJson(json);
  EXPECT_EQ(toJson(back), json);
  // Comparing JSON with JSON can't reveal a member that toJson leaves out, so these two are
  // compared with the original.
  EXPECT_EQ(back.response->bodyBase64, exchange.response->bodyBase64);
  EXPECT_EQ(back.sent->auth, exchange.sent->auth);
}

TEST(ExchangeJson, EmptyExchangeHasNullFaultAndNoOptionalMembers) {
  const Json json = toJson(Exchange{});
  EXPECT_EQ(json.dump(), R"({"fault":null,"unresolved":[],"expansionErrors":[]})");
  // Unknown members are ignored, and missing lists are accepted.
  const Exchange back = exchangeFromJson(Json::parse(R"({"running":true,"fault":null})"));
  EXPECT_FALSE(back.fault);
  EXPECT_FALSE(back.sent);
  EXPECT_FALSE(back.response);
}

// Numbers given as strings are not converted, and a negative size is refused although it is a
// number.
TEST(ExchangeJson, MalformedMembersAreRejectedWithTheirName) {
  const struct {
    const char* json;
    const char* member;
  } cases[] = {
      {R"([])", "exchange"},
      {R"({"unresolved":"x"})", "unresolved"},
      {R"({"sent":{"url":"u"}})", "method"},
      {R"({"sent":{"method":"GET","url":"u","headers":[["a"]]}})", "headers"},
      {R"({"response":{"status":"200"}})", "status"},
      {R"({"response":{"status":200,"size":-1}})", "size"},
      {R"({"response":{"status":200,"timeMs":"3"}})", "timeMs"},
      {R"({"fault":{"code":1}})", "code"},
  };
  for (const auto& c : cases) {
    try {
      exchangeFromJson(Json::parse(c.json));
      // Reached only if nothing was thrown. An exception of another type isn't caught here and
      // fails the test too.
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.member), std::string::npos) << c.json << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace velmora::requests
