#pragma once
// The cancel signal of one run: set once, seen by the case loop before each step and by a
// delay step at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::testing {

class RunSignal {
 public:
  void cancel();
  bool cancelled() const;
  // Waits `duration` or until the signal is cancelled; true when cancelled.
  bool waitFor(std::chrono::milliseconds duration) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Read before every step of every virtual user: an atomic, so the users' loops don't
  // queue on the mutex (which only pairs the flag with the wait).
  std::atomic<bool> cancelled_{false};
};

}  // namespace velmora::testing
