// Sending, cancelling and the response and cURL helpers through the command table.
#include "command_setup.h"
#include "core/model/json.h"
#include "support/loopback_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace velmora::api {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::ElementsAre;

// The project and its server fit together through the environment only, so a request that reaches
// the server proves that env1 was applied.
struct RequestCommands : ::testing::Test, CommandSetup {
  // Shared with the server's handler, so a test can change the answer while the server is already
  // running. It is declared before the server because the handler copies the pointer.
  std::shared_ptr<ServedResponse> answer =
      std::make_shared<ServedResponse>(ServedResponse{200, "", {{"Content-Type", "application/json"}}, "{\"ok\":true}"});
  LoopbackServer server{[answer = answer](const ServedRequest&) { return *answer; }};

  model::Project project() const {
    model::Project project;
    project.id = "p";
    project.name = "P";
    // Names under .invalid never resolve, so without an environment the request cannot reach any
    // host.
    project.properties = {{"host", "http://nowhere.invalid"}};
    // The environment's host takes the place of the project's. It has no slash at the end because
    // the resource path starts with one.
    project.environments = std::vector<model::Environment>{{"env1", "Local", {{"host", server.url("")}}}};
    model::RestService service;
    service.id = "s";
    service.name = "Orders";
    model::RestResource resource;
    resource.id = "res";
    resource.path = "/orders/{id}";
    model::RestMethod method;
    method.id = "m";
    method.method = model::HttpMethod::GET;
    model::RestRequest request;
    request.id = "r1";
    request.name = "Request 1";
    request.endpoint = "${#Project#host}";
    // The first value fills {id} in the path. The second refers to a property that does not exist
    // and becomes empty, so the target is /orders/7?q=.
    request.params = {{"id", "7", model::ParamStyle::templated, false}, {"q", "${#Project#missing}", model::ParamStyle::query, false}};
    // The parts are put together from the inside out, since each assignment copies: a later change
    // to request would not reach the project.
    method.requests = {request};
    resource.methods = {method};
    service.resources = {resource};
    project.restServices = {service};
    return project;
  }
};

TEST_F(RequestCommands, SendRequestAnswersTheExchangeAndAnnouncesTheSentRecord) {
  const Reply reply = call("send_request", {{"project", model::toJson(project())}, {"requestId", "r1"}, {"environmentId", "env1"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& exchange = reply.result();
  EXPECT_EQ(exchange["fault"], nullptr);
  // A reference without a value does not stop the request. It is listed here without its ${ }
  // marks.
  EXPECT_EQ(exchange["unresolved"], Json::array({"#Project#missing"}));
  EXPECT_EQ(exchange["sent"]["method"], "GET");
  EXPECT_EQ(exchange["sent"]["url"], server.url("/orders/7?q="));
  EXPECT_EQ(exchange["response"]["status"], 200);
  EXPECT_EQ(exchange["response"]["body"], "{\"ok\":true}");
  EXPECT_FALSE(exchange.contains("error"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/orders/7?q=");
  const auto event = events.waitFor("request-sent");
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["requestId"], "r1");
  // Event and reply carry the same record, so a page can show what was sent before the answer is
  // in.
  EXPECT_EQ((*event)["sent"], exchange["sent"]);
}

TEST_F(RequestCommands, SendRequestFailures) {
  const Reply unknown = call("send_request", {{"project", model::toJson(project())}, {"requestId", "nope"}});
  EXPECT_EQ(unknown.error(), "No SOAP or REST request with the id nope in the project.");
  // Without the environment the host does not resolve: the failure is the exchange's error.
  const Reply unreachable = call("send_request", {{"project", model::toJson(project())}, {"requestId", "r1"}, {"environmentId", nullptr}});
  ASSERT_TRUE(unreachable.ok()) << unreachable.error();
  EXPECT_EQ(unreachable.result().value("error", Json()),
            "Verbindung fehlgeschlagen: error sending request for url (http://nowhere.invalid/orders/7?q=)\n"
            "  → Couldn't resolve host name\n"
            "  → Could not resolve host: nowhere.invalid");
  EXPECT_EQ(unreachable.result().value("sent", Json()),
            (Json{{"method", "GET"}, {"url", "http://nowhere.invalid/orders/7?q="}, {"headers", Json::array()}, {"body", ""}}));
  const Reply malformed = call("send_request", {{"project", {{"name", 5}}}, {"requestId", "r1"}});
  EXPECT_THAT(malformed.error(), ::testing::StartsWith("invalid args `project` for command `send_request`"));
}

TEST_F(RequestCommands, CancelAnswersAtOnceAndDropsTheLateAnswer) {
  answer->delay = std::chrono::seconds(20);
  std::future<Reply> future =
      start("send_request", {{"project", model::toJson(project())}, {"requestId", "r1"}, {"environmentId", "env1"}});
  ASSERT_TRUE(events.waitFor("request-sent"));
  EXPECT_TRUE(call("send_cancel", {{"requestId", "r1"}}).ok());
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Reply reply = future.get();  // a second answer would break the promise
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.result()["error"], "Cancelled");
  EXPECT_EQ(reply.result()["sent"]["url"], server.url("/orders/7?q="));
  EXPECT_FALSE(reply.result().contains("response"));
  // Nothing pending: a cancel is harmless.
  EXPECT_TRUE(call("send_cancel", {{"requestId", "r1"}}).ok());
}

TEST_F(RequestCommands, CurlParseAndExport) {
  const Reply parsed = call("curl_parse", {{"text", "curl -u bob:pw -H 'A: 1' -F x=y -d 'a=1' h/x"}});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.result(), Json::parse(R"({"method":"POST","url":"http://h/x",
      "headers":[["A","1"],["Content-Type","application/x-www-form-urlencoded"]],"body":"a=1",
      "user":"bob:pw","username":"bob","password":"pw","ignored":["-F x=y"],
      "rest":{"method":"POST","address":{"endpoint":"http://h","path":"/x","params":[]},
        "request":{"headers":[{"name":"A","value":"1","enabled":true}],"mediaType":"application/x-www-form-urlencoded",
          "body":"a=1","auth":{"type":"basic","username":"bob","password":"pw"}}}})"));
  EXPECT_EQ(call("curl_parse", {{"text", "curl 'x"}}).error(), "cURL command: unclosed quote");
  EXPECT_EQ(call("curl_parse", {{"text", "ls"}}).error(), "Not a cURL command");
  EXPECT_EQ(call("curl_parse", {{"text", "curl -s"}}).error(), "cURL command without a URL");

  const Reply exported = call("curl_export", {{"sent", {{"method", "POST"}, {"url", "http://h"}, {"headers", Json::array({{"A", "b c"}})},
                                                        {"body", "x"}, {"auth", "Basic as anna"}}}});
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(exported.result(), "curl -X POST http://h \\\n  -H 'A: b c' \\\n  --data-raw x\n"
                               "# Velmora adds the authentication when sending: Basic as anna");
  EXPECT_FALSE(call("curl_export", {{"sent", {{"url", "http://h"}}}}).ok());
}

TEST_F(RequestCommands, FormatHexAndAddress) {
  const struct {
    Json args;
    Json result;
  } cases[] = {
      {{{"text", "<a><b>x</b></a>"}, {"kind", "xml"}}, "<a>\n  <b>x</b>\n</a>"},
      {{{"text", "<a><b>x</b></a>"}, {"kind", "xml"}, {"indent", 3}}, "<a>\n   <b>x</b>\n</a>"},
      {{{"text", "<a><b>"}, {"kind", "xml"}}, "<a><b>"},
      {{{"text", "{\"a\":[1]}"}, {"kind", "json"}}, "{\n  \"a\": [\n    1\n  ]\n}"},
      {{{"text", "{${x}}"}, {"kind", "json"}}, "{${x}}"},
  };
  for (const auto& c : cases) {
    const Reply reply = call("format_body", c.args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.result(), c.result) << c.args.dump();
  }
  EXPECT_FALSE(call("format_body", {{"text", "x"}, {"kind", "yaml"}}).ok());

  EXPECT_EQ(call("hex_dump", {{"base64", "SGk="}}).result(), "00000000  48 69 " + std::string(14 * 3 + 1, ' ') + "|Hi|");
  EXPECT_EQ(call("hex_dump", {{"base64", "**"}}).error(), "invalid Base64");

  const Reply address = call("rest_parse_address", {{"url", "https://h:8443/v1/{id}?a=x%20y"}});
  ASSERT_TRUE(address.ok()) << address.error();
  EXPECT_EQ(address.result(), Json::parse(R"({"endpoint":"https://h:8443","path":"/v1/{id}",
      "params":[{"name":"id","value":"","style":"template"},{"name":"a","value":"x y","style":"query"}]})"));
  EXPECT_EQ(call("rest_parse_address", {{"url", "h/x"}}).error(), "Please enter a full address with http:// or https://.");
}

TEST_F(RequestCommands, ResponseDisplay) {
  const Json unauthorized = {{"fault", nullptr}, {"unresolved", Json::array()}, {"expansionErrors", Json::array()},
                             {"response", {{"status", 401}, {"statusText", "Unauthorized"},
                                           {"headers", Json::array({{"www-authenticate", "Negotiate"}, {"www-authenticate", "NTLM"},
                                                                    {"content-type", "application/xml"}})},
                                           {"body", "<a><b/></a>"}, {"timeMs", 3}, {"size", 3072}}}};
  const Reply shown = call("response_display", {{"exchange", unauthorized}});
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(shown.result(), Json::parse(R"({"kind":"xml","binary":false,"pretty":"<a>\n  <b/>\n</a>","note":null,"size":"3.0 KB",
      "bytes":"3,072 bytes","authSchemes":["Negotiate","NTLM"]})"));

  services.language = text::Language::de;
  Json binary = unauthorized;
  binary["response"]["status"] = 200;
  binary["response"]["headers"] = Json::array({{"content-type", "application/octet-stream"}});
  const Reply german = call("response_display", {{"exchange", binary}});
  ASSERT_TRUE(german.ok()) << german.error();
  EXPECT_EQ(german.result()["binary"], true);
  EXPECT_EQ(german.result()["size"], "3,0 KB");
  EXPECT_EQ(german.result()["authSchemes"], nullptr);

  const Reply empty = call("response_display", {{"exchange", {{"fault", nullptr}}}});
  ASSERT_TRUE(empty.ok()) << empty.error() << "!";
  EXPECT_EQ(empty.result()["pretty"], "");
}

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Bodies any server can send: nested beyond the limit, or with indentation that would grow
// with the square of the depth. They are shown as received with a note, and the engine lives.
TEST_F(RequestCommands, HostileBodiesAreShownAsReceivedWithANote) {
  const std::string deepJson = repeat("[", 100'000) + repeat("]", 100'000);
  const std::string deepXml = repeat("<a>", 20'000) + repeat("</a>", 20'000);
  const std::string wideXml = repeat("<a>", 255) + repeat("<b/>", 10'000) + repeat("</a>", 255);
  const std::string deepNote = "Not formatted: nested deeper than 256 levels";
  const struct {
    std::string body, contentType, kind, note;
    int indent;
  } cases[] = {
      {deepJson, "application/json", "json", deepNote, 2},
      {repeat("[", 257) + repeat("]", 257), "application/json", "json", deepNote, 2},
      {deepXml, "text/xml", "xml", deepNote, 2},
      {repeat("<a>", 257) + repeat("</a>", 257), "text/xml", "xml", deepNote, 2},
      {wideXml, "text/xml", "xml", "Not formatted: the formatted text would be larger than 16.00 MB", 16},
  };
  for (const auto& c : cases) {
    const Reply formatted = call("format_body", {{"text", c.body}, {"kind", c.kind}, {"indent", c.indent}});
    EXPECT_EQ(formatted.error(), c.note) << c.body.substr(0, 40);
    if (c.indent != 2) continue;
    const Json exchange = {{"fault", nullptr}, {"unresolved", Json::array()}, {"expansionErrors", Json::array()},
                           {"response", {{"status", 200}, {"statusText", "OK"}, {"headers", Json::array({{"Content-Type", c.contentType}})},
                                         {"body", c.body}, {"timeMs", 1}, {"size", c.body.size()}}}};
    const Reply shown = call("response_display", {{"exchange", exchange}});
    ASSERT_TRUE(shown.ok()) << shown.error();
    EXPECT_EQ(shown.result()["pretty"], c.body);
    EXPECT_EQ(shown.result()["note"], c.note);
  }
  // At the limit both are still printed; the German note names the same limit.
  const std::string deepest = repeat("[", 256) + repeat("]", 256);
  EXPECT_TRUE(call("format_body", {{"text", deepest}, {"kind", "json"}}).ok());
  EXPECT_TRUE(call("format_body", {{"text", repeat("<a>", 256) + repeat("</a>", 256)}, {"kind", "xml"}}).ok());
  services.language = text::Language::de;
  EXPECT_EQ(call("format_body", {{"text", deepJson}, {"kind", "json"}}).error(),
            "Nicht formatiert: tiefer als 256 Ebenen verschachtelt");
}

}  // namespace
}  // namespace velmora::api
