#pragma once
// Running velmora-cli from the command tests as a user or a script would: a process to read,
// signal and wait for with a bound, a run to its end with the outputs apart, and a run through
// the shell for redirections and environment variables.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test_support {

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);

// velmora-cli running with standard output and error on one pipe (so no terminal), killed
// when the object goes while it still runs.
class CliProcess {
 public:
  explicit CliProcess(std::vector<std::string> arguments);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void signal(int number);
  void interrupt();  // SIGINT, as Ctrl+C
  // Whether the program has blocked SIGINT (taken by its watcher from then on).
  bool interruptBlocked() const;

  // Reads the output until the program ends (or `limit` passes) and gives its exit code
  // (128 + the signal when a signal ended it).
  std::optional<int> finish(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Reads until the output contains `text` or `limit` passes; returns everything read so far.
  const std::string& readUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));

  std::string output;  // what was read so far

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> exit_;
};

struct CliRun {
  std::optional<int> exit;  // nothing when it did not end within the limit
  std::string out;
  std::string err;
};

// Runs the program to its end (at most `limit`), collecting both outputs apart.
CliRun runCli(std::vector<std::string> arguments, std::chrono::seconds limit = std::chrono::seconds(30));

struct ShellRun {
  int exit = -1;
  std::string out;  // standard output and error together
};

// Runs `prefix` + "timeout 30 velmora-cli " + `arguments` through the shell with both outputs
// into `outFile` (the arguments are the tests' own paths and words).
ShellRun runInShell(const std::string& prefix, const std::string& arguments, const std::filesystem::path& outFile);

}  // namespace velmora::test_support
