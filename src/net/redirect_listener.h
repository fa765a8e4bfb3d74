#pragma once
// The loopback listener that receives an authorization server's redirect (RFC 8252): bound to
// 127.0.0.1 on a port the system picks, it waits for one GET of its callback path, answers it
// with a short page and hands over the query's parameters. Other requests (a favicon) get 404.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace velmora::net {

class RedirectListener {
 public:
  // Throws when no port can be opened.
  RedirectListener();
  ~RedirectListener();
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>/callback"
  std::string redirectUri() const;

  using Query = std::map<std::string, std::string>;
  // Blocks until the callback arrives (its decoded query) or `timeout` passes (a German text).
  std::variant<Query, std::string> wait(std::chrono::milliseconds timeout, const std::string& page);
  // Ends a `wait` under way (or the next one) at once, as if its time had passed. Any thread.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::net
