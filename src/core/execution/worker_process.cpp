#include "core/execution/worker_process.h"

#include "core/execution/worker_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

namespace velmora::execution {
namespace {

// The worker answers its own time-out at the deadline; this much later it is killed regardless.
constexpr auto grace = std::chrono::milliseconds(250);

}  // namespace

std::string jsWorkerProgram() {
  if (const char* path = std::getenv("VELMORA_JS_WORKER"); path && *path) return path;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto sibling = self.parent_path() / "velmora-js-worker";
    if (std::filesystem::exists(sibling, error)) return sibling.string();
  }
#ifdef VELMORA_JS_WORKER_BUILD_PATH
  return VELMORA_JS_WORKER_BUILD_PATH;
#else
  return "velmora-js-worker";
#endif
}

WorkerProcess::WorkerProcess(std::size_t memoryLimitMb, std::string program)
    : memoryLimitMb_(memoryLimitMb), program_(std::move(program)) {}

WorkerProcess::~WorkerProcess() {
  std::lock_guard lock(mutex_);
  stop();
}

void WorkerProcess::discard() {
  std::lock_guard lock(mutex_);
  stop();
}

bool WorkerProcess::running() const {
  std::lock_guard lock(mutex_);
  return pid_ > 0;
}

bool WorkerProcess::start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  const std::string memory = std::to_string(memoryLimitMb_);
  std::vector<char*> argv{program_.data(), const_cast<char*>("--memory-mb"), const_cast<char*>(memory.c_str()),
                          nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (failed != 0) {
    ::close(pair[0]);
    return false;
  }
  pid_ = pid;
  fd_ = pair[0];
  return true;
}

void WorkerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  reap();
}

WorkerProcess::Status WorkerProcess::reap() {
  int status = 0;
  pid_t done;
  do done = ::waitpid(pid_, &status, 0);
  while (done < 0 && errno == EINTR);
  ::close(fd_);
  pid_ = -1;
  fd_ = -1;
  if (done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == workerMemoryExitCode) return Status::memory;
  return Status::died;
}

WorkerProcess::Answer WorkerProcess::exchange(const std::string& message,
                                              std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  if (std::chrono::steady_clock::now() >= deadline) return {Status::timeout, {}};
  if (pid_ <= 0 && !start()) return {Status::unavailable, {}};
  if (!writeFrame(fd_, message)) {
    // The worker died since the last exchange: start afresh once.
    reap();
    if (!start()) return {Status::unavailable, {}};
    if (!writeFrame(fd_, message)) {
      stop();
      return {Status::died, {}};
    }
  }
  bool timedOut = false;
  auto reply = readFrame(fd_, deadline + grace, &timedOut);
  if (reply) return {Status::ok, std::move(*reply)};
  if (timedOut) {
    stop();
    return {Status::timeout, {}};
  }
  // End of file: the worker stopped (memory bound) or crashed; a hung one is ended here.
  ::kill(pid_, SIGKILL);
  return {reap(), {}};
}

}  // namespace velmora::execution
