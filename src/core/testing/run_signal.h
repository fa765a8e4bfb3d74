#pragma once
// The cancel signal of one run: set once, seen by the case loop before each step and by a
// delay step at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::runner {

class RunSignal {
 public:
  void cancel();
  bool cancelled() const;
  // Waits `duration` or until the signal is cancelled; true when cancelled.
  bool waitFor(std::chrono::milliseconds duration) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool cancelled_ = false;
};

}  // namespace velmora::runner
