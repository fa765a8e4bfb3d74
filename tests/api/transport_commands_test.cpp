// http_request and load_resource through the command table: argument decoding and records.
#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "command_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <memory>

namespace velmora::api {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::StartsWith;

// Calls `http_request` and `load_resource` through a command table built on real services, with a
// loopback server at the other end. The server answers everything with status 201 and echoes the
// method in a header, so a test can see what was sent from the reply alone. It also records its
// requests, which lets the failure tests show that a rejected call never reached the network.
struct TransportCommands : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
  LoopbackServer server{[](const ServedRequest& request) {
    return ServedResponse{201, "", {{"Content-Type", "text/plain"}, {"X-Echo", request.method}}, "made"};
  }};

  Reply call(const std::string& name, const Json& args) {
    return callCommand(table, services.runtime, name, args);
  }
};

TEST_F(TransportCommands, HttpRequestAnswersWithTheResponseRecordInFieldOrder) {
  // Null counts as not given for the timeout and the credentials, and a member the command does
  // not know is ignored. Headers are a list of name and value pairs, not an object.
  Json request = {{"method", "post"}, {"url", server.url("/items")}, {"headers", Json::array({{"X-A", "1"}})},
                  {"body", "payload"}, {"timeoutMs", nullptr}, {"auth", nullptr}, {"unknownMember", 42}};
  Reply reply = call("http_request", {{"request", request}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& result = reply.result();
  std::vector<std::string> fields;
  for (const auto& item : result.items()) fields.push_back(item.key());
  // The order is part of the check, so a reordered record fails even with the same members.
  EXPECT_THAT(fields, ::testing::ElementsAre("status", "statusText", "headers", "body", "timeMs", "size"));
  EXPECT_EQ(result["status"], 201);
  // The server gave an empty status text, yet the reply carries the standard phrase for 201.
  EXPECT_EQ(result["statusText"], "Created");
  EXPECT_EQ(result["body"], "made");
  EXPECT_EQ(result["size"], 4);
  // The method went in as `post` and was sent in upper case. The header name comes back in lower
  // case although the server wrote `X-Echo`.
  EXPECT_THAT(result["headers"], ::testing::Contains(Json::array({"x-echo", "POST"})));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, "payload");
}

TEST_F(TransportCommands, BadArgumentsGiveTheDecodingMessageAndSendNothing) {
  const Json good = {{"method", "GET"}, {"url", server.url()}, {"headers", Json::array()}};
  // Both helpers change a fresh copy of the valid request, so each case has exactly one thing
  // wrong and the error can only come from that.
  auto with = [&](const char* field, Json value) {
    Json request = good;
    request[field] = std::move(value);
    return request;
  };
  auto without = [&](const char* field) {
    Json request = good;
    request.erase(field);
    return request;
  };
  // Besides absent members these cover wrong shapes: a header as one string, a header value that
  // is a number, and a timeout that is negative, fractional or text.
  const std::vector<Json> cases = {
      Json::object(),
      {{"request", "GET /"}},
      {{"request", without("method")}},
      {{"request", without("url")}},
      {{"request", without("headers")}},
      {{"request", with("headers", Json::array({"X-A: 1"}))}},
      {{"request", with("headers", Json::array({Json::array({"X-A", 1})}))}},
      {{"request", with("timeoutMs", -1)}},
      {{"request", with("timeoutMs", 1.5)}},
      {{"request", with("timeoutMs", "100")}},
      {{"request", with("body", 12)}},
      {{"request", with("auth", "basic")}},
      {{"request", with("auth", Json{{"kind", 1}})}},
  };
  for (const auto& args : cases) {
    Reply reply = call("http_request", args);
    ASSERT_FALSE(reply.ok()) << args.dump();
    // Only the start is compared, since the detail after the colon differs from case to case.
    EXPECT_THAT(reply.error(), StartsWith("invalid args `request` for command `http_request`: ")) << args.dump();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TransportCommands, FailuresAreTheTransportTexts) {
  Reply method = call("http_request", {{"request", {{"method", "bad method"}, {"url", server.url()}, {"headers", Json::array()}}}});
  // This request decodes well and fails later, so the text has no `invalid args` prefix. The
  // method is put in upper case before it is checked.
  EXPECT_EQ(method.error(), "Ungültige HTTP-Methode: BAD METHOD");
  // A line break inside a header value is refused before anything is sent.
  Reply header = call("http_request", {{"request", {{"method", "GET"}, {"url", server.url()},
                                                    {"headers", Json::array({Json::array({"X", "a\nb"})})}}}});
  EXPECT_THAT(header.error(), StartsWith("Ungültiger Request: "));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TransportCommands, LoadResourceReturnsTheText) {
  test_support::TempDir folder;
  std::ofstream(folder / "a.xml") << "<a/>";
  Reply file = call("load_resource", {{"url", "file://" + (folder / "a.xml").string()}});
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file.result(), "<a/>");
  Reply web = call("load_resource", {{"url", server.url("/doc")}});
  ASSERT_TRUE(web.ok()) << web.error();
  EXPECT_EQ(web.result(), "made");
  EXPECT_THAT(call("load_resource", {{"url", 5}}).error(), StartsWith("invalid args `url` for command `load_resource`"));
  // A file the reader refuses is said in the interface language; the system's own reasons as it gives them.
  ASSERT_TRUE(call("set_language", {{"language", "en"}}).ok());
  EXPECT_EQ(call("load_resource", {{"url", "file:///dev/zero"}}).error(),
            "/dev/zero: not a regular file (a device, pipe or socket), so it isn't read");
  EXPECT_EQ(call("load_resource", {{"url", "file://" + (folder / "gone.xml").string()}}).error(),
            (folder / "gone.xml").string() + ": No such file or directory");
}

}  // namespace
}  // namespace velmora::api
