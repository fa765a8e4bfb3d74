#include "core/mocks/mock_dispatcher.h"

#include "core/execution/expression_worker.h"
#include "core/mocks/dispatch.h"
#include "core/mocks/matching.h"
#include "core/paths/jsonpath.h"
#include "core/requests/exchange_json.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <deque>
#include <mutex>
#include <random>
#include <set>

namespace velmora::mocks {
namespace {

using Clock = std::chrono::steady_clock;
using net::mock::MockRequestEvent;

std::vector<std::string> allReplyTexts(const model::MockService& service) {
  std::vector<std::string> texts;
  for (const auto& operation : service.operations)
    for (const auto& response : operation.responses)
      for (std::string& text : replyTexts(response)) texts.push_back(std::move(text));
  return texts;
}

// One running service: immutable once made; an update replaces it as a whole.
struct Running {
  explicit Running(ServiceRecords given) : records(std::move(given)) {
    const std::vector<std::string> texts = allReplyTexts(records.service);
    const bool scripted = std::ranges::any_of(records.service.operations, [](const auto& operation) {
      return operation.dispatch == model::MockDispatch::script;
    });
    mayBlock = scripted || execution::needsEvaluator(texts, records.snapshot);
    // Replies name few environment variables; copying only those keeps each request cheap.
    replySnapshot = execution::restrictEnvironment(texts, records.snapshot);
  }
  ServiceRecords records;           // scripts see the whole snapshot
  execution::ExpansionSnapshot replySnapshot;
  bool mayBlock = false;  // a script or an inline expression may run: dispatch off the listener thread
};

execution::ValueMap lowerCaseHeaders(const std::vector<net::mock::Header>& headers) {
  execution::ValueMap map;
  for (const auto& [name, value] : headers) map.emplace(name, value);  // names arrive in lower case; first wins
  return map;
}

// One request in progress.
struct Exchange {
  MockRequestEvent event;
  Clock::time_point arrival;
  MockLogEntry entry;
};

}  // namespace

struct MockDispatcher::Impl {
  Impl(MockDispatcher& owner, Options options)
      : owner(owner), onLog(std::move(options.onLog)), fallback(options.fallback),
        expressionsOwner(options.expressions ? std::move(options.expressions)
                                             : std::make_shared<execution::ExpressionWorker>()),
        scriptsOwner(options.scripts ? std::move(options.scripts)
                                     : std::make_shared<execution::ScriptSandbox>(options.scriptTimeLimit)),
        pool(std::max(1u, options.threads)),
        servers(std::make_unique<net::mock::MockServers>(owner, options.limits)), listeners(servers.get()) {}

  MockDispatcher& owner;
  LogListener onLog;
  net::mock::MockConsumer* fallback;
  std::atomic<bool> closing{false};
  std::atomic<std::uint64_t> nextEntryId{1};

  mutable std::mutex runningMutex;
  std::map<std::string, std::shared_ptr<const Running>> runningServices;
  std::set<std::string> rawListeners;  // started by `listen`

  std::mutex countersMutex;
  std::map<std::string, std::uint64_t> counters;
  std::mt19937_64 random{std::random_device{}()};

  mutable std::mutex logsMutex;
  std::map<std::string, std::deque<std::shared_ptr<const MockLogEntry>>> logs;

  paths::JsonPaths jsonPaths;
  std::shared_ptr<execution::ExpressionWorker> expressionsOwner;
  std::shared_ptr<execution::ScriptSandbox> scriptsOwner;
  execution::ExpressionWorker& expressions = *expressionsOwner;
  execution::ScriptSandbox& scripts = *scriptsOwner;
  boost::asio::thread_pool pool;
  // Declared last: the listeners go first; `listeners` stays valid while they shut down.
  std::unique_ptr<net::mock::MockServers> servers;
  net::mock::MockServers* listeners;

  std::shared_ptr<const Running> find(const std::string& id) const {
    std::lock_guard lock(runningMutex);
    auto found = runningServices.find(id);
    return found == runningServices.end() ? nullptr : found->second;
  }

  bool isRaw(const std::string& id) const {
    std::lock_guard lock(runningMutex);
    return rawListeners.contains(id);
  }

  DispatchTools tools() {
    DispatchTools tools;
    tools.nextInSequence = [this](const std::string& id) {
      std::lock_guard lock(countersMutex);
      return counters[id]++;
    };
    tools.randomIndex = [this](std::size_t count) {
      std::lock_guard lock(countersMutex);
      return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    tools.runScript = [this](const execution::ScriptRequest& request) {
      return scripts.runScript(request, owner.language());
    };
    tools.jsonPaths = &jsonPaths;
    tools.language = owner.language();
    return tools;
  }

  // Steps 3 to 7 of handling a request: the reply and what the log learns on the way.
  Reply dispatch(const Running* running, Exchange& exchange) {
    const text::Language language = owner.language();
    MockLogEntry& entry = exchange.entry;
    if (!running) return fail(entry, text::message(language, "mock.gone"));
    const model::MockService& service = running->records.service;
    const MockRequestEvent& event = exchange.event;
    std::optional<std::string> relative = relativePath(service.path, event.path);
    RequestFacts facts{event.method, relative.value_or(""), event.headers, bodyElementOf(event.body)};
    std::optional<OperationMatch> match = relative ? matchOperation(service, facts) : std::nullopt;
    if (!match) {
      entry.reason = text::message(language, "mock.noMatch.reason");
      return noMatchReply(text::message(language, "mock.noMatch", {{"method", event.method}, {"path", event.path}}),
                          facts.bodyElement.has_value(), event.headers);
    }
    const model::MockOperation& operation = *match->operation;
    entry.operation = operation.name;
    RequestView view{event.method, facts.relative, parseQuery(event.query), lowerCaseHeaders(event.headers), event.body};
    const execution::ExpansionSnapshot& snapshot = running->records.snapshot;
    Choice choice = chooseResponse(operation, view, match->pathParameters, snapshot, tools());
    entry.logs = std::move(choice.logs);
    entry.reason = std::move(choice.reason);
    if (choice.error) return fail(entry, *choice.error);
    if (!choice.response) return fail(entry, text::message(language, "mock.noResponse", {{"name", operation.name}}));
    entry.response = choice.response->name;
    return expandReply(*choice.response, running->replySnapshot, std::move(choice.context), entry, language);
  }

  Reply expandReply(const model::MockResponse& response, const execution::ExpansionSnapshot& snapshot,
                    execution::ValueMap dispatchContext, MockLogEntry& entry, text::Language language) {
    execution::ExpansionSnapshot withContext = snapshot;
    execution::ValueMap context = snapshot.context.value_or(execution::ValueMap{});
    for (auto& [name, value] : dispatchContext) context.insert_or_assign(name, std::move(value));
    withContext.context = std::move(context);
    std::vector<std::string> expanded;
    for (execution::ExpansionResult& result : expressions.expandAll(replyTexts(response), withContext, language)) {
      for (std::string& error : result.errors) entry.logs.push_back({"warn", std::move(error)});
      expanded.push_back(std::move(result.text));
    }
    return buildReply(response, expanded);
  }

  static Reply fail(MockLogEntry& entry, std::string message) {
    entry.error = message;
    return failureReply(message);
  }

  void handle(std::shared_ptr<Exchange> exchange) {
    std::shared_ptr<const Running> running = find(exchange->event.mockId);
    Reply reply = dispatch(running.get(), *exchange);
    if (reply.delayMs <= 0) return finish(*exchange, std::move(reply));
    auto timer = std::make_shared<boost::asio::steady_timer>(
        pool, std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(reply.delayMs))));
    timer->async_wait([this, timer, exchange, reply = std::move(reply)](const boost::system::error_code&) mutable {
      finish(*exchange, std::move(reply));
    });
  }

  void finish(Exchange& exchange, Reply reply) {
    MockLogEntry& entry = exchange.entry;
    entry.status = reply.status;
    entry.responseHeaders = reply.headers;
    entry.responseBody = reply.body;
    entry.durationMs = std::llround(std::chrono::duration<double, std::milli>(Clock::now() - exchange.arrival).count());
    auto logged = std::make_shared<const MockLogEntry>(std::move(entry));
    // The entry is in the log before the client has its answer, so whoever reads the log after
    // the answer finds it.
    {
      std::lock_guard lock(logsMutex);
      auto& log = logs[exchange.event.mockId];
      log.push_front(logged);
      if (log.size() > maxLogEntries) log.pop_back();
    }
    if (onLog) onLog(exchange.event.mockId, logged);
    listeners->respond(exchange.event.requestId, {reply.status, std::move(reply.headers), std::move(reply.body)});
  }
};

MockDispatcher::MockDispatcher(Options options)
    : followedLanguage_(options.language), impl_(std::make_unique<Impl>(*this, std::move(options))) {}

text::Language MockDispatcher::language() const {
  return followedLanguage_ ? followedLanguage_->load() : language_.load();
}

MockDispatcher::~MockDispatcher() {
  impl_->closing = true;
  impl_->pool.stop();
  impl_->pool.join();
  impl_->servers.reset();
}

net::mock::StartResult MockDispatcher::start(ServiceRecords records, std::optional<std::uint16_t> port) {
  const std::string id = records.service.id;
  const double configured = records.service.port;
  const std::uint16_t chosen = port.value_or(
      std::isfinite(configured) && configured >= 0 && configured <= 65535 ? static_cast<std::uint16_t>(configured) : 0);
  const bool isPublic = records.service.isPublic;
  auto running = std::make_shared<const Running>(records);
  {
    std::lock_guard lock(impl_->runningMutex);
    if (impl_->runningServices.contains(id)) return {std::nullopt, net::mock::kAlreadyRunning};
    impl_->runningServices[id] = running;
  }
  net::mock::StartResult started = impl_->listeners->start(id, chosen, isPublic);
  if (!started.port) {
    std::lock_guard lock(impl_->runningMutex);
    impl_->runningServices.erase(id);
    if (!started.systemReason.empty())
      started.error = text::message(language(), "mock.portError", {{"port", std::to_string(chosen)}, {"error", started.systemReason}});
    return started;
  }
  std::lock_guard lock(impl_->countersMutex);
  impl_->counters.clear();
  return started;
}

bool MockDispatcher::update(ServiceRecords records) {
  auto running = std::make_shared<const Running>(records);
  std::lock_guard lock(impl_->runningMutex);
  auto found = impl_->runningServices.find(records.service.id);
  if (found == impl_->runningServices.end()) return false;
  found->second = std::move(running);
  return true;
}

net::mock::StartResult MockDispatcher::listen(const std::string& mockId, std::uint16_t port, bool isPublic) {
  {
    std::lock_guard lock(impl_->runningMutex);
    if (impl_->runningServices.contains(mockId)) return {std::nullopt, net::mock::kAlreadyRunning};
    impl_->rawListeners.insert(mockId);
  }
  net::mock::StartResult started = impl_->listeners->start(mockId, port, isPublic);
  if (!started.port && started.error != net::mock::kAlreadyRunning) {
    std::lock_guard lock(impl_->runningMutex);
    impl_->rawListeners.erase(mockId);
  }
  return started;
}

void MockDispatcher::respond(std::uint64_t requestId, net::mock::MockReply reply) {
  impl_->listeners->respond(requestId, std::move(reply));
}

void MockDispatcher::stop(const std::string& serviceId) {
  impl_->listeners->stop(serviceId);
  std::lock_guard lock(impl_->runningMutex);
  impl_->runningServices.erase(serviceId);
  impl_->rawListeners.erase(serviceId);
}

std::map<std::string, std::uint16_t> MockDispatcher::running() const { return impl_->listeners->running(); }

std::vector<MockLogEntry> MockDispatcher::log(const std::string& serviceId) const {
  std::lock_guard lock(impl_->logsMutex);
  auto found = impl_->logs.find(serviceId);
  if (found == impl_->logs.end()) return {};
  std::vector<MockLogEntry> entries;
  entries.reserve(found->second.size());
  for (const auto& entry : found->second) entries.push_back(*entry);
  return entries;
}

void MockDispatcher::clearLog(const std::string& serviceId) {
  std::lock_guard lock(impl_->logsMutex);
  impl_->logs.erase(serviceId);
}

void MockDispatcher::deliver(const MockRequestEvent& event, net::mock::DeliveryReport report) {
  if (impl_->closing) return report(false);
  if (impl_->fallback && impl_->isRaw(event.mockId)) return impl_->fallback->deliver(event, std::move(report));
  report(true);
  auto exchange = std::make_shared<Exchange>();
  exchange->event = event;
  exchange->arrival = Clock::now();
  MockLogEntry& entry = exchange->entry;
  entry.id = impl_->nextEntryId++;
  entry.time = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  entry.method = event.method;
  entry.path = event.path;
  entry.query = event.query;
  entry.remote = event.remote;
  entry.requestHeaders = event.headers;
  entry.requestBody = event.body;
  std::shared_ptr<const Running> running = impl_->find(event.mockId);
  // Plain responses are answered on the listener's thread; scripts and inline expressions may
  // take seconds and go to the pool.
  if (running && running->mayBlock)
    boost::asio::post(impl_->pool, [impl = impl_.get(), exchange] { impl->handle(exchange); });
  else
    impl_->handle(std::move(exchange));
}

nlohmann::ordered_json logEntryJson(const MockLogEntry& entry) {
  using Json = nlohmann::ordered_json;
  Json json;
  json["id"] = entry.id;
  json["time"] = entry.time;
  json["method"] = entry.method;
  json["path"] = entry.path;
  json["query"] = entry.query;
  json["remote"] = entry.remote;
  json["requestHeaders"] = requests::headersToJson(entry.requestHeaders);
  json["requestBody"] = entry.requestBody;
  if (entry.operation) json["operation"] = *entry.operation;
  if (entry.response) json["response"] = *entry.response;
  json["reason"] = entry.reason;
  Json logs = Json::array();
  for (const auto& line : entry.logs) logs.push_back({{"level", line.level}, {"message", line.message}});
  json["logs"] = std::move(logs);
  if (entry.error) json["error"] = *entry.error;
  json["status"] = entry.status;
  json["responseHeaders"] = requests::headersToJson(entry.responseHeaders);
  json["responseBody"] = entry.responseBody;
  json["durationMs"] = entry.durationMs;
  return json;
}

}  // namespace velmora::mocks
