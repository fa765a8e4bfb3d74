#include "cli/cli_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::test_support {
namespace {

// Starts the program with standard output on `out` and standard error on `err`; `unused` are
// the parent's pipe ends the child closes.
pid_t start(std::vector<std::string>& arguments, int out, int err, std::initializer_list<int> unused) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (int fd : unused) close(fd);
    std::vector<char*> argv{const_cast<char*>(VELMORA_CLI)};
    // The pointers borrow the strings' own buffers, so the arguments must stay unchanged until
    // execv has copied them.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(VELMORA_CLI, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process, and the caller sees exit code 127.
    _exit(127);
  }
  return pid;
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

CliProcess::CliProcess(std::vector<std::string> arguments) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = start(arguments, fds[1], fds[1], {fds[0]});
  // The parent must drop its own write end, or the pipe would never report end of file after the
  // child is gone.
  close(fds[1]);
  out_ = fds[0];
}

CliProcess::~CliProcess() {
  // Once exit_ is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

void CliProcess::signal(int number) { kill(pid_, number); }

void CliProcess::interrupt() { signal(SIGINT); }

bool CliProcess::interruptBlocked() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  // The mask is hexadecimal with signal n at bit n - 1. SIGINT is 2, so a mask ending in 2 has it
  // blocked.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
  return false;
}

std::optional<int> CliProcess::finish(std::chrono::milliseconds limit) {
  // A reaped child cannot be waited for again, so later calls answer from the stored code.
  if (exit_) return exit_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{out_, POLLIN, 0};
    // Waits in slices of 100 ms so that a silent child's exit and the deadline are still noticed.
    if (poll(&fd, 1, 100) > 0) {
      std::array<char, 4096> buffer;
      const ssize_t n = read(out_, buffer.data(), buffer.size());
      if (n > 0) {
        output.append(buffer.data(), static_cast<std::size_t>(n));
        // Keeps draining while data arrives and asks for the exit status only afterwards.
        continue;
      }
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_ = exitCode(status);
      return exit_;
    }
  }
  return std::nullopt;
}

const std::string& CliProcess::readUntil(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Searches earlier output first, so text that was already read returns without waiting.
  while (output.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    std::array<char, 4096> buffer;
    const ssize_t n = read(out_, buffer.data(), buffer.size());
    if (n <= 0) break;
    output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return output;
}

CliRun runCli(std::vector<std::string> arguments, std::chrono::seconds limit) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = start(arguments, out[1], err[1], {out[0], err[0]});
  close(out[1]);
  close(err[1]);
  CliRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // Wakes at least once a second to check the deadline.
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      std::array<char, 4096> buffer;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished stream stays in the array without
        // waking the loop.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
  }
  for (const auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  // A stream still open here means the limit passed. The kill lets the following waitpid return.
  if (open > 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code stays empty after a timeout and also when a signal ended the program.
  if (open == 0 && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
  return run;
}

ShellRun runInShell(const std::string& prefix, const std::string& arguments, const std::filesystem::path& outFile) {
  // The prefix stands directly before timeout, so a variable assignment or a pipe in it applies to
  // that command. timeout itself exits with 124 when the 30 seconds run out.
  const std::string command = prefix + "timeout 30 " + std::string(VELMORA_CLI) + " " + arguments + " >" +
                              outFile.string() + " 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outFile)};
}

}  // namespace velmora::test_support
