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
  // Only the channel and standard error go along: a listening socket the worker held would keep
  // a stopped mock's port bound, and user scripts must not reach the engine's connections.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // A process group of its own, so ending the worker ends anything it may have started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const std::string memory = std::to_string(memoryLimitMb_);
  std::vector<char*> argv{program_.data(), const_cast<char*>("--memory-mb"), const_cast<char*>(memory.c_str()),
                          nullptr};
  // Scripts come from shared project files: the worker sees none of the engine's environment
  // (tokens, proxies, paths) but the time zone, which dates in scripts are shown in.
  std::string zone;
  std::vector<char*> environment;
  if (const char* tz = std::getenv("TZ")) {
    zone = std::string("TZ=") + tz;
    environment.push_back(zone.data());
  }
  environment.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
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
  kill();
  reap();
}

void WorkerProcess::kill() const {
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // in case it left its group
}

// Ends what is left of the worker's group first: until the worker is waited for, its id (and
// so its group's) cannot be reused.
WorkerProcess::Status WorkerProcess::reap() {
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t done;
  do done = ::waitpid(pid_, &status, 0);
  while (done < 0 && errno == EINTR);
  ::close(fd_);
  pid_ = -1;
  fd_ = -1;
  if (done <= 0 || !WIFEXITED(status)) return Status::died;
  if (WEXITSTATUS(status) == workerMemoryExitCode) return Status::memory;
  if (WEXITSTATUS(status) == workerUnconfinedExitCode) return Status::unavailable;
  return Status::died;
}

WorkerProcess::Answer WorkerProcess::exchange(const std::string& message,
                                              std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  if (std::chrono::steady_clock::now() >= deadline) return {Status::timeout, {}};
  if (pid_ <= 0 && !start()) return {Status::unavailable, {}};
  if (!writeFrame(fd_, message)) {
    // The worker died (or stopped listening) since the last exchange: start afresh once.
    stop();
    if (!start()) return {Status::unavailable, {}};
    if (!writeFrame(fd_, message)) {
      kill();
      return {reap(), {}};
    }
  }
  bool timedOut = false;
  auto reply = readFrame(fd_, deadline + grace, &timedOut);
  if (reply) return {Status::ok, std::move(*reply)};
  if (timedOut) {
    stop();
    return {Status::timeout, {}};
  }
  // End of file or a frame beyond bounds: the worker stopped (memory bound), crashed or speaks
  // nonsense; either way it is ended here.
  kill();
  return {reap(), {}};
}

}  // namespace velmora::execution
