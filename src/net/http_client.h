#pragma once
// The process's HTTP client: libcurl multi handles, each driven by its own event thread, so
// any number of requests can be in flight while no caller's thread waits for the network.
// Connections are pooled and shared by concurrent calls (HTTP/2 where the server offers it
// by ALPN), TLS is always verified, proxies come from the environment.
#include "net/http_types.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace velmora::net {

class PlainHttp;

// The outcome of one send: the final response (after redirects), or a transport failure.
using SendResult = std::variant<RawResponse, TransportError>;
// Called exactly once: on the client's thread, or at once on the caller's thread when
// the request cannot be built. It may start further sends on any client.
using SendDone = std::function<void(SendResult)>;

// A response body beyond this ends the transfer with a failure instead of filling the memory.
inline constexpr std::uint64_t defaultMaxBodyBytes = std::uint64_t{1} << 30;

class HttpClient {
 public:
  struct Options {
    bool http1Only = false;        // no HTTP/2 (handshakes that need one connection per call)
    long maxIdleConnections = 0;   // size of the connection cache; 0: the library's default
    std::chrono::seconds idleTimeout{90};  // a pooled connection unused this long is closed
    // Event threads, each with its own multi handle and connection pool; 0: one per core (at
    // most 4). One thread saturates a core under load, so a load test needs more than one.
    unsigned eventThreads = 0;
    // The largest response body kept (after decoding); a longer one fails the send.
    std::uint64_t maxBodyBytes = defaultMaxBodyBytes;
    // Plain http:// requests that no proxy takes go over the lean HTTP/1.1 path (plain_http.h)
    // instead of libcurl: the same requests and answers at a fraction of the cost per request,
    // for load tests. Everything else stays on libcurl.
    bool plainHttp = false;
  };

  // Throws std::runtime_error when the client cannot be set up.
  HttpClient();
  explicit HttpClient(Options options);
  // Every pending send ends: queued and running ones with the failure "client shut down", and
  // so does a send a callback starts meanwhile. Joins the event threads; must not run on one.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Checks `request` (address, header names and values, `authorization`), then queues it.
  // `authorization`, when given, goes out as one more Authorization header after the
  // request's own headers. A send from an event thread (a callback chaining the next request)
  // stays on that thread and its connections; other sends go to the least busy thread.
  void send(PreparedRequest request, std::optional<std::string> authorization, SendDone done);

 private:
  struct Impl;
  Impl& pickLoop();
  // One send or redirect hop: on the lean path when it takes it, else on libcurl, which
  // follows at most `redirectsLeft` redirects itself.
  void route(PreparedRequest request, std::optional<std::string> authorization, std::string firstUrl, int redirectsLeft,
             SendDone done);
  void hop(PreparedRequest next, const std::string& location, std::optional<std::string> authorization,
           const std::string& firstUrl, int redirectsLeft, SendDone done);
  std::vector<std::unique_ptr<Impl>> loops_;
  std::unique_ptr<PlainHttp> plain_;
  bool proxied_ = false;  // a proxy applies to http:// addresses
  std::atomic<bool> closing_{false};  // set first in the destructor: new sends fail at once
};

// The request target the client sends for `url`: its path (percent-encoded as sent) and "?"
// with the query when there is one; the parse error when the client would refuse the address.
std::variant<std::string, TransportError> requestTarget(const std::string& url);

// One request on `client`: the single send that http_request and every handshake leg use.
inline void sendOnce(HttpClient& client, PreparedRequest request, std::optional<std::string> authorization,
                     SendDone done) {
  client.send(std::move(request), std::move(authorization), std::move(done));
}

}  // namespace velmora::net
