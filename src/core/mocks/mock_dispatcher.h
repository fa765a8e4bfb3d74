#pragma once
// The engine's answer to mock requests: runs the project's mock services on the listeners of
// net/mock, dispatches every request on the records given at start (or by the last update),
// and keeps each service's log (newest first, at most 200 entries). Used by the desktop app's
// commands and by `velmora-cli mock`.
#include "core/execution/expansion.h"
#include "core/execution/script_sandbox.h"
#include "core/model/records.h"
#include "core/text/catalogue.h"
#include "net/mock/mock_servers.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::execution {
class ExpressionWorker;
}

namespace velmora::mocks {

inline constexpr std::size_t maxLogEntries = 200;

struct MockLogEntry {
  std::uint64_t id = 0;
  std::int64_t time = 0;  // arrival, milliseconds since the epoch
  std::string method;
  std::string path;
  std::string query;
  std::string remote;
  std::vector<net::mock::Header> requestHeaders;
  std::string requestBody;
  std::optional<std::string> operation;
  std::optional<std::string> response;
  std::string reason;
  std::vector<execution::LogLine> logs;
  std::optional<std::string> error;
  int status = 0;
  std::vector<net::mock::Header> responseHeaders;
  std::string responseBody;
  std::int64_t durationMs = 0;
};

// The entry as the page reads it (fields in the order of the record, absent ones left out).
nlohmann::ordered_json logEntryJson(const MockLogEntry& entry);

// What a running service dispatches on: its records and the project's expansion snapshot.
struct ServiceRecords {
  model::MockService service;
  execution::ExpansionSnapshot snapshot;
};

class MockDispatcher : public net::mock::MockConsumer {
 public:
  // Called for every finished request, on whichever thread finished it; must not block. The
  // entry is the one the dispatcher's log holds, shared rather than copied (bodies can be large).
  using LogListener = std::function<void(const std::string& serviceId, const std::shared_ptr<const MockLogEntry>& entry)>;

  struct Options {
    net::mock::MockLimits limits;
    LogListener onLog;
    unsigned threads = 2;  // for scripts, inline expressions and delays
    std::chrono::milliseconds scriptTimeLimit{5000};
    // Takes the requests of listeners started with `listen` (the page answers them itself).
    net::mock::MockConsumer* fallback = nullptr;
    // The interface language to follow (the app's setting); without it, `setLanguage` decides.
    const std::atomic<text::Language>* language = nullptr;
    // The session's workers, shared with other work; without them the dispatcher starts its own
    // (the sandbox then with `scriptTimeLimit`).
    std::shared_ptr<execution::ExpressionWorker> expressions;
    std::shared_ptr<execution::ScriptSandbox> scripts;
  };

  explicit MockDispatcher(Options options);
  // Ends waiting delays and scripts first, then the listeners.
  ~MockDispatcher() override;
  MockDispatcher(const MockDispatcher&) = delete;
  MockDispatcher& operator=(const MockDispatcher&) = delete;

  // Starts a listener for the service on its port (or `port` when given) and resets every
  // sequence counter. Errors are the listener's texts.
  net::mock::StartResult start(ServiceRecords records, std::optional<std::uint16_t> port = std::nullopt);
  // A listener without records: its requests go to the fallback consumer, answered with `respond`.
  net::mock::StartResult listen(const std::string& mockId, std::uint16_t port, bool isPublic);
  void respond(std::uint64_t requestId, net::mock::MockReply reply);
  // New records for a running service (taking effect with the next request); false when it is not running.
  bool update(ServiceRecords records);
  void stop(const std::string& serviceId);
  std::map<std::string, std::uint16_t> running() const;
  // Newest first.
  std::vector<MockLogEntry> log(const std::string& serviceId) const;
  void clearLog(const std::string& serviceId);
  void setLanguage(text::Language language) { language_ = language; }

  void deliver(const net::mock::MockRequestEvent& event, net::mock::DeliveryReport report) override;

 private:
  struct Impl;
  text::Language language() const;

  std::atomic<text::Language> language_{text::Language::en};
  const std::atomic<text::Language>* followedLanguage_ = nullptr;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::mocks
