#pragma once
// Helpers for the mock listener tests: a consumer that records events (and may answer them at
// once), and clients of three kinds: libcurl easy, the curl program and a raw socket.
#include "net/mock/mock_servers.h"
#include "support/curl_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::net::mock::test_support {

class RecordingConsumer : public MockConsumer {
 public:
  void deliver(const MockRequestEvent& event, DeliveryReport report) override;

  // Waits (at most `limit`) until `count` events arrived; returns what arrived.
  std::vector<MockRequestEvent> waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::size_t count();

  // Whether deliveries succeed (false: the page is not there).
  std::atomic<bool> accept = true;
  // When set, answers every event at once through `servers`. Set while listeners run, so it is
  // guarded like the events.
  void answerWith(std::function<MockReply(const MockRequestEvent&)> reply);
  std::atomic<MockServers*> servers = nullptr;

 private:
  std::function<MockReply(const MockRequestEvent&)> autoReply_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<MockRequestEvent> events_;
};

// One request through the libcurl easy interface (10 s limit), shared with other tests.
using ClientResponse = velmora::test_support::CurlAnswer;
using velmora::test_support::curlRequest;

// Runs the curl program with `arguments` and returns its standard output (10 s limit).
std::string runCurlProgram(const std::string& arguments);

// Connects to 127.0.0.1:`port` (or `address`), sends `bytes` in pieces with `pause` between them,
// then reads until the peer closes or `limit` passes. Returns what was read; `closed`, when
// given, tells whether the peer closed (or reset) the connection before the limit.
std::string rawExchange(std::uint16_t port, const std::vector<std::string>& pieces,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                        std::chrono::milliseconds limit = std::chrono::seconds(5),
                        const std::string& address = "127.0.0.1", bool* closed = nullptr);

// A client connection to 127.0.0.1:`port` that stays open until the object goes: floods of idle
// or unfinished requests.
class OpenConnection {
 public:
  explicit OpenConnection(std::uint16_t port);
  ~OpenConnection();
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);
  // What arrives until the peer closes (or resets) the connection or `limit` passes; `closed`,
  // when given, tells which. A connection the peer closed stays closed.
  std::string read(std::chrono::milliseconds limit, bool* closed = nullptr);

 private:
  int fd_;
  bool peerClosed_ = false;
};

// Whether a TCP connection to `address`:`port` can be opened.
bool canConnect(const std::string& address, std::uint16_t port);

}  // namespace velmora::net::mock::test_support
