// Mock service throughput: wrk against a running mock service (a REST operation whose 1 KiB
// response has two placeholders: a path parameter and a project property), side by side with
// nginx serving a static body of the same size; 32 connections, loopback only. Prints
// requests/s of both, the ratio (aim: at least 0.5) and the p99 latency of each.
#include "core/mocks/mock_dispatcher.h"
#include "loopback_peers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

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
  records.service.port = 0;
  records.service.path = "/mock";
  records.service.operations = {operation};
  records.snapshot.scopes["Project"] = {{"shop", "Corner Shop"}};
  return records;
}

}  // namespace

int main() {
  if (std::system("command -v wrk >/dev/null && command -v nginx >/dev/null") != 0) {
    std::cout << "mock dispatch: wrk or nginx missing (scripts/bootstrap.sh installs them); skipped\n";
    return 0;
  }
  // The template grows to 1 KiB once expanded, as the static body nginx serves.
  std::string head = "{\"id\": \"${id}\", \"shop\": \"${#Project#shop}\", \"pad\": \"";
  const std::size_t expandedHead = head.size() - std::string("${id}${#Project#shop}").size() + std::string("7Corner Shop").size();
  std::string pad(kBodyBytes - expandedHead - 2, 'x');
  const std::string templateBody = head + pad + "\"}";
  const std::string staticBody = "{\"id\": \"7\", \"shop\": \"Corner Shop\", \"pad\": \"" + pad + "\"}";

  auto folder = std::filesystem::temp_directory_path() / ("velmora-bench-mocks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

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
  std::filesystem::remove_all(folder);

  std::printf("mock dispatch: %.0f requests/s (p99 %.2f ms); nginx, same body (%zu bytes, static), connections (%s) "
              "and duration (%s): %.0f requests/s (p99 %.2f ms); ratio %.2f (aim: at least 0.50)\n",
              mock.requestsPerSecond, mock.p99Ms, staticBody.size(), kConnections, kDuration, peer.requestsPerSecond,
              peer.p99Ms, peer.requestsPerSecond > 0 ? mock.requestsPerSecond / peer.requestsPerSecond : 0.0);
  return mock.requestsPerSecond > 0 && peer.requestsPerSecond > 0 ? 0 : 1;
}
