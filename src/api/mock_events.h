#pragma once
// The desktop app's consumer of mock requests: every request goes to the page as the event
// `mock-request`; the page answers with `mock_respond`.
#include "api/events.h"
#include "net/mock/mock_servers.h"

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

}  // namespace velmora::api
