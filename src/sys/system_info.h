#pragma once
// System properties and the user's environment for the System and Env scopes of expansion.
// A desktop program started from a menu often lacks what the login shell sets up, so the
// login shell's environment is asked for once per process and merged under our own.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::sys {

using EnvironmentMap = std::map<std::string, std::string>;

// The marker the login shell prints before its environment.
inline constexpr std::string_view environmentMarker = "__VELMORA_ENV__";

// Splits the shell's output after the marker line at zero characters into name → value;
// empty without the marker. Invalid UTF-8 is replaced by U+FFFD first.
EnvironmentMap parseLoginOutput(std::string_view output);

// The login shell: $SHELL when set, valid UTF-8 and not empty; else /bin/zsh when it exists; else /bin/sh.
std::string chooseShell();
// The same choice from a given $SHELL value (nullopt: unset) and a test for whether a program
// exists, so every branch can be checked on any machine.
std::string chooseShell(const std::optional<std::string>& shellVariable, bool (*exists)(const char* path));

// The login-shell environment, computed at most once and kept for the life of the object
// (the process): not computed → computing → computed (possibly empty). Shared by all callers.
class LoginEnvironment {
 public:
  struct Options {
    std::string shell;  // empty: chooseShell()
    std::chrono::milliseconds timeout{3000};
  };
  LoginEnvironment();
  explicit LoginEnvironment(Options options);
  ~LoginEnvironment();
  LoginEnvironment(const LoginEnvironment&) = delete;
  LoginEnvironment& operator=(const LoginEnvironment&) = delete;

  // Begins the computation in the background unless it has begun; returns at once.
  void start();
  // The result; starts the computation if needed and waits for it (at most the time-out).
  EnvironmentMap get();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct SystemInfo {
  std::vector<std::pair<std::string, std::string>> properties;  // the eight, in order
  EnvironmentMap env;
};

// The process's own environment (entries that are not valid UTF-8 are left out).
EnvironmentMap processEnvironment();
// properties from the process; env = login environment overlaid by the process environment.
SystemInfo systemInfo(const EnvironmentMap& loginEnvironment);

}  // namespace velmora::sys
