#pragma once
// The shared state every command handler may reach: created once before the window,
// alive for the whole process, never replaced. Members are forward-declared and owned here;
// their headers stay in services.cpp and in the handlers that use them.
#include "api/events.h"
#include "api/runtime.h"
#include "core/text/catalogue.h"

#include <atomic>
#include <memory>

namespace velmora::net {
class HttpClient;
}
namespace velmora::net::mock {
class MockConsumer;
class MockServers;
}
namespace velmora::sys {
class LoginEnvironment;
}

namespace velmora::api {

struct Services {
  // Throws when a shared object cannot be created (the host then ends with its message).
  explicit Services(EventSink& events);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  EventSink& events;
  // Declared before the runtime, so queued commands finish before the client goes.
  std::unique_ptr<net::HttpClient> http;
  // Where incoming mock requests go (the page), and the mock listeners; the listeners are
  // declared after their consumer, so they stop first.
  std::unique_ptr<net::mock::MockConsumer> mockEvents;
  std::unique_ptr<net::mock::MockServers> mocks;
  // The login shell's environment, asked for once per process; the host starts it at start-up
  // and hands its own in, otherwise it is computed on first use.
  std::shared_ptr<sys::LoginEnvironment> loginEnvironment;
  Runtime runtime;
  // The interface language for texts the engine produces; the page sets it on start and change.
  std::atomic<text::Language> language{text::Language::en};
};

}  // namespace velmora::api
