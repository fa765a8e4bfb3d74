#pragma once
// The lean path of the HTTP client: plain http:// requests without a proxy over the engine's
// own keep-alive HTTP/1.1 connections (Asio, Beast's parser), for load tests, where libcurl's
// fixed cost per transfer outweighs the request itself. HttpClient decides what comes here;
// everything else (TLS, proxies, HTTP/2) stays on libcurl. Same request bytes, same response
// record, same failure kinds and texts as the libcurl path.
#include "net/http_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::net {

// Where a plain request goes, as the client parsed its address.
struct PlainTarget {
  std::string host;        // name or address (IPv6 without brackets)
  std::uint16_t port = 80;
  std::string hostHeader;  // "host" or "host:port", as libcurl writes it
  std::string target;      // path and query as sent
};

class PlainHttp {
 public:
  struct Settings {
    unsigned loops = 1;
    std::chrono::seconds idleTimeout{90};
    std::uint64_t maxBodyBytes = defaultMaxBodyBytes;
    std::string userAgent;
  };
  // A redirect hop: the next request (method and body already as the rules say, its address
  // still the one that answered) and the Location to resolve against it, to go through the
  // client's choice of path again with `redirectsLeft` more hops allowed.
  using Hop = std::function<void(PreparedRequest next, const std::string& location, std::optional<std::string> authorization,
                                 const std::string& firstUrl, int redirectsLeft, SendDone done)>;

  PlainHttp(Settings settings, Hop hop);
  ~PlainHttp();
  PlainHttp(const PlainHttp&) = delete;
  PlainHttp& operator=(const PlainHttp&) = delete;

  // Whether this path sends `request` (headers it would have to write differently go to libcurl).
  static bool takes(const PreparedRequest& request);

  // `request` is checked already. `firstUrl` is the address the caller asked for (a hop's
  // origin rules compare with it), `redirectsLeft` how many more redirects may follow.
  void send(PlainTarget target, PreparedRequest request, std::optional<std::string> authorization,
            std::string firstUrl, int redirectsLeft, SendDone done);

  // Ends the threads; sends still pending fail with "client shut down".
  void stop();

  struct Loop;  // one event thread with its connections (plain_http.cpp)

 private:
  Loop& pickLoop();
  Settings settings_;
  Hop hop_;
  std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace velmora::net
