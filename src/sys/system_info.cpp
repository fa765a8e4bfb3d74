#include "sys/system_info.h"

#include "base/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

extern char** environ;

namespace velmora::sys {
namespace {

// A variable that is set and valid UTF-8.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !base::isValidUtf8(value)) return std::nullopt;
  return std::string(value);
}

// Runs `shell -ilc "echo MARKER; env -0"` with no input, in its own session (an interactive
// shell must not grab our terminal), and returns its standard output; nullopt if it cannot start.
std::optional<std::string> runLoginShell(const std::string& shell) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The shell may outlive the wait: it must hold none of the engine's sockets or files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string command = "echo " + std::string(environmentMarker) + "; env -0";
  std::string flags = "-ilc";
  char* argv[] = {const_cast<char*>(shell.c_str()), flags.data(), command.data(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[1 << 14];
  for (;;) {
    ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return output;
}

EnvironmentMap computeLoginEnvironment(const std::string& shell, std::chrono::milliseconds timeout) {
  // The shell runs on a thread of its own; past the time-out nobody waits for it any more.
  auto result = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = result->get_future();
  // The thread shares ownership of the promise, so it can still set the value after a time-out has
  // ended this function.
  std::thread([shell, result] { result->set_value(runLoginShell(shell)); }).detach();
  if (future.wait_for(timeout) != std::future_status::ready) return {};
  std::optional<std::string> output = future.get();
  return output ? parseLoginOutput(*output) : EnvironmentMap{};
}

}  // namespace

EnvironmentMap parseLoginOutput(std::string_view raw) {
  std::string output = base::utf8Lossy(raw);
  std::string marker = std::string(environmentMarker) + "\n";
  std::size_t at = output.find(marker);
  if (at == std::string::npos) return {};
  std::string_view rest = std::string_view(output).substr(at + marker.size());
  EnvironmentMap env;
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = piece.substr(0, equals);
    while (!name.empty() && name.front() == '\n') name.remove_prefix(1);
    if (name.empty()) continue;
    env[std::string(name)] = std::string(piece.substr(equals + 1));
  }
  return env;
}

std::string chooseShell(const std::optional<std::string>& shellVariable, bool (*exists)(const char* path)) {
  // A non-empty variable is taken without checking that the path exists; a shell that cannot be
  // started leads to an empty environment later.
  if (shellVariable && !shellVariable->empty()) return *shellVariable;
  return exists("/bin/zsh") ? "/bin/zsh" : "/bin/sh";
}

std::string chooseShell() {
  return chooseShell(variable("SHELL"), [](const char* path) {
    std::error_code error;
    // The overload with an error code returns false instead of throwing when the path cannot be
    // examined.
    return std::filesystem::exists(path, error);
  });
}

// Owned jointly with the detached thread, so a LoginEnvironment may be destroyed while the shell
// is still running.
struct LoginEnvironment::State {
  Options options;
  std::mutex mutex;
  std::condition_variable done;
  enum class Phase { notComputed, computing, computed } phase = Phase::notComputed;
  EnvironmentMap result;
};

LoginEnvironment::LoginEnvironment() : LoginEnvironment(Options{}) {}

LoginEnvironment::LoginEnvironment(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

LoginEnvironment::~LoginEnvironment() = default;

void LoginEnvironment::start() {
  std::lock_guard lock(state_->mutex);
  // The phase moves forward only, so later calls return here and the shell is run once, even when
  // the result was empty.
  if (state_->phase != State::Phase::notComputed) return;
  state_->phase = State::Phase::computing;
  std::thread([state = state_] {
    // The options are read without the lock: they are set in the constructor, before a thread can
    // exist.
    std::string shell = state->options.shell.empty() ? chooseShell() : state->options.shell;
    EnvironmentMap env = computeLoginEnvironment(shell, state->options.timeout);
    std::lock_guard lock(state->mutex);
    state->result = std::move(env);
    state->phase = State::Phase::computed;
    state->done.notify_all();
  }).detach();
}

EnvironmentMap LoginEnvironment::get() {
  // Makes sure somebody computes the result; otherwise the wait below would not end. The caller
  // blocks until then and receives a copy.
  start();
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [&] { return state_->phase == State::Phase::computed; });
  return state_->result;
}

EnvironmentMap processEnvironment() {
  EnvironmentMap env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0 || !base::isValidUtf8(text)) continue;
    env[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  return env;
}

SystemInfo systemInfo(const EnvironmentMap& loginEnvironment) {
  SystemInfo info;
  std::string home = variable("HOME").value_or(variable("USERPROFILE").value_or(""));
  std::string user = variable("USER").value_or(variable("USERNAME").value_or(""));
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  if (error || !base::isValidUtf8(cwd)) cwd.clear();
  std::string tmp = variable("TMPDIR").value_or("/tmp");
  info.properties = {
      {"user.home", home},
      {"user.name", user},
      {"user.dir", cwd},
      {"java.io.tmpdir", tmp},
#if defined(__APPLE__)
      {"os.name", "Mac OS X"},
#else
      {"os.name", "Linux"},
#endif
#if defined(__aarch64__)
      {"os.arch", "aarch64"},
#else
      {"os.arch", "x86_64"},
#endif
      {"file.separator", "/"},
      {"line.separator", "\n"},
  };
  info.env = loginEnvironment;
  for (auto& [name, value] : processEnvironment()) info.env[name] = std::move(value);
  return info;
}

}  // namespace velmora::sys
