// Batching the mock log for the page: a thread of its own wakes when entries arrive, sends them
// as one `mock-log` event, then waits out the interval before the next.
#include "api/mock_events.h"
#include "core/mocks/mock_dispatcher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace velmora::api {

struct MockLogEvents::State {
  // Spelled out: clang 14 does not build aggregates from parentheses (make_unique).
  State(EventSink& sink, std::chrono::milliseconds every) : events(sink), interval(every) {}

  // The constructor fills this aggregate by position, so `events` and `interval` must remain the
  // first two members.
  EventSink& events;
  std::chrono::milliseconds interval;
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, std::deque<std::shared_ptr<const mocks::MockLogEntry>>> pending;
  bool stopping = false;
  std::thread thread;

  // The caller must hold `mutex`. Entries are collected service by service, so the sort by entry
  // id restores the overall order: ids 1, 4 of one service and 2, 3 of another leave as 1, 2, 3,
  // 4.
  std::vector<std::pair<std::string, std::shared_ptr<const mocks::MockLogEntry>>> take() {
    std::vector<std::pair<std::string, std::shared_ptr<const mocks::MockLogEntry>>> batch;
    for (auto& [id, entries] : pending)
      for (auto& entry : entries) batch.emplace_back(id, std::move(entry));
    pending.clear();
    std::ranges::sort(batch, {}, [](const auto& item) { return item.second->id; });
    return batch;
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return stopping || !pending.empty(); });
      if (stopping) return;
      auto batch = take();
      // Building and emitting happen unlocked, so `add` does not wait for the page.
      lock.unlock();
      Json payload = Json::array();
      for (const auto& [id, entry] : batch)
        payload.push_back(Json{{"mockServiceId", id}, {"entry", mocks::logEntryJson(*entry)}});
      events.emit("mock-log", payload, nullptr);
      lock.lock();
      // The predicate ignores new entries, so they cannot cut the interval short; they gather for
      // the next batch. Stopping ends the wait at once.
      if (wake.wait_for(lock, interval, [&] { return stopping; })) return;
    }
  }
};

MockLogEvents::MockLogEvents(EventSink& events, std::chrono::milliseconds interval)
    : state_(std::make_unique<State>(events, interval)) {
  // The raw pointer stays valid because the destructor joins the thread before `state_` is
  // released.
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

MockLogEvents::~MockLogEvents() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
}

void MockLogEvents::add(const std::string& serviceId, std::shared_ptr<const mocks::MockLogEntry> entry) {
  {
    std::lock_guard lock(state_->mutex);
    auto& entries = state_->pending[serviceId];
    entries.push_back(std::move(entry));
    // Beyond the cap the service's oldest waiting entry gives way, which bounds memory while the
    // page is slow.
    if (entries.size() > mocks::maxLogEntries) entries.pop_front();
  }
  state_->wake.notify_one();
}

}  // namespace velmora::api
