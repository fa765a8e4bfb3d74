#include "support/apache_server.h"

#include "support/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; it passes the test's own environment on to httpd.
extern char** environ;

namespace velmora::test_support {
namespace {

constexpr const char* binary = "/usr/sbin/apache2";
constexpr const char* modules = "/usr/lib/apache2/modules/";

// The folder receives everything httpd writes at run time, which keeps servers with different
// folders apart. Paths are quoted in most directives, but the Mutex line takes the folder
// unquoted.
void writeConfig(const std::filesystem::path& file, int port, const ApacheServer::Setup& setup) {
  const auto& folder = setup.folder;
  std::ofstream out(file);
  out << "ServerRoot \"" << folder.string() << "\"\n"
      << "Listen 127.0.0.1:" << port << "\n"
      << "PidFile \"" << (folder / "httpd.pid").string() << "\"\n"
      << "ErrorLog \"" << (folder / "error.log").string() << "\"\n"
      << "DefaultRuntimeDir \"" << folder.string() << "\"\n"
      << "Mutex file:" << folder.string() << " default\n";
  // An httpd needs one processing module, here mpm_event, and authz_core provides the Require
  // directive used below. A name such as ssl becomes "LoadModule ssl_module" with the file
  // mod_ssl.so.
  std::vector<std::string> loaded{"mpm_event", "authz_core"};
  if (setup.tls) loaded.insert(loaded.end(), {"socache_shmcb", "ssl", "http2", "headers"});
  loaded.insert(loaded.end(), setup.modules.begin(), setup.modules.end());
  for (const auto& module : loaded) out << "LoadModule " << module << "_module " << modules << "mod_" << module << ".so\n";
  // Started as root, httpd switches its workers to this account, which must then be able to read
  // the document root.
  if (::geteuid() == 0) out << "User www-data\nGroup www-data\n";
  out << "ServerName localhost\n"
      << "DocumentRoot \"" << setup.documentRoot.string() << "\"\n"
      << "<Directory \"" << setup.documentRoot.string() << "\">\n  Require all granted\n</Directory>\n";
  // Listing h2 first makes it the preferred protocol in ALPN, with HTTP/1.1 left for clients that
  // do not offer it. The Header line needs the headers module loaded above.
  if (setup.tls)
    out << "Protocols h2 http/1.1\n"
        << "SSLEngine on\n"
        << "SSLCertificateFile \"" << setup.tls->certificate.string() << "\"\n"
        << "SSLCertificateKeyFile \"" << setup.tls->key.string() << "\"\n"
        << "Header always set X-Http2 \"%{HTTP2}e\"\n";
  // Written last, so the extra text can use every module loaded above.
  out << setup.extraConfig;
}

}  // namespace

bool ApacheServer::installed() { return ::access(binary, X_OK) == 0; }

ApacheServer::ApacheServer(const std::filesystem::path& folder, const TlsFiles& tls,
                           const std::filesystem::path& documentRoot)
    : ApacheServer(Setup{folder, documentRoot, tls, {}, {}}) {}

// httpd takes only a port number: one the kernel just chose, and another one when some other
// program took it first (httpd then exits).
ApacheServer::ApacheServer(const Setup& setup) : tls_(setup.tls.has_value()), folder_(setup.folder) {
  for (int attempt = 0; attempt < 5; ++attempt)
    if (startOn(setup, freeLoopbackPort())) return;
  throw std::runtime_error("apache2 did not start; see " + (folder_ / "error.log").string());
}

bool ApacheServer::startOn(const Setup& setup, int port) {
  auto config = setup.folder / "httpd.conf";
  writeConfig(config, port, setup);
  std::string configText = config.string();
  const char* argv[] = {binary, "-f", configText.c_str(), "-DFOREGROUND", nullptr};
  if (posix_spawn(&pid_, binary, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    throw std::runtime_error("apache2 could not be started");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!listensOn(pid_, static_cast<std::uint16_t>(port))) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      throw std::runtime_error("apache2 did not start; see " + (setup.folder / "error.log").string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  port_ = port;
  return true;
}

ApacheServer::~ApacheServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Zero means the child is still running. After 5 seconds it is killed and waited for without
  // WNOHANG, so no zombie process remains.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The path is appended directly after the port, so it must begin with a slash.
std::string ApacheServer::url(std::string_view path) const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

// Gives an empty string when the log cannot be opened.
std::string ApacheServer::log() const {
  std::ifstream in(folder_ / "error.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmora::test_support
