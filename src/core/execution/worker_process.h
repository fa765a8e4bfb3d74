#pragma once
// One JavaScript worker process seen from the engine: started on first use, one exchange at a
// time, killed when it runs out of time. User code runs there, so an endless native loop, a
// huge allocation or a crash of the script engine costs the worker, never the engine.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace velmora::execution {

// Where the worker program is: $VELMORA_JS_WORKER, else `velmora-js-worker` beside the running
// program, else the build tree's copy.
std::string jsWorkerProgram();

class WorkerProcess {
 public:
  enum class Status {
    ok,           // `reply` holds the worker's answer
    timeout,      // the deadline passed; the worker was killed
    memory,       // the worker stopped itself at its memory bound
    died,         // the worker ended without an answer
    unavailable,  // the worker could not be started
  };
  struct Answer {
    Status status = Status::died;
    std::string reply;
  };

  explicit WorkerProcess(std::size_t memoryLimitMb = 512, std::string program = jsWorkerProgram());
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Sends `message` and waits for the reply until `deadline` (plus a short grace for the
  // worker's own time-out answer). Thread-safe: exchanges queue one after another, and time
  // spent waiting counts against the caller's deadline.
  Answer exchange(const std::string& message, std::chrono::steady_clock::time_point deadline);

  // Ends the worker and anything it started; the next exchange starts a new one.
  void discard();

  // Whether a worker process is running right now (tests, diagnostics).
  bool running() const;

 private:
  bool start();
  void stop();
  void kill() const;
  Status reap();

  std::size_t memoryLimitMb_;
  std::string program_;
  mutable std::mutex mutex_;
  pid_t pid_ = -1;
  int fd_ = -1;
};

// The exit code of a worker that stopped at its memory bound.
inline constexpr int workerMemoryExitCode = 86;
// Exit code of a worker that could not confine itself: it runs no script unconfined, so
// scripts are not available here.
inline constexpr int workerUnconfinedExitCode = 87;

}  // namespace velmora::execution
