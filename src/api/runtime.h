#pragma once
// The asynchronous runtime of the commands: a thread pool for work that blocks
// (files, processes, waiting for the network).
#include <functional>
#include <memory>

namespace velmora::api {

class Runtime {
 public:
  explicit Runtime(unsigned threads = 0);  // 0: a sensible number for this machine
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void post(std::function<void()> work);
  // Waits for queued work to finish; no new work afterwards.
  void join();

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace velmora::api
