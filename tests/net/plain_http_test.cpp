// The lean path beside libcurl: for the same calls a server sees the same requests, redirect
// hops included (method, body and credentials as libcurl carries them), and the caller gets the
// same answers and failures.
#include "call.h"
#include "net/plain_http.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

namespace velmora::net {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;

class PlainBesideCurl : public CleanEnvironment {
 protected:
  // What one path made the servers see and what it answered, as comparable text.
  struct Trace {
    std::string seen;
    std::string outcome;
  };

  Trace run(bool plain, const HttpRequest& request) {
    HttpClient client({.plainHttp = plain});
    const std::size_t mainBefore = main.requests().size();
    const std::size_t otherBefore = other.requests().size();
    HttpOutcome outcome = call(client, request);
    Trace trace;
    for (auto [server, before] : {std::pair{&main, mainBefore}, std::pair{&other, otherBefore}}) {
      const auto seen = server->requests();
      for (std::size_t i = before; i < seen.size(); ++i) trace.seen += describe(seen[i]);
    }
    if (auto* response = std::get_if<HttpResponse>(&outcome))
      trace.outcome = std::to_string(response->status) + " " + response->body;
    else
      trace.outcome = std::get<Failure>(outcome).text.substr(0, std::get<Failure>(outcome).text.find("\n"));
    return trace;
  }

  static std::string describe(const ServedRequest& r) {
    std::string text = r.method + " " + r.target + " [" + r.body + "]";
    for (const char* name : {"Host", "Content-Length", "Content-Type", "Authorization", "Cookie", "User-Agent", "Accept",
                             "Accept-Encoding", "X-Empty", "X-Rep", "Transfer-Encoding", "Expect"})
      for (const auto& value : r.values(name)) text += std::string(" ") + name + "=" + value;
    return text + "\n";
  }

  // /to/STATUS/PLACE answers STATUS with a Location to PLACE (here, there or a third hop).
  static ServedResponse answer(const ServedRequest& request, const std::string& elsewhere) {
    const std::string target = request.target;
    if (target.starts_with("/to/")) {
      const int status = std::stoi(target.substr(4, 3));
      const std::string place = target.substr(8);
      std::string location = place == "there" ? elsewhere + "/landed"
                             : place == "loop" ? "/to/302/loop"
                             : place == "ftp"  ? "ftp://127.0.0.1/file"
                             : place == "bad"  ? "http://[bad"
                                               : "/landed?from=" + place;
      return {status, "", {{"Location", location}}, "moved"};
    }
    return {200, "", {{"Content-Type", "text/plain"}}, "at " + target};
  }

  LoopbackServer other{[](const ServedRequest& request) { return answer(request, ""); }};
  LoopbackServer main{[this](const ServedRequest& request) { return answer(request, other.url("")); }};
};

TEST_F(PlainBesideCurl, TheServerSeesTheSameRequestsAndTheCallerTheSameAnswers) {
  const std::string url = main.url("/plain?q=1");
  HttpRequest withAuth = get(main.url("/to/302/there"));
  withAuth.auth = {"basic", "user", "pw", "", "", ""};
  HttpRequest withCookie = get(main.url("/to/307/here"));
  withCookie.headers = {{"Cookie", "a=1"}, {"Authorization", "Own x"}};
  const std::vector<HttpRequest> cases = {
      get(url),
      get("http://localhost:" + std::to_string(main.port()) + "/by-name"),  // a name to resolve
      {"POST", url, {{"Content-Type", "text/xml"}}, "<a/>", 0, {}},
      {"POST", url, {}, std::nullopt, 0, {}},
      {"PUT", url, {}, "", 0, {}},
      {"DELETE", url, {{"X-Rep", "1"}, {"X-Rep", "2"}, {"X-Empty", ""}}, std::nullopt, 0, {}},
      {"HEAD", url, {}, std::nullopt, 0, {}},
      {"GET", url, {{"User-Agent", "mine"}, {"Accept", "text/plain"}, {"Accept-Encoding", "identity"}}, "a body", 0, {}},
      // Redirects: POST becomes GET on 301 to 303, a method set by name stays (its body goes),
      // 307 and 308 keep everything; credentials stay behind when the host changes.
      {"POST", main.url("/to/301/here"), {}, "b", 0, {}},
      {"POST", main.url("/to/302/here"), {}, "b", 0, {}},
      {"POST", main.url("/to/303/here"), {}, "b", 0, {}},
      {"PUT", main.url("/to/302/here"), {}, "b", 0, {}},
      {"PUT", main.url("/to/303/here"), {}, "b", 0, {}},
      {"DELETE", main.url("/to/303/here"), {}, std::nullopt, 0, {}},
      {"HEAD", main.url("/to/303/here"), {}, std::nullopt, 0, {}},
      {"POST", main.url("/to/307/here"), {}, "b", 0, {}},
      {"PUT", main.url("/to/308/here"), {}, "b", 0, {}},
      {"POST", main.url("/to/300/here"), {}, "b", 0, {}},
      {"GET", main.url("/to/304/here"), {}, std::nullopt, 0, {}},
      {"POST", main.url("/to/305/here"), {}, "b", 0, {}},
      {"POST", main.url("/to/399/here"), {}, "b", 0, {}},
      withAuth,
      withCookie,
      get(main.url("/to/302/loop")),
      get(main.url("/to/301/ftp")),
      get(main.url("/to/302/bad")),  // a Location that does not parse
  };
  for (const auto& request : cases) {
    SCOPED_TRACE(request.method + " " + request.url);
    const Trace curl = run(false, request);
    const Trace plain = run(true, request);
    EXPECT_EQ(plain.seen, curl.seen);
    EXPECT_EQ(plain.outcome, curl.outcome);
  }
}

TEST(PlainHttp, LeavesToLibcurlTheHeadersLibcurlActsOn) {
  for (const char* name : {"Host", "content-length", "Transfer-Encoding", "Connection", "Expect"})
    EXPECT_FALSE(PlainHttp::takes({"GET", "http://h/", {{name, "x"}}, std::nullopt, 0})) << name;
  EXPECT_FALSE(PlainHttp::takes({"CONNECT", "http://h/", {}, std::nullopt, 0}));
  EXPECT_TRUE(PlainHttp::takes({"PATCH", "http://h/", {{"X-Any", "x"}, {"Authorization", "y"}}, "b", 0}));
}

}  // namespace
}  // namespace velmora::net
