#include "api/services.h"

#include "api/mock_events.h"
#include "api/system_values.h"
#include "core/definitions/import.h"
#include "core/execution/expression_worker.h"
#include "core/execution/script_sandbox.h"
#include "core/requests/oauth.h"
#include "net/http_client.h"
#include "core/mocks/mock_dispatcher.h"
#include "net/mock/mock_servers.h"
#include "sys/system_info.h"

namespace velmora::api {

Services::Services(EventSink& events) : events(events), http(std::make_unique<net::HttpClient>()),
      descriptions(std::make_unique<definitions::DescriptionCache>()),
      expressions(std::make_shared<execution::ExpressionWorker>()), scripts(std::make_shared<execution::ScriptSandbox>()),
      loginEnvironment(std::make_shared<sys::LoginEnvironment>()) {
  mockEvents = std::make_unique<MockEventForwarder>(events);
  mockLog = std::make_unique<MockLogEvents>(events);
  mocks::MockDispatcher::Options options;
  options.fallback = mockEvents.get();
  options.language = &language;
  options.expressions = expressions;
  options.scripts = scripts;
  options.onLog = [log = mockLog.get()](const std::string& serviceId,
                                        const std::shared_ptr<const mocks::MockLogEntry>& entry) { log->add(serviceId, entry); };
  mocks = std::make_unique<mocks::MockDispatcher>(std::move(options));
}

Services::~Services() {
  for (const auto& stop : closing_) stop();
  // Before and after the pool drains: a command still running may start a fetch meanwhile.
  requests::oauth::sharedTokens()->cancelAll(language.load());
  runtime.join();
  requests::oauth::sharedTokens()->cancelAll(language.load());
  // The listeners answer with the workers and read the language: they end before either goes.
  mocks.reset();
  // Requests still open fail now, their callbacks answering while all they reach still lives.
  http.reset();
}

void Services::whenClosing(std::function<void()> stop) { closing_.push_back(std::move(stop)); }

const SystemValues& Services::systemValues() {
  // Concurrent first callers wait for one computation. If it throws, the next call tries again.
  std::call_once(systemOnce_, [this] {
    system_ = std::make_unique<const SystemValues>(makeSystemValues(sys::systemInfo(loginEnvironment->get())));
  });
  return *system_;
}

}  // namespace velmora::api
