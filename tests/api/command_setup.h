#pragma once
// The set-up command tests share: the command table on its own Services, with every event the
// engine sends recorded, and one bounded call.
#include "api/command_table.h"
#include "api/commands.h"
#include "api/services.h"
#include "command_call.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::api {

// Keeps every event in order and reports each delivered; `onEvent` sees each as it comes.
class RecordedEvents : public EventSink {
 public:
  // Every payload is checked against the description of the events as it comes.
  void emit(const std::string& event, const Json& payload, DeliveryReport report) override {
    for (const std::string& problem : test_support::eventProblems(event, payload)) ADD_FAILURE() << problem;
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, payload);
    }
    changed_.notify_all();
    if (onEvent) onEvent(event, payload);
    if (report) report(true);
  }

  // Every event of that name so far, in order.
  std::vector<std::pair<std::string, Json>> named(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, Json>> found;
    for (const auto& e : events_)
      if (e.first == name) found.push_back(e);
    return found;
  }

  // The payloads of every event of that name so far, in order.
  std::vector<Json> payloads(const std::string& name) {
    std::vector<Json> found;
    for (auto& e : named(name)) found.push_back(std::move(e.second));
    return found;
  }

  // The latest event of that name, waiting at most `limit` for one.
  std::optional<Json> waitFor(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& [event, payload] : events_)
        if (event == name) found = payload;
      return found.has_value();
    });
    return found;
  }

  std::function<void(const std::string&, const Json&)> onEvent;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Mixed into a test fixture: `call` sends one command and waits (bounded) for its reply.
struct CommandSetup {
  RecordedEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);

  Reply call(const std::string& name, const Json& args) { return callCommand(table, services.runtime, name, args); }

  // Sends `name` without waiting; the future gets its reply (shared, so a late reply has somewhere to go).
  std::future<Reply> start(const std::string& name, const Json& args) {
    auto answered = std::make_shared<std::promise<Reply>>();
    auto future = answered->get_future();
    table.dispatch(name, args, services.runtime, [answered](Reply reply) { answered->set_value(std::move(reply)); });
    return future;
  }

  // Cancels the active run and gives the reply of `started`, which the cancel ends; a test
  // failure (and a failure reply) when the cancel fails or that reply does not come within 30 s.
  Reply cancelRun(std::future<Reply> started) {
    if (!call("run_cancel", Json::object()).ok()) {
      ADD_FAILURE() << "run_cancel failed";
      return Reply::failure("not cancelled");
    }
    if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end within 30 s of run_cancel";
      return Reply::failure("not cancelled");
    }
    return started.get();
  }
};

}  // namespace velmora::api
