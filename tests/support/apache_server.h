#pragma once
// Apache httpd started for one test on 127.0.0.1, serving the files of a folder: over TLS with
// HTTP/2 (every response then carries "X-Http2: on" when it went over HTTP/2), or plain, with
// extra modules and configuration (e.g. Digest authentication).
#include "support/loopback_server.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace velmora::test_support {

class ApacheServer {
 public:
  struct Setup {
    std::filesystem::path folder;        // configuration, logs and run files
    std::filesystem::path documentRoot;
    std::optional<TlsFiles> tls;         // none: plain HTTP/1.1
    std::vector<std::string> modules;    // loaded besides the base ones, e.g. "auth_digest"
    std::string extraConfig;             // appended to the configuration as it is
  };

  // Throws when httpd does not start within a few seconds.
  explicit ApacheServer(const Setup& setup);
  // TLS with HTTP/2, as the transport tests use it.
  ApacheServer(const std::filesystem::path& folder, const TlsFiles& tls, const std::filesystem::path& documentRoot);
  ~ApacheServer();
  ApacheServer(const ApacheServer&) = delete;
  ApacheServer& operator=(const ApacheServer&) = delete;

  static bool installed();
  // "https://localhost:<port><path>", or "http://127.0.0.1:<port><path>" without TLS.
  std::string url(std::string_view path) const;
  std::string log() const;  // the server's error log

 private:
  bool startOn(const Setup& setup, int port);  // false when the port was taken

  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::filesystem::path folder_;
};

}  // namespace velmora::test_support
