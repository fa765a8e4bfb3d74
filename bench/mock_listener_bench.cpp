// Mock listener throughput: wrk against a listener whose consumer answers at once, side by side
// with wrk against nginx serving a body of the same size; same connections and duration, loopback
// only. Prints requests/s of both and the ratio (aim: the listener at least half of nginx).
#include "support/loopback_ports.h"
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

using velmora::testing::acceptsOnLoopback;
using velmora::testing::freeLoopbackPort;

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

// nginx in the foreground with a generated configuration, stopped when this goes.
class Nginx {
 public:
  Nginx(const std::filesystem::path& folder, const std::string& body) : port_(freeLoopbackPort()) {
    std::filesystem::create_directories(folder / "www");
    std::filesystem::create_directories(folder / "temp");
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder / "www").c_str(), 0755);
    std::ofstream(folder / "www" / "bench") << body;
    std::ofstream config(folder / "nginx.conf");
    config << "daemon off;\nworker_processes auto;\npid " << (folder / "nginx.pid").string() << ";\n"
           << "error_log " << (folder / "error.log").string() << ";\n"
           << (::geteuid() == 0 ? "user root;\n" : "") << "events { worker_connections 1024; }\n"
           << "http {\n  access_log off;\n  default_type text/plain;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      config << "  " << temp << "_temp_path " << (folder / "temp" / temp).string() << ";\n";
    config << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << (folder / "www").string()
           << ";\n  }\n}\n";
    config.close();
    std::string configPath = (folder / "nginx.conf").string(), prefix = folder.string() + "/";
    const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", configPath.c_str(), nullptr};
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    for (int i = 0; i < 200 && pid_ > 0 && !acceptsOnLoopback(port_); ++i) std::this_thread::sleep_for(25ms);
  }
  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGQUIT);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(25ms);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  bool running() const { return pid_ > 0 && acceptsOnLoopback(port_); }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

// Runs wrk against the address; requests per second, or 0 when wrk failed.
double wrk(const std::string& url) {
  std::string command = std::string("wrk -t") + kWrkThreads + " -c" + kConnections + " -d" + kDuration +
                        " --timeout 5s " + url + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return 0;
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  std::smatch match;
  if (out.find("Non-2xx") != std::string::npos) std::cerr << out;
  if (!std::regex_search(out, match, std::regex(R"(Requests/sec:\s*([0-9.]+))"))) {
    std::cerr << out;
    return 0;
  }
  return std::stod(match[1]);
}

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
