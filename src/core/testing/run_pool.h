#pragma once
// A few worker threads for runs in flight: tasks that must not hold an HTTP event loop
// (scripts, transfers, inline expressions) and timers (delays, ramp-up waits, pauses).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::testing {

class RunPool {
 public:
  using Task = std::function<void()>;

  explicit RunPool(std::size_t threads);
  // Runs what is queued and every timer at once, then joins.
  ~RunPool();
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  void post(Task task);
  // Runs `task` on a worker after `wait`, or at once once hurry() was called.
  void after(std::chrono::milliseconds wait, Task task);
  // Every pending timer fires now, and later ones fire at once (on cancellation).
  void hurry();

 private:
  using Clock = std::chrono::steady_clock;
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> ready_;
  std::multimap<Clock::time_point, Task> timers_;
  bool hurried_ = false;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace velmora::testing
