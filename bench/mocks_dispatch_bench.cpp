// Mock service throughput: wrk against a running mock service (a REST operation whose 1 KiB
// response has two placeholders: a path parameter and a project property), side by side with
// nginx serving a static body of the same size (aim: at least 0.5×) and with Prism mocking an
// equivalent OpenAPI operation (aim: at least 5×); 32 connections, loopback only. Prints
// requests/s, the ratios and the p99 latency of each.
#include "core/mocks/mock_dispatcher.h"
#include "loopback_peers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using velmora::bench::Nginx;
using velmora::bench::wrkRun;

constexpr std::size_t kBodyBytes = 1024;
constexpr const char* kDuration = "5s";
constexpr const char* kConnections = "32";
constexpr const char* kWrkThreads = "1";

// The project's records: one REST operation GET /orders/{id}.
velmora::mocks::ServiceRecords orders(const std::string& body) {
  // The records are filled from the inside out, because each brace list copies its element: a
  // change to response after it went into operation, or to operation after it went into the
  // service, would not reach the result.
  velmora::model::MockResponse response;
  response.id = "r1";
  response.name = "Response 1";
  response.mediaType = "application/json";
  response.body = body;
  velmora::model::MockOperation operation;
  operation.id = "o1";
  operation.name = "GET /orders/{id}";
  operation.kind = velmora::model::MockKind::rest;
  operation.method = velmora::model::HttpMethod::GET;
  operation.path = "/orders/{id}";
  operation.responses = {response};
  velmora::mocks::ServiceRecords records;
  records.service.id = "bench";
  records.service.name = "Orders Mock";
  // The benchmark requests no fixed port; main reads the one to call from the StartResult.
  records.service.port = 0;
  // Goes in front of the operation's path, so wrk has to ask for /mock/orders/7, with 7 filling
  // {id}.
  records.service.path = "/mock";
  records.service.operations = {operation};
  // Source of ${#Project#shop}. The value is spelled out again in main's length calculation and
  // static body, so all three must change together.
  records.snapshot.scopes["Project"] = {{"shop", "Corner Shop"}};
  return records;
}

// Prism (npm @stoplight/prism-cli in bench/peers) mocking GET /mock/orders/{id} with the static
// body as its example; stopped when this goes.
class Prism {
 public:
  Prism(const std::filesystem::path& folder, const std::string& body) : port_(velmora::test_support::freeLoopbackPort()) {
    const std::filesystem::path cli =
        std::filesystem::path(__FILE__).parent_path() / "peers/node_modules/@stoplight/prism-cli/dist/index.js";
    if (!std::filesystem::exists(cli)) return;
    const std::filesystem::path spec = folder / "orders.json";
    std::ofstream(spec) << R"({"openapi": "3.0.3", "info": {"title": "Orders", "version": "1"}, "paths": {"/mock/orders/{id}": )"
                        << R"({"get": {"parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "string"}}], )"
                        << R"("responses": {"200": {"description": "ok", "content": {"application/json": {"example": )" << body
                        << "}}}}}}}}";
    const std::string port = std::to_string(port_), script = cli.string(), specPath = spec.string();
    const char* argv[] = {"node", script.c_str(), "mock", "-h", "127.0.0.1", "-p", port.c_str(), "-d", "false",
                          "-m", "false", specPath.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "node", &quiet, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
    for (int i = 0; i < 600 && pid_ > 0 && !velmora::test_support::acceptsOnLoopback(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Prism() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  bool running() const { return pid_ > 0 && velmora::test_support::acceptsOnLoopback(port_); }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace

int main() {
  if (std::system("command -v wrk >/dev/null && command -v nginx >/dev/null") != 0) {
    std::cout << "mock dispatch: wrk or nginx missing (scripts/bootstrap.sh installs them); skipped\n";
    return 0;
  }
  // The template grows to 1 KiB once expanded, as the static body nginx serves.
  std::string head = "{\"id\": \"${id}\", \"shop\": \"${#Project#shop}\", \"pad\": \"";
  // The template head has 52 characters; taking off the 21 of the two placeholders and adding the
  // 12 of their values gives 43.
  const std::size_t expandedHead = head.size() - std::string("${id}${#Project#shop}").size() + std::string("7Corner Shop").size();
  // The 2 stands for the closing quote and brace: 1024 - 43 - 2 = 979 characters of padding.
  std::string pad(kBodyBytes - expandedHead - 2, 'x');
  const std::string templateBody = head + pad + "\"}";
  const std::string staticBody = "{\"id\": \"7\", \"shop\": \"Corner Shop\", \"pad\": \"" + pad + "\"}";

  auto folder = std::filesystem::temp_directory_path() / ("velmora-bench-mocks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  // Declared outside the block so that the result outlives the dispatcher, which is gone before
  // the next server is measured.
  velmora::bench::WrkResult mock;
  {
    velmora::mocks::MockDispatcher dispatcher({});
    velmora::net::mock::StartResult started = dispatcher.start(orders(templateBody));
    if (!started.port) {
      std::cerr << started.error << '\n';
      return 1;
    }
    mock = wrkRun("http://127.0.0.1:" + std::to_string(*started.port) + "/mock/orders/7", kWrkThreads, kConnections,
                  kDuration);
    // Guards the comparison: if the placeholders did not expand to exactly the static body, the
    // servers would be sending different answers and the ratios would mean nothing.
    std::vector<velmora::mocks::MockLogEntry> log = dispatcher.log("bench");
    if (log.empty() || log.front().responseBody != staticBody) {
      std::cerr << "the mock answered something else than the static body\n";
      return 1;
    }
  }
  velmora::bench::WrkResult peer;
  {
    Nginx nginx(folder, staticBody);
    if (!nginx.running()) std::cerr << "nginx did not start\n";
    else peer = wrkRun("http://127.0.0.1:" + std::to_string(nginx.port()) + "/bench", kWrkThreads, kConnections, kDuration);
  }
  velmora::bench::WrkResult prism;
  {
    Prism server(folder, staticBody);
    if (!server.running()) std::cerr << "Prism did not start (scripts/bootstrap.sh installs bench/peers)\n";
    else prism = wrkRun("http://127.0.0.1:" + std::to_string(server.port()) + "/mock/orders/7", kWrkThreads, kConnections, kDuration);
  }
  // Both peers have left their blocks by now, so neither server still needs its files here.
  std::filesystem::remove_all(folder);

  // Above 1 means the mock service is faster: 30000 against 40000 requests/s gives 0.75. A peer
  // without a result gives 0 instead of a division by zero.
  auto ratio = [&](const velmora::bench::WrkResult& other) {
    return other.requestsPerSecond > 0 ? mock.requestsPerSecond / other.requestsPerSecond : 0.0;
  };
  std::printf("mock dispatch: %.0f requests/s (p99 %.2f ms); nginx, same body (%zu bytes, static), connections (%s) "
              "and duration (%s): %.0f requests/s (p99 %.2f ms); ratio %.2f (aim: at least 0.50)\n",
              mock.requestsPerSecond, mock.p99Ms, staticBody.size(), kConnections, kDuration, peer.requestsPerSecond,
              peer.p99Ms, ratio(peer));
  std::printf("mock dispatch against Prism mocking the same operation: %.0f requests/s (p99 %.2f ms); ratio %.2f "
              "(aim: at least 5)\n",
              prism.requestsPerSecond, prism.p99Ms, ratio(prism));
  // Prism has no say in the exit status, so a machine without it can still pass.
  return mock.requestsPerSecond > 0 && peer.requestsPerSecond > 0 ? 0 : 1;
}
