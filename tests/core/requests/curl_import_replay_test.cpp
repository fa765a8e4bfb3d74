// A pasted cURL command must become the request curl itself sends: the real curl runs the
// command against a recording server, the engine sends the imported request to the same
// server, and method, target, headers and body must agree byte for byte. The imported
// request exported again as a cURL command and run by curl must arrive the same once more.
#include "core/requests/curl.h"
#include "core/requests/rest.h"
#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

namespace velmora::requests {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What is compared: headers by lower-case name in a stable order, the multipart boundary (random
// on both sides) replaced by a fixed word. Headers each transport adds on its own are left out,
// User-Agent and Accept only when the command does not give them.
struct Arrival {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool operator==(const Arrival&) const = default;
};

Arrival arrival(const ServedRequest& request, const CurlCommand& command) {
  const auto commandHas = [&](std::string_view name) {
    return std::any_of(command.headers.begin(), command.headers.end(),
                       [&](const auto& h) { return lower(h.first) == name; });
  };
  Arrival out{request.method, request.target, {}, request.body};
  std::string boundary;
  for (const auto& [name, value] : request.headers) {
    const std::string key = lower(name);
    if (key == "host" || key == "content-length" || key == "accept-encoding" || key == "connection" || key == "expect")
      continue;
    if ((key == "user-agent" || key == "accept") && !commandHas(key)) continue;
    if (key == "content-type" && value.find("boundary=") != std::string::npos)
      boundary = value.substr(value.find("boundary=") + 9);
    out.headers.emplace_back(key, value);
  }
  for (auto& header : out.headers) replaceAll(header.second, boundary, "BOUNDARY");
  replaceAll(out.body, boundary, "BOUNDARY");
  std::stable_sort(out.headers.begin(), out.headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::string describe(const Arrival& a) {
  std::string out = a.method + " " + a.target + "\n";
  for (const auto& [name, value] : a.headers) out += name + ": " + value + "\n";
  return out + "\n" + a.body;
}

struct Case {
  const char* name;
  std::string command;  // URL stands for the server's address
};

// From curl's documented behaviour; each one is a way an import went wrong before.
const std::vector<Case> cases{
    {"trailing slash kept", "curl URL/items/"},
    {"query kept as written", "curl 'URL/search?key=one&key=two&available=&pretty&'"},
    {"query characters kept", "curl 'URL/q?ids[]=1,2&t=10:00&x=a+b&r=http://h/p'"},
    {"POST without a body has no Content-Type", "curl -X POST URL/none"},
    {"empty quoted data is data", "curl --data-binary '' URL/empty"},
    {"data joined with &", "curl -d 'a=1' -d 'b=2' URL/form"},
    {"json joined as is", "curl --json '{\"a\":' --json '1}' URL/json"},
    {"values of other options are no address", "curl --trace-ascii /dev/null --capath /tmp -sSLk --compressed URL/opts"},
    {"comments and blank lines", "# list the pets\n# it's the first step\n\ncurl URL/pets\n\n# done\n"},
    {"cookie text", "curl -b 'a=1; b=2' URL/cookie"},
    {"cookie file", "curl -b no-such-jar.txt URL/jar"},
    {"basic", "curl -u anna:secret URL/basic"},
    {"digest without a challenge", "curl --digest -u anna:secret URL/digest"},
    {"bearer", "curl --oauth2-bearer tok123 URL/bearer"},
    {"empty header and range", "curl -H 'X-Empty;' -H 'X-Real: 1' --range 0-99 URL/h"},
    {"Content-Type parameters kept", "curl -H 'Content-Type: application/json; charset=utf-8' -d '{\"a\":1}' URL/ct"},
    {"multipart form", "curl -F 'name=value' -F 'note=two words;type=text/plain' URL/upload"},
    {"first of commands joined by ;", "curl URL/first; curl -d x URL/second"},
    {"first of commands joined by &&", "curl -H 'A: 1' URL/one &&\n  curl URL/two"},
    {"first of --next", "curl -H 'A: 1' URL/n1 --next -d x URL/n2"},
    {"data from a missing file stays empty", "curl -d @no-such-file.txt URL/file"},
    {"-G puts data in the query", "curl -G --data-urlencode 'q=a b' -d x=1 URL/get"},
    {"urlencode forms", "curl --data-urlencode '=a&b' --data-urlencode 'n=ä ~*' URL/enc"},
    {"agent and referer", "curl -A 'Agent/1' -e 'http://ref/;auto' URL/ae"},
    {"attached short options", "curl -XPUT -H'Accept: text/xml' -d'<a/>' URL/put"},
    {"combined short options", "curl -sX PATCH -d x URL/patch"},
    {"--url", "curl --url URL/u"},
    {"head", "curl -I URL/head"},
    {"ANSI-C quoting", "curl -H $'X-Tab: a\\tb' URL/ansi"},
    {"url-query", "curl --url-query 'q=a b' --url-query '+raw=%41' URL/uq"},
    {"continued lines", "curl -X DELETE \\\n  -H 'X-Id: 7' \\\n  URL/items/7"},
};

struct CurlImportReplay : ::testing::Test {
  net::HttpClient http;
  LoopbackServer server{[](const ServedRequest&) { return ServedResponse{200, "", {}, "ok"}; }};
  test_support::TempDir dir;
  SendDependencies deps{&http, nullptr, text::Language::en};

  void SetUp() override {
    if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
  }

  // The first request that arrives while `act` runs.
  ServedRequest firstArrivalOf(const std::function<void()>& act) {
    const std::size_t before = server.requests().size();
    act();
    const auto after = server.requests();
    EXPECT_GT(after.size(), before);
    return after.size() > before ? after[before] : ServedRequest{};
  }

  // As a user pasting it into a shell would run it (in the temporary folder), bounded by curl's time limit.
  void runWithCurl(const std::string& command) {
    const auto script = dir / "command.sh";
    std::ofstream(script) << "cd " << shellQuote(dir.path().string()) << "\n"
                          << "curl() { command curl --silent --output /dev/null --max-time 20 \"$@\"; }\n"
                          << command << "\n";
    const int status = std::system(("bash " + script.string() + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
  }

  Exchange sendImported(const CurlRest& rest) {
    model::RestRequest request = rest.request;
    request.endpoint = rest.address.endpoint;
    request.params = rest.address.params;
    request.timeoutMs = 20000;
    auto done = std::make_shared<std::promise<Exchange>>();
    auto future = done->get_future();
    sendRestRequest(rest.method, rest.address.path, request, request.auth, {}, deps, nullptr,
                    [done](Exchange exchange) { done->set_value(std::move(exchange)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }
};

TEST_F(CurlImportReplay, TheImportedRequestIsTheOneCurlSends) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = c.command;
    replaceAll(command, "URL", server.url(""));
    const ServedRequest theirs = firstArrivalOf([&] { runWithCurl(command); });

    auto parsed = parseCurl(command);
    ASSERT_TRUE(std::holds_alternative<CurlCommand>(parsed)) << command;
    const CurlCommand& imported = std::get<CurlCommand>(parsed);
    const auto rest = restFromCurl(imported);
    ASSERT_TRUE(rest) << imported.url;
    Exchange exchange;
    const ServedRequest ours = firstArrivalOf([&] { exchange = sendImported(*rest); });
    ASSERT_FALSE(exchange.error) << *exchange.error;
    EXPECT_EQ(describe(arrival(ours, imported)), describe(arrival(theirs, imported))) << command;

    ASSERT_TRUE(exchange.sent);
    const std::string exported = exportCurl(*exchange.sent, text::Language::en);
    const ServedRequest again = firstArrivalOf([&] { runWithCurl(exported); });
    Arrival sentByUs = arrival(ours, imported);
    // The export names the authentication in a comment and never carries the secret.
    if (exchange.sent->auth)
      std::erase_if(sentByUs.headers, [](const auto& h) { return h.first == "authorization"; });
    EXPECT_EQ(describe(arrival(again, imported)), describe(sentByUs)) << exported;
  }
}

}  // namespace
}  // namespace velmora::requests
