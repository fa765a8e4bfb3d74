#pragma once
// Peers of the HTTP benchmarks on loopback: nginx serving a static body from a generated
// configuration, and wrk measuring requests per second and the 99th percentile latency.
#include "support/loopback_ports.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

extern char** environ;

namespace velmora::bench {

using velmora::test_support::acceptsOnLoopback;
using velmora::test_support::freeLoopbackPort;
using namespace std::chrono_literals;

// nginx in the foreground with a generated configuration, stopped when this goes.
class Nginx {
 public:
  Nginx(const std::filesystem::path& folder, const std::string& body) : port_(freeLoopbackPort()) {
    std::filesystem::create_directories(folder / "www");
    std::filesystem::create_directories(folder / "temp");
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder / "www").c_str(), 0755);
    // The temporary stream closes at the end of this statement, so the body is on disk before
    // nginx starts.
    std::ofstream(folder / "www" / "bench") << body;
    std::ofstream config(folder / "nginx.conf");
    // With the daemon off, nginx stays the spawned child, so pid_ is the process to signal and
    // wait for.
    config << "daemon off;\nworker_processes auto;\npid " << (folder / "nginx.pid").string() << ";\n"
           << "error_log " << (folder / "error.log").string() << ";\n"
           << (::geteuid() == 0 ? "user root;\n" : "") << "events { worker_connections 1024; }\n"
           << "http {\n  access_log off;\n  default_type text/plain;\n";
    // Keeps nginx out of its built-in temp directories, which an ordinary user may not be able to
    // write.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      config << "  " << temp << "_temp_path " << (folder / "temp" / temp).string() << ";\n";
    config << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << (folder / "www").string()
           << ";\n  }\n}\n";
    // Flushes the configuration before nginx reads it; the stream itself would live until the
    // constructor ends.
    config.close();
    std::string configPath = (folder / "nginx.conf").string(), prefix = folder.string() + "/";
    const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", configPath.c_str(), nullptr};
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    // Waits at most 200 times 25 ms, 5 seconds, and stops early once the port answers.
    for (int i = 0; i < 200 && pid_ > 0 && !acceptsOnLoopback(port_); ++i) std::this_thread::sleep_for(25ms);
  }
  ~Nginx() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGQUIT);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(25ms);
    // Zero means still running after 5 seconds. If the loop already reaped the child, this call
    // returns -1 and nothing is killed.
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

struct WrkResult {
  double requestsPerSecond = 0;  // 0 when wrk failed
  double p99Ms = 0;
};

// Runs wrk against the address with `threads`, `connections` and `duration` (e.g. "5s").
inline WrkResult wrkRun(const std::string& url, const char* threads, const char* connections, const char* duration) {
  std::string command = std::string("wrk --latency -t") + threads + " -c" + connections + " -d" + duration +
                        " --timeout 5s " + url + " 2>&1";
  // Closes the pipe on each return path.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  std::smatch match;
  if (out.find("Non-2xx") != std::string::npos) std::cerr << out;
  if (!std::regex_search(out, match, std::regex(R"(Requests/sec:\s*([0-9.]+))"))) {
    std::cerr << out;
    return {};
  }
  // Reads the rate before the next search overwrites match.
  WrkResult result{std::stod(match[1]), 0};
  // Converts to milliseconds: 850us becomes 0.85 and 1.2s becomes 1200. Without a match the value
  // stays 0.
  if (std::regex_search(out, match, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))")))
    result.p99Ms = std::stod(match[1]) * (match[2] == "us" ? 0.001 : match[2] == "s" ? 1000.0 : 1.0);
  return result;
}

}  // namespace velmora::bench
