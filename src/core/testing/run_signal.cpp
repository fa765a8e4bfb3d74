/*
 * Holds a cancel flag that is written and read under one mutex, and wakes threads sleeping in a
 * timed wait once it is set.
 */
#include "core/testing/run_signal.h"

namespace velmora::runner {

void RunSignal::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool RunSignal::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool RunSignal::waitFor(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, duration, [this] { return cancelled_; });
}

}  // namespace velmora::runner
