#include "core/testing/load_workers.h"

#include "core/execution/expression_worker.h"
#include "core/execution/script_sandbox.h"
#include "core/testing/runner_send.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace velmora::testing {

struct LoadWorkers::Worker {
  execution::ExpressionWorker expressions;
  execution::ScriptSandbox scripts;
};

LoadWorkers::LoadWorkers(std::size_t count) {
  // hardware_concurrency() may give 0 when the number is unknown; max then still yields 2, while 8
  // cores yield 8.
  if (count == 0) count = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>());
}

// Defaulted here because deleting a unique_ptr<Worker> needs the complete type.
LoadWorkers::~LoadWorkers() = default;

std::size_t LoadWorkers::size() const { return workers_.size(); }

std::vector<RunDependencies> LoadWorkers::dependencies(const RunDependencies& base, net::HttpClient& http) const {
  // The schema check reads each description once into a shared cache: one user at a time.
  auto schemaLock = std::make_shared<std::mutex>();
  auto schemaErrors = base.schemaErrors;
  std::vector<RunDependencies> all;
  for (const auto& worker : workers_) {
    RunDependencies deps = base;
    const text::Language language = base.language;
    Worker& own = *worker;
    deps.expandAll = [&own, language](const std::vector<std::string>& texts, const execution::ExpansionSnapshot& snapshot) {
      return own.expressions.expandAll(texts, snapshot, language);
    };
    deps.runScript = [&own, language](const execution::ScriptRequest& request) {
      return own.scripts.runScript(request, language);
    };
    deps.send = [&http, expand = deps.expandAll, language](const SendInput& input) {
      return sendStep(input, requests::SendDependencies{&http, expand, language});
    };
    deps.sendAsync = [&http, expand = deps.expandAll, language](const SendInput& input, requests::ExchangeDone done) {
      sendStepAsync(input, requests::SendDependencies{&http, expand, language}, std::move(done));
    };
    deps.tokenScope = [&http, expand = deps.expandAll, language](const model::AuthSettings& settings,
                                                               const execution::ExpansionSnapshot& snapshot,
                                                               const std::string& projectId) {
      requests::SendDependencies send{&http, expand, language};
      send.tokenScope = projectId;
      return requests::currentTokenScope(settings, snapshot, send);
    };
    if (schemaErrors)
      deps.schemaErrors = [schemaLock, schemaErrors](const model::SoapInterface& interface, const model::SoapOperation& operation,
                                                     const std::string& body) {
        std::lock_guard lock(*schemaLock);
        return schemaErrors(interface, operation, body);
      };
    all.push_back(std::move(deps));
  }
  return all;
}

}  // namespace velmora::testing
