#include "core/testing/run_pool.h"

#include <algorithm>

namespace velmora::testing {

RunPool::RunPool(std::size_t threads) {
  threads = std::max<std::size_t>(1, threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

RunPool::~RunPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    hurried_ = true;
  }
  changed_.notify_all();
  threads_.clear();
}

void RunPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void RunPool::after(std::chrono::milliseconds wait, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (hurried_ || wait.count() <= 0) {
      ready_.push_back(std::move(task));
    } else {
      timers_.emplace(Clock::now() + wait, std::move(task));
    }
  }
  changed_.notify_all();
}

void RunPool::hurry() {
  {
    std::lock_guard lock(mutex_);
    hurried_ = true;
  }
  changed_.notify_all();
}

void RunPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Timers due (all of them once hurried) join the ready tasks in their order.
    const auto now = Clock::now();
    while (!timers_.empty() && (hurried_ || timers_.begin()->first <= now)) {
      ready_.push_back(std::move(timers_.begin()->second));
      timers_.erase(timers_.begin());
    }
    if (!ready_.empty()) {
      Task task = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      continue;
    }
    if (stopping_) return;
    if (timers_.empty()) {
      changed_.wait(lock);
    } else {
      // A copy: the waiting reads its deadline again after waking, when another worker may
      // already have taken that timer out of the map.
      const Clock::time_point due = timers_.begin()->first;
      changed_.wait_until(lock, due);
    }
  }
}

}  // namespace velmora::testing
