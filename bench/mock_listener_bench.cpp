// Mock listener throughput: wrk against a listener whose consumer answers at once, side by side
// with wrk against nginx serving a body of the same size; same connections and duration, loopback
// only. Prints requests/s of both and the ratio (aim: the listener at least half of nginx).
#include "loopback_peers.h"
#include "net/mock/mock_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

extern char** environ;

namespace {

using velmora::bench::Nginx;

using namespace velmora::net::mock;
using namespace std::chrono_literals;

constexpr std::size_t kBodyBytes = 1024;
constexpr const char* kDuration = "5s";
constexpr const char* kConnections = "32";
constexpr const char* kWrkThreads = "1";

// Answers every request at once with the same body.
class ImmediateConsumer : public MockConsumer {
 public:
  explicit ImmediateConsumer(std::string body) : body_(std::move(body)) {}
  void deliver(const MockRequestEvent& event, DeliveryReport report) override {
    report(true);
    servers->respond(event.requestId, {200, {{"Content-Type", "text/plain"}}, body_});
  }
  MockServers* servers = nullptr;

 private:
  std::string body_;
};

// Runs wrk against the address; requests per second, or 0 when wrk failed.
double wrk(const std::string& url) { return velmora::bench::wrkRun(url, kWrkThreads, kConnections, kDuration).requestsPerSecond; }

}  // namespace

int main() {
  if (std::system("command -v wrk >/dev/null && command -v nginx >/dev/null") != 0) {
    std::cout << "mock listener: wrk or nginx missing (scripts/bootstrap.sh installs them); skipped\n";
    return 0;
  }
  const std::string body(kBodyBytes, 'x');
  auto folder = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  ImmediateConsumer consumer(body);
  MockServers servers(consumer);
  consumer.servers = &servers;
  StartResult started = servers.start("bench", 0, false);
  if (!started.port) {
    std::cerr << started.error << '\n';
    return 1;
  }
  double mock = wrk("http://127.0.0.1:" + std::to_string(*started.port) + "/bench");
  servers.stop("bench");

  double peer = 0;
  {
    Nginx nginx(folder, body);
    if (!nginx.running()) std::cerr << "nginx did not start\n";
    else peer = wrk("http://127.0.0.1:" + std::to_string(nginx.port()) + "/bench");
  }
  std::filesystem::remove_all(folder);

  std::printf("mock listener: %.0f requests/s; nginx, same body (%zu bytes), connections (%s) and duration (%s): "
              "%.0f requests/s; ratio %.2f (aim: at least 0.50)\n",
              mock, kBodyBytes, kConnections, kDuration, peer, peer > 0 ? mock / peer : 0.0);
  return mock > 0 && peer > 0 ? 0 : 1;
}
