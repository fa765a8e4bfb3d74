// Concurrent small GETs through the HTTP client against a local nginx, side by side with wrk
// against the same nginx at the same number of connections. Each side runs a closed loop
// (a finished request starts the next) for the same time; prints requests per second of both
// and velmora's divided by wrk's (the aim is that the client is no bottleneck of a load test).
// The two sides take turns in short rounds, so load from other processes on a shared machine
// falls on both alike instead of on whichever side happened to run during it.
#include "support/loopback_ports.h"
#include "net/http_client.h"
#include "net/http_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

extern char** environ;

namespace {

using velmora::test_support::acceptsOnLoopback;
using velmora::test_support::freeLoopbackPort;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int connections = 64;
constexpr int seconds = 2;  // per side and round
constexpr int rounds = 3;

// nginx in the foreground with one worker, answering every GET with a small body.
class Nginx {
 public:
  explicit Nginx(const fs::path& folder) : port_(freeLoopbackPort()) {
    fs::path config = folder / "nginx.conf";
    std::ofstream(config) << "daemon off;\nworker_processes 1;\npid " << (folder / "nginx.pid").string() << ";\n"
                          << "error_log " << (folder / "error.log").string() << " warn;\n"
                          << "events { worker_connections 1024; }\n"
                          << "http {\n  access_log off;\n  keepalive_requests 1000000;\n"
                          << "  client_body_temp_path " << folder.string() << ";\n"
                          << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
                          << "    location / { default_type text/plain; return 200 \"hello from nginx\\n\"; }\n  }\n}\n";
    std::string configText = config.string(), prefix = folder.string() + "/";
    const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", configText.c_str(), nullptr};
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    for (int i = 0; i < 100 && pid_ > 0 && !acceptsOnLoopback(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && acceptsOnLoopback(port_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int port_;
  pid_t pid_ = -1;
};

double wrkRequestsPerSecond(const std::string& url) {
  std::string command = "wrk -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s " + url;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ::pclose(pipe);
  std::smatch match;
  if (!std::regex_search(output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) return 0;
  return std::stod(match[1]);
}

// `connections` calls in flight at all times until the time is up; counts the answers.
double velmoraRequestsPerSecond(velmora::net::HttpClient& client, const std::string& url) {
  std::atomic<long> answered{0}, failed{0};
  std::mutex mutex;
  std::condition_variable idle;
  int inFlight = 0;
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::function<void()> next = [&] {
    velmora::net::HttpRequest request{"GET", url, {}, std::nullopt, 0, {}};
    velmora::net::httpRequest(client, std::move(request), [&](velmora::net::HttpOutcome outcome) {
      if (std::holds_alternative<velmora::net::HttpResponse>(outcome)) ++answered;
      else ++failed;
      if (Clock::now() < deadline) {
        next();
        return;
      }
      std::lock_guard lock(mutex);
      if (--inFlight == 0) idle.notify_all();
    });
  };
  auto start = Clock::now();
  {
    std::lock_guard lock(mutex);
    inFlight = connections;
  }
  for (int i = 0; i < connections; ++i) next();
  std::unique_lock lock(mutex);
  idle.wait_for(lock, std::chrono::seconds(seconds + 30), [&] { return inFlight == 0; });
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed > 0) std::printf("  (%ld failed calls)\n", failed.load());
  return static_cast<double>(answered) / elapsed;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/velmora-http-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  fs::path folder = pattern;
  int status = 0;
  {
    Nginx nginx(folder);
    if (!nginx.running()) {
      std::printf("nginx did not start (see %s/error.log); skipped\n", folder.c_str());
      status = 0;
    } else {
      velmora::net::HttpClient client;
      double wrk = 0, velmora = 0;
      for (int round = 0; round < rounds; ++round) {
        wrk += wrkRequestsPerSecond(nginx.url()) / rounds;
        velmora += velmoraRequestsPerSecond(client, nginx.url()) / rounds;
      }
      std::printf("%d concurrent GETs against nginx, %d rounds of %d s per side, taking turns\n", connections,
                  rounds, seconds);
      std::printf("  wrk:     %10.0f requests/s\n", wrk);
      std::printf("  velmora: %10.0f requests/s\n", velmora);
      if (wrk > 0) std::printf("  ratio velmora/wrk: %.2f (aim: at least 0.5)\n", velmora / wrk);
      else std::printf("  wrk gave no figure (is wrk installed?)\n");
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
