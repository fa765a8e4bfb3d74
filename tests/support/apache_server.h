#pragma once
// Apache httpd started for one test: HTTP/2 (and HTTP/1.1) over TLS on 127.0.0.1, serving
// the files of a folder. Every response carries "X-Http2: on" when it went over HTTP/2.
#include "support/loopback_server.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace velmora::testing {

class ApacheServer {
 public:
  // Throws when httpd does not start within a few seconds.
  ApacheServer(const std::filesystem::path& folder, const TlsFiles& tls, const std::filesystem::path& documentRoot);
  ~ApacheServer();
  ApacheServer(const ApacheServer&) = delete;
  ApacheServer& operator=(const ApacheServer&) = delete;

  static bool installed();
  // "https://localhost:<port><path>".
  std::string url(std::string_view path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace velmora::testing
