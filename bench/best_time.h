#pragma once
// The best of a few timed runs, in milliseconds: the least disturbed figure on a shared machine.
#include <algorithm>
#include <chrono>
#include <functional>

namespace velmora::bench {

inline double bestMs(const std::function<void()>& work, int runs = 3) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace velmora::bench
