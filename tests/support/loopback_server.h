#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS, answering each request with
// what the test's handler returns and recording every request it saw.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServedRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute address when spoken to as a proxy
  HeaderList headers;  // names as sent, in order
  std::string body;

  // Every value of `name` (case-insensitive), in order.
  std::vector<std::string> values(std::string_view name) const;
};

struct ServedResponse {
  int status = 200;
  std::string reason;  // "" : the standard phrase
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering (cut short when the server stops)
};

struct TlsFiles {
  std::filesystem::path certificate;  // PEM chain
  std::filesystem::path key;          // PEM private key
};

class LoopbackServer {
 public:
  using Handler = std::function<ServedResponse(const ServedRequest&)>;

  explicit LoopbackServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port><path>" (https with TLS).
  std::string url(std::string_view path = "/") const;
  std::vector<ServedRequest> requests() const;
  int connections() const;      // accepted so far
  int openConnections() const;  // accepted and not yet closed

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::test_support
