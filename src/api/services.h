#pragma once
// The shared state every command handler may reach: created once before the window,
// alive for the whole process, never replaced. Members are forward-declared and owned here;
// their headers stay in services.cpp and in the handlers that use them.
// Closing (the destructor) first stops the work that waits on its own (runs, load tests, token
// fetches), then lets every queued and running command finish, and only then lets go of what
// they use; the command table may go before or after (its running commands hold themselves).
#include "api/events.h"
#include "api/runtime.h"
#include "core/text/catalogue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::net {
class HttpClient;
}
namespace velmora::net::mock {
class MockConsumer;
}
namespace velmora::mocks {
class MockDispatcher;
}
namespace velmora::sys {
class LoginEnvironment;
}
namespace velmora::definitions {
class DescriptionCache;
}
namespace velmora::execution {
class ExpressionWorker;
class ScriptSandbox;
}
namespace velmora::requests::oauth {
struct DeviceNotices;
}

namespace velmora::api {

class MockLogEvents;
struct SystemValues;

struct Services {
  // Throws when a shared object cannot be created (the host then ends with its message).
  explicit Services(EventSink& events);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  EventSink& events;
  // Declared before the runtime, so queued commands finish before the client goes.
  std::unique_ptr<net::HttpClient> http;
  // Parsed descriptions per project and address, for samples and schema checks.
  std::unique_ptr<definitions::DescriptionCache> descriptions;
  // The workers for user code in ordinary work (expansion, requests, assertions, scripts, test
  // runs), one of each for the session; each starts its process on first use. The load engine
  // keeps its own pool.
  std::shared_ptr<execution::ExpressionWorker> expressions;
  std::shared_ptr<execution::ScriptSandbox> scripts;
  // The running mock services: the dispatcher answers their requests and owns the listeners.
  // Listeners started without records hand their requests to the page (`mockEvents`); finished
  // requests go to the page in batches (`mockLog`). Both are declared first, so they outlive it.
  std::unique_ptr<net::mock::MockConsumer> mockEvents;
  std::unique_ptr<MockLogEvents> mockLog;
  std::unique_ptr<mocks::MockDispatcher> mocks;
  // The login shell's environment, asked for once per process; the host starts it at start-up
  // and hands its own in, otherwise it is computed on first use.
  std::shared_ptr<sys::LoginEnvironment> loginEnvironment;
  // How the OAuth 2.0 commands show the device grants of sends, runs and load tests to the page.
  std::shared_ptr<const requests::oauth::DeviceNotices> deviceNotices;
  Runtime runtime;
  // The interface language for texts the engine produces; the page sets it on start and change.
  std::atomic<text::Language> language{text::Language::en};

  // The system properties and environment (system_values.h) from `loginEnvironment`, computed on
  // first use and kept: the login environment is computed once, and the process's own
  // environment and properties don't change while it runs.
  const SystemValues& systemValues();

  // `stop` runs first when the engine closes: it ends work of a handler's own that would keep
  // the closing waiting (a run's session). Registrars call it while the table is built.
  void whenClosing(std::function<void()> stop);

 private:
  std::vector<std::function<void()>> closing_;
  std::once_flag systemOnce_;
  std::unique_ptr<const SystemValues> system_;
};

}  // namespace velmora::api
