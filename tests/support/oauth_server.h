#pragma once
// The OAuth 2.0 authorization server of the test peers (npm oauth2-mock-server through
// tests/peers/oauth_server.mjs), started for one test on 127.0.0.1 and a free port. It takes
// one client and one user and refuses others as a real server does.
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace velmora::test_support {

class OAuthServer {
 public:
  struct Setup {
    std::filesystem::path peers;  // tests/peers of the source tree
    std::string client = "velmora-test";
    std::string secret = "s3cret";
    std::string user = "anna";
    std::string password = "pw";
    int ttlSeconds = 3600;  // expires_in of every token
  };

  // Throws when node or the peer is missing or the server does not listen within 20 s.
  OAuthServer(const std::filesystem::path& folder, const Setup& setup);
  ~OAuthServer();
  OAuthServer(const OAuthServer&) = delete;
  OAuthServer& operator=(const OAuthServer&) = delete;

  // Whether node and the npm peer are installed (scripts/bootstrap.sh puts them in place).
  static bool installed(const std::filesystem::path& peers);
  // "http://127.0.0.1:<port><path>"; the token endpoint is "/token".
  std::string url(std::string_view path = "/token") const;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;  // the server's standard input, closed last
  int port_ = 0;
};

}  // namespace velmora::test_support
