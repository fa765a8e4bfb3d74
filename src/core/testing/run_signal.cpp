#include "core/testing/run_signal.h"

namespace velmora::testing {

void RunSignal::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

bool RunSignal::cancelled() const { return cancelled_.load(std::memory_order_acquire); }

bool RunSignal::waitFor(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, duration, [this] { return cancelled_.load(std::memory_order_acquire); });
}

}  // namespace velmora::testing
