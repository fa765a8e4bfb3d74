#include "core/mocks/mock_dispatcher.h"

#include "core/execution/expression_worker.h"
#include "core/mocks/dispatch.h"
#include "core/mocks/matching.h"
#include "core/paths/jsonpath.h"
#include "core/requests/exchange_json.h"
#include "core/requests/wss.h"
#include "core/text/js.h"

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

// Gathers the texts of every response because the results drawn from them, the thread choice and
// the narrowed environment, must hold for whichever response is chosen later.
std::vector<std::string> allReplyTexts(const model::MockService& service) {
  std::vector<std::string> texts;
  for (const auto& operation : service.operations)
    for (const auto& response : operation.responses)
      for (std::string& text : replyTexts(response)) texts.push_back(std::move(text));
  return texts;
}

std::vector<std::string> operationReplyTexts(const model::MockOperation& operation) {
  std::vector<std::string> texts;
  for (const auto& response : operation.responses)
    for (std::string& text : replyTexts(response)) texts.push_back(std::move(text));
  return texts;
}

// One running service: immutable once made; an update replaces it as a whole.
struct Running {
  explicit Running(ServiceRecords given) : records(std::move(given)) {
    // Replies name few environment variables; copying only those keeps each request cheap.
    replySnapshot = execution::restrictEnvironment(allReplyTexts(records.service), records.snapshot);
    for (const auto& operation : records.service.operations)
      mayBlock.push_back(operation.dispatch == model::MockDispatch::script ||
                         execution::needsEvaluator(operationReplyTexts(operation), records.snapshot));
  }
  // Whether answering this operation may run a script or an inline expression (seconds, and the
  // one worker is shared): such requests go off the listener thread, the others stay on it so
  // a slow script never holds up a plain reply.
  bool blocks(const model::MockOperation* operation) const {
    const auto& operations = records.service.operations;
    return operation && mayBlock[static_cast<std::size_t>(operation - operations.data())];
  }
  ServiceRecords records;           // scripts see the whole snapshot
  execution::ExpansionSnapshot replySnapshot;
  std::vector<bool> mayBlock;       // by operation
};

execution::ValueMap lowerCaseHeaders(const std::vector<net::mock::Header>& headers) {
  execution::ValueMap map;
  for (const auto& [name, value] : headers) map.emplace(name, value);  // names arrive in lower case; first wins
  return map;
}

// A service's path as the listener tells services apart: trimmed, without trailing slashes.
std::string basePath(std::string_view path) {
  std::string_view base = text::jsTrim(path);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// Services that share one listener (one port), in the order they started.
struct Listener {
  std::uint16_t port = 0;
  bool isPublic = false;
  std::vector<std::string> services;
};

// One request in progress, with the service it was matched against.
struct Exchange {
  std::string serviceId;  // the service whose path the request is on (the listener's first when none)
  MockRequestEvent event;
  Clock::time_point arrival;
  MockLogEntry entry;
  std::shared_ptr<const Running> running;
  std::optional<std::string> relative;  // the path below the service's, when it is below
  RequestFacts facts;
  std::optional<OperationMatch> match;
};

}  // namespace

struct MockDispatcher::Impl {
  // The expression worker and the sandbox may come from the caller to be shared; otherwise the
  // dispatcher makes its own. The pool gets at least one thread even when the option is 0.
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
  // Not owned, and may be null; requests of listeners opened with `listen` then take the normal
  // route and get the failure reply, as they have no records.
  net::mock::MockConsumer* fallback;
  // Set first in the destructor; from then on deliver refuses requests.
  std::atomic<bool> closing{false};
  std::atomic<std::uint64_t> nextEntryId{1};

  std::mutex startMutex;  // one start at a time, so two services on one port find each other
  mutable std::mutex runningMutex;
  std::map<std::string, std::shared_ptr<const Running>> runningServices;
  std::set<std::string> rawListeners;  // started by `listen`
  std::map<std::string, Listener> serviceListeners;  // by listener id
  std::map<std::string, std::string> listenerOf;     // service id → listener id
  std::uint64_t nextListener = 1;

  // The service of a listener whose path holds the request's path, the longest path first.
  std::string serviceFor(const std::string& listenerId, const std::string& path) const {
    std::lock_guard lock(runningMutex);
    auto found = serviceListeners.find(listenerId);
    if (found == serviceListeners.end() || found->second.services.empty()) return {};
    std::string best = found->second.services.front();
    std::optional<std::size_t> bestLength;
    for (const std::string& id : found->second.services) {
      auto running = runningServices.find(id);
      if (running == runningServices.end()) continue;
      const std::string base = basePath(running->second->records.service.path);
      if (!relativePath(base, path) || (bestLength && base.size() <= *bestLength)) continue;
      best = id;
      bestLength = base.size();
    }
    return best;
  }

  // Guards both the counters and the random generator, which is not thread-safe either.
  std::mutex countersMutex;
  std::map<std::string, std::uint64_t> counters;
  std::mt19937_64 random{std::random_device{}()};

  mutable std::mutex logsMutex;
  // Newest entry first, per service. Entries are shared with the log listener and never changed
  // once stored.
  std::map<std::string, std::deque<std::shared_ptr<const MockLogEntry>>> logs;

  paths::JsonPaths jsonPaths;
  std::shared_ptr<execution::ExpressionWorker> expressionsOwner;
  std::shared_ptr<execution::ScriptSandbox> scriptsOwner;
  // The references are bound from the owners above, so they must stay declared after them.
  execution::ExpressionWorker& expressions = *expressionsOwner;
  execution::ScriptSandbox& scripts = *scriptsOwner;
  boost::asio::thread_pool pool;
  // Declared last: the listeners go first; `listeners` stays valid while they shut down.
  std::unique_ptr<net::mock::MockServers> servers;
  // Resetting `servers` clears that pointer before the object is destroyed, so calls made
  // meanwhile have to go through this one.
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

  // The functions capture this object and must not outlive it; dispatch uses them within one call.
  DispatchTools tools() {
    DispatchTools tools;
    tools.nextInSequence = [this](const std::string& id) {
      std::lock_guard lock(countersMutex);
      // An operation not seen before starts at 0, so its first request gets position 0.
      return counters[id]++;
    };
    tools.randomIndex = [this](std::size_t count) {
      std::lock_guard lock(countersMutex);
      // Both bounds are inclusive, hence count - 1; a count of 0 would wrap around to a huge
      // range.
      return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    tools.runScript = [this](const execution::ScriptRequest& request) {
      return scripts.runScript(request, owner.language());
    };
    tools.jsonPaths = &jsonPaths;
    tools.language = owner.language();
    return tools;
  }

  // Step 3 of handling a request: the operation that answers (cheap, on the listener thread).
  static void matchRequest(Exchange& exchange) {
    if (!exchange.running) return;
    const model::MockService& service = exchange.running->records.service;
    const MockRequestEvent& event = exchange.event;
    exchange.relative = relativePath(service.path, event.path);
    exchange.facts = {event.method, exchange.relative.value_or(""), event.headers, bodyElementOf(event.body)};
    if (exchange.relative) exchange.match = matchOperation(service, exchange.facts);
  }

  // Steps 4 to 7: the reply and what the log learns on the way.
  Reply dispatch(Exchange& exchange) {
    const text::Language language = owner.language();
    MockLogEntry& entry = exchange.entry;
    const Running* running = exchange.running.get();
    if (!running) return fail(entry, text::message(language, "mock.gone"));
    const MockRequestEvent& event = exchange.event;
    const RequestFacts& facts = exchange.facts;
    const std::optional<OperationMatch>& match = exchange.match;
    if (const auto& check = running->records.service.wss) {
      // Placeholders (no inline expressions) name the expected user, e.g. ${#Env#MOCK_PASSWORD}.
      const auto& values = running->records.snapshot;
      const std::string user = execution::expandText(check->username, values, nullptr, language).text;
      const std::string password = execution::expandText(check->password, values, nullptr, language).text;
      if (auto failure = requests::checkUsernameToken(event.body, user, password, language)) {
        entry.reason = *failure;
        return securityFaultReply(*failure, event.headers);
      }
    }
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
    // A path parameter or a value set by a script replaces a snapshot context value of the same
    // name.
    for (auto& [name, value] : dispatchContext) context.insert_or_assign(name, std::move(value));
    withContext.context = std::move(context);
    std::vector<std::string> expanded;
    // The results must keep the order of replyTexts, since buildReply assigns them by position. An
    // expansion error does not fail the reply: it becomes a warning in the log and the resulting
    // text is still used.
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
    Reply reply = dispatch(*exchange);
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
      auto& log = logs[exchange.serviceId];
      log.push_front(logged);
      if (log.size() > maxLogEntries) log.pop_back();
    }
    if (onLog) onLog(exchange.serviceId, logged);
    listeners->respond(exchange.event.requestId, {reply.status, std::move(reply.headers), std::move(reply.body)});
  }
};

MockDispatcher::MockDispatcher(Options options)
    : followedLanguage_(options.language), impl_(std::make_unique<Impl>(*this, std::move(options))) {}

// A language followed from outside takes precedence over the dispatcher's own setting.
text::Language MockDispatcher::language() const {
  return followedLanguage_ ? followedLanguage_->load() : language_.load();
}

// The order matters: new requests are refused first, then the pool is stopped and joined so no
// task still uses the listeners, and only then are the listeners destroyed. Tasks and delayed
// replies that have not run by then are dropped.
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
  const std::string path = basePath(records.service.path);
  auto running = std::make_shared<const Running>(std::move(records));
  std::lock_guard starting(impl_->startMutex);
  {
    std::lock_guard lock(impl_->runningMutex);
    if (impl_->runningServices.contains(id)) return {std::nullopt, net::mock::kAlreadyRunning};
    // Another service on the same port: the listener dispatches by path, so both are served
    // unless their paths are the same.
    for (auto& [listenerId, listener] : impl_->serviceListeners) {
      if (chosen == 0 || listener.port != chosen || listener.isPublic != isPublic) continue;
      for (const std::string& other : listener.services) {
        const auto& service = impl_->runningServices.at(other)->records.service;
        if (basePath(service.path) == path)
          return {std::nullopt, text::message(language(), "mock.samePath",
                                              {{"port", std::to_string(chosen)}, {"name", service.name}, {"path", path.empty() ? "/" : path}})};
      }
      listener.services.push_back(id);
      impl_->listenerOf[id] = listenerId;
      impl_->runningServices[id] = std::move(running);
      std::lock_guard counters(impl_->countersMutex);
      impl_->counters.clear();
      return {chosen, {}};
    }
  }
  const std::string listenerId = id + "@" + std::to_string(impl_->nextListener++);
  net::mock::StartResult started = impl_->listeners->start(listenerId, chosen, isPublic);
  if (!started.port) {
    if (!started.systemReason.empty())
      started.error = text::message(language(), "mock.portError", {{"port", std::to_string(chosen)}, {"error", started.systemReason}});
    return started;
  }
  {
    std::lock_guard lock(impl_->runningMutex);
    impl_->runningServices[id] = std::move(running);
    impl_->serviceListeners[listenerId] = Listener{*started.port, isPublic, {id}};
    impl_->listenerOf[id] = listenerId;
  }
  std::lock_guard lock(impl_->countersMutex);
  impl_->counters.clear();
  return started;
}

// Swaps the records without touching the listener or the sequence counters, so a changed port has
// no effect here. Gives false when the service is not running.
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
    // Marked before the listener opens, so that no early request misses the fallback consumer.
    impl_->rawListeners.insert(mockId);
  }
  net::mock::StartResult started = impl_->listeners->start(mockId, port, isPublic);
  // When the id is already listening, the mark belongs to the earlier listener and has to stay.
  if (!started.port && started.error != net::mock::kAlreadyRunning) {
    std::lock_guard lock(impl_->runningMutex);
    impl_->rawListeners.erase(mockId);
  }
  return started;
}

// Lets the fallback consumer answer, by request id, a request that was passed on to it.
void MockDispatcher::respond(std::uint64_t requestId, net::mock::MockReply reply) {
  impl_->listeners->respond(requestId, std::move(reply));
}

void MockDispatcher::stop(const std::string& serviceId) {
  std::string closing = serviceId;  // a raw listener's id, or the listener its last service leaves
  {
    std::lock_guard lock(impl_->runningMutex);
    impl_->runningServices.erase(serviceId);
    impl_->rawListeners.erase(serviceId);
    if (auto found = impl_->listenerOf.find(serviceId); found != impl_->listenerOf.end()) {
      const std::string listenerId = found->second;
      impl_->listenerOf.erase(found);
      auto& services = impl_->serviceListeners[listenerId].services;
      std::erase(services, serviceId);
      closing.clear();
      if (services.empty()) {
        impl_->serviceListeners.erase(listenerId);
        closing = listenerId;
      }
    }
  }
  if (!closing.empty()) impl_->listeners->stop(closing);
}

// Every running service and raw listener with its port.
std::map<std::string, std::uint16_t> MockDispatcher::running() const {
  const std::map<std::string, std::uint16_t> bound = impl_->listeners->running();
  std::map<std::string, std::uint16_t> out;
  std::lock_guard lock(impl_->runningMutex);
  for (const auto& [id, port] : bound)
    if (impl_->rawListeners.contains(id)) out.emplace(id, port);
  for (const auto& [serviceId, listenerId] : impl_->listenerOf)
    if (auto port = bound.find(listenerId); port != bound.end()) out.emplace(serviceId, port->second);
  return out;
}

// Copies the entries under the lock, newest first, so the caller's list is unaffected by later
// requests. An unknown service gives an empty list.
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
  exchange->serviceId = impl_->serviceFor(event.mockId, event.path);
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
  exchange->running = impl_->find(exchange->serviceId);
  Impl::matchRequest(*exchange);
  // Plain responses are answered on the listener's thread; scripts and inline expressions may
  // take seconds and go to the pool.
  if (exchange->running && exchange->match && exchange->running->blocks(exchange->match->operation))
    boost::asio::post(impl_->pool, [impl = impl_.get(), exchange] { impl->handle(exchange); });
  else
    impl_->handle(std::move(exchange));
}

// The ordered JSON type keeps the fields in the order they are set here. Operation, response and
// error are left out when absent, while logs is an array even when empty.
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
