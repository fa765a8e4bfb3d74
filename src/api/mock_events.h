#pragma once
// The desktop app's side of mock services: listeners started without records hand every
// request to the page as the event `mock-request` (answered with `mock_respond`); the log
// entries of the engine's mock services go to the page in batches as `mock-log`.
#include "api/events.h"
#include "net/mock/mock_servers.h"

#include <chrono>
#include <memory>
#include <string>

namespace velmora::mocks {
struct MockLogEntry;
}

namespace velmora::api {

class MockEventForwarder : public net::mock::MockConsumer {
 public:
  explicit MockEventForwarder(EventSink& events) : events_(events) {}
  void deliver(const net::mock::MockRequestEvent& event, net::mock::DeliveryReport report) override;

 private:
  EventSink& events_;
};

// The event's payload: fields in the order of the record.
Json mockRequestJson(const net::mock::MockRequestEvent& event);

// Log entries to the page at most once per `interval`, each delivery with the entries since the
// last one (oldest first; per service at most the newest 200, as the log keeps no more): a mock
// under load must not flood the page with one event per request.
class MockLogEvents {
 public:
  explicit MockLogEvents(EventSink& events, std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  ~MockLogEvents();
  MockLogEvents(const MockLogEvents&) = delete;
  MockLogEvents& operator=(const MockLogEvents&) = delete;

  // Any thread; never blocks on the page.
  void add(const std::string& serviceId, std::shared_ptr<const mocks::MockLogEntry> entry);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::api
