#pragma once
// Mock HTTP listeners: one listener per running mock service. Every incoming request is handed
// to one consumer (the page, the in-process mock dispatcher, velmora-cli), which answers it later
// by request id; without an answer in time the host answers 504 itself.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::net::mock {

using Header = std::pair<std::string, std::string>;

// One incoming request as the consumer sees it.
struct MockRequestEvent {
  std::string mockId;
  std::uint64_t requestId = 0;
  std::string method;  // as received
  std::string path;    // "/" when the target has none
  std::string query;   // without "?", "" when there is none
  std::vector<Header> headers;  // names in lower case, values of one name together, UTF-8
  std::string body;             // UTF-8, invalid bytes replaced by U+FFFD
  std::string remote;           // client address and port, e.g. 127.0.0.1:53122
};

// The consumer's answer to one request.
struct MockReply {
  std::uint16_t status = 200;  // outside 100–999: sent as 200
  std::vector<Header> headers;  // sent in this order, repeats allowed
  std::string body;
};

// Called once with whether the consumer took the event.
using DeliveryReport = std::function<void(bool delivered)>;

// Receives every request of every listener and answers each with MockServers::respond.
class MockConsumer {
 public:
  virtual ~MockConsumer() = default;
  // Called on a listener thread; must not block. `report` may be called from any thread.
  virtual void deliver(const MockRequestEvent& event, DeliveryReport report) = 0;
};

// Bounds against slow, huge or hostile clients. Tests shorten the times.
struct MockLimits {
  std::chrono::milliseconds replyTimeout{std::chrono::seconds(120)};  // then 504
  std::chrono::milliseconds readTimeout{std::chrono::seconds(60)};    // to read one request (or idle between)
  std::size_t maxHeadBytes = 64 * 1024;          // then 431; also bounds trailers and chunk extensions
  std::size_t maxBodyBytes = 64 * 1024 * 1024;   // per request, then 413
  // Bytes of request bodies being read, across all connections of all listeners: past it the
  // request holding the most is answered 503, so a flood of huge bodies cannot take the memory
  // and smaller requests are still read.
  std::size_t maxBufferedBytes = 256 * 1024 * 1024;
  // Open connections across all listeners (at most half the process's descriptor limit): past it
  // a new connection replaces the oldest one that is still waiting for a request head, or is
  // answered 503 when every one is busy with a request.
  std::size_t maxConnections = 1000;
  unsigned threads = 0;                                                // 0: one per core, at least 2
};

// The port actually bound, or the error text.
struct StartResult {
  std::optional<std::uint16_t> port;
  std::string error;
  // When the port could not be opened: the system's reason, so a caller that knows the
  // interface language can say it in that language.
  std::string systemReason = {};
};

// The host's own error answers.
inline constexpr const char* kAlreadyRunning = "Der Mock läuft bereits";
inline constexpr const char* kNotReady = "Velmora ist nicht bereit";
inline constexpr const char* kNoAnswerInTime = "Velmora hat nicht rechtzeitig geantwortet";
inline constexpr const char* kBusy = "Der Mock ist ausgelastet, bitte später erneut versuchen";

class MockServers {
 public:
  // `consumer` must outlive this object. Starts the listener threads; throws when it cannot.
  explicit MockServers(MockConsumer& consumer, MockLimits limits = {});
  // Closes every listener and connection, gives up waiting requests and joins the threads.
  ~MockServers();
  MockServers(const MockServers&) = delete;
  MockServers& operator=(const MockServers&) = delete;

  // Listens on 127.0.0.1 (or 0.0.0.0 when `isPublic`); port 0 lets the system choose.
  StartResult start(const std::string& mockId, std::uint16_t port, bool isPublic);
  // Closes the listener at once, so its port can be bound again; open connections go on.
  // A mock that is not running is no failure.
  void stop(const std::string& mockId);
  // Every running mock id with its bound port.
  std::map<std::string, std::uint16_t> running() const;
  // Answers a waiting request; an id that is not waiting does nothing.
  void respond(std::uint64_t requestId, MockReply reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::net::mock
