#pragma once
// Events from the engine to its front end (the page in the desktop app, the console in
// velmora-cli): `mock-request`, run progress and the like.
#include "api/json.h"

#include <functional>
#include <string>

namespace velmora::api {

// Called once with whether a listener took the event.
using DeliveryReport = std::function<void(bool delivered)>;

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe to call from any thread.
  virtual void emit(const std::string& event, const Json& payload, DeliveryReport report) = 0;
};

}  // namespace velmora::api
