// The exported command, run by the real curl program through the shell, must repeat the request
// Velmora sent: same method, target, headers and body bytes at the server.
#include "core/requests/curl.h"
#include "core/requests/rest.h"
#include "core/requests/soap.h"
#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

namespace velmora::requests {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;

// Turns each %XX escape into its byte, so "a%2fb" and "a%2Fb" both give "a/b". The bound i + 2 <
// size demands two characters after the percent sign; a shorter tail such as "%2" is copied as
// written. Those two characters must be hex digits, since std::stoi throws when it finds none. A
// plus sign stays a plus sign.
std::string decoded(const std::string& target) {
  std::string out;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      out += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

struct CurlRoundTrip : ::testing::Test {
  net::HttpClient http;
  LoopbackServer server{[](const ServedRequest&) { return ServedResponse{200, "", {}, "ok"}; }};
  test_support::TempDir dir;
  execution::ExpansionSnapshot snapshot;
  SendDependencies deps{&http, nullptr, text::Language::en};

  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without curl reports
    // a skip and not a failure.
    if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
    // The server's address is known only at run time, so requests reach it through
    // ${#Project#host}.
    snapshot.scopes["Project"] = {{"host", server.url("")}};
  }

  Exchange waitFor(const std::function<void(ExchangeDone)>& send) {
    // std::function needs a copyable callable and std::promise can only be moved, hence the shared
    // pointer, which also keeps the promise alive for as long as the callback exists.
    auto done = std::make_shared<std::promise<Exchange>>();
    auto future = done->get_future();
    send([done](Exchange exchange) { done->set_value(std::move(exchange)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }

  // Runs the command with sh (as a user pasting it would), bounded by curl's own time limit.
  void runWithCurl(const std::string& command) {
    const auto script = dir / "command.sh";
    // The shell function puts the extra options in front of the exported ones. Inside it, "command
    // curl" calls the program and not the function again, and "$@" passes each argument on
    // unsplit. The temporary stream is closed at the end of the statement, so the script is
    // complete before sh reads it.
    std::ofstream(script) << "curl() { command curl --silent --output /dev/null --max-time 20 \"$@\"; }\n" << command << "\n";
    const int status = std::system(("sh " + script.string()).c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }

  void expectSameAtTheServer(const Exchange& exchange) {
    ASSERT_FALSE(exchange.error) << *exchange.error;
    ASSERT_TRUE(exchange.sent);
    const std::string command = exportCurl(*exchange.sent, text::Language::en);
    runWithCurl(command);
    // Read only after curl has finished, so its request is already in the log.
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    // A test that loops leaves two more entries per round, so only the last two belong together:
    // Velmora's, then curl's.
    const ServedRequest& ours = requests[requests.size() - 2];
    const ServedRequest& theirs = requests.back();
    EXPECT_EQ(theirs.method, ours.method) << command;
    // curl sends the address as exported; our transport normalises escapes (%2f, %27 for '), so
    // the two targets are compared decoded.
    EXPECT_EQ(server.url("") + theirs.target, exchange.sent->url) << command;
    EXPECT_EQ(decoded(theirs.target), decoded(ours.target)) << command;
    EXPECT_EQ(theirs.body, ours.body) << command;
    // Only names in the sent record are compared; headers that either client adds by itself may
    // differ.
    for (const auto& [name, value] : exchange.sent->headers)
      EXPECT_EQ(theirs.values(name), ours.values(name)) << name << " in " << command;
  }
};

TEST_F(CurlRoundTrip, RestRequestsWithAwkwardCharacters) {
  using model::ParamStyle;
  const struct {
    const char* method;
    std::string body;
  } cases[] = {
      {"POST", "{\"a\": 'single' \"double\" `tick` $HOME \\back\\slash\n\tline ümlaut €}"},
      {"PUT", "it's; rm -rf / && echo $(id) | cat"},
      {"GET", ""},
      {"DELETE", "x"},
  };
  // The bodies mix quotes, backticks, $HOME, a line break and non-ASCII text, all of which must
  // survive the shell's quoting.
  for (const auto& c : cases) {
    model::RestRequest request;
    request.endpoint = "${#Project#host}";
    request.params = {{"q", "a b&c='d'", ParamStyle::query, false},
                      {"id", "x/y z", ParamStyle::templated, false},
                      {"m", "$1", ParamStyle::matrix, false}};
    request.headers = {{"X-Quote", "it's \"quoted\" $PATH `x` \\", true}, {"X-Unicode", "Grüße", true}};
    request.body = c.body;
    request.mediaType = "text/plain; charset=utf-8";
    const Exchange exchange = waitFor([&](ExchangeDone done) {
      sendRestRequest(c.method, "/items/{id}", request, std::nullopt, snapshot, deps, nullptr, std::move(done));
    });
    expectSameAtTheServer(exchange);
  }
}

TEST_F(CurlRoundTrip, SoapRequestWithAuthenticationComment) {
  model::SoapRequest request;
  request.endpoint = "${#Project#host}/soap";
  request.body = "<?xml version='1.0'?>\n<e:Envelope xmlns:e='urn:e'><e:Body>&amp; 'x'</e:Body></e:Envelope>";
  model::AuthSettings auth;
  auth.type = model::AuthType::digest;
  // The quote, semicolon and hash mean something to the shell. The user name is exported in the
  // comment after the command, and must stay part of it.
  auth.username = "anna'; echo pwned #";
  const Exchange exchange = waitFor([&](ExchangeDone done) {
    // Digest answers the first leg only after a challenge; this server never challenges.
    sendSoapRequest(request, {"1.1", "urn:act", auth}, snapshot, deps, nullptr, std::move(done));
  });
  expectSameAtTheServer(exchange);
}

}  // namespace
}  // namespace velmora::requests
