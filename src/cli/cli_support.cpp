#include "cli/cli_support.h"

#include "api/system_values.h"
#include "core/persistence/project_file.h"
#include "core/testing/run_session.h"
#include "sys/system_info.h"
#include "sys/text_files.h"

#include <ctime>
#include <iostream>
#include <pthread.h>
#include <unistd.h>
#include <variant>

namespace velmora::cli {

std::string fileErrorText(const sys::FileError& error, text::Language language) {
  return text::message(language, error.key, error.arguments);
}

std::optional<std::string> readFile(const std::string& path, text::Language language) {
  auto file = sys::readTextFile(path);
  if (auto* error = std::get_if<sys::FileError>(&file)) {
    std::cerr << fileErrorText(*error, language) << '\n';
    return std::nullopt;
  }
  return std::move(std::get<std::string>(file));
}

bool writeFile(const std::string& path, const std::string& content, text::Language language) {
  if (path.empty()) return true;
  auto written = sys::writeTextFile(path, content);
  if (auto* error = std::get_if<sys::FileError>(&written)) {
    std::cerr << fileErrorText(*error, language) << '\n';
    return false;
  }
  return true;
}

std::optional<model::Project> readProject(const std::string& path, text::Language language) {
  const std::optional<std::string> file = readFile(path, language);
  if (!file) return std::nullopt;
  persistence::ProjectReadResult read = persistence::parseProject(*file, language);
  if (!read.ok()) {
    std::cerr << path << ": " << read.error << '\n';
    return std::nullopt;
  }
  return std::move(*read.project);
}

std::pair<execution::ValueMap, execution::ValueMap> systemValues() {
  sys::LoginEnvironment login;
  api::SystemValues values = api::makeSystemValues(sys::systemInfo(login.get()));
  return {std::move(values.properties), std::move(values.env)};
}

std::optional<std::string> chooseEnvironment(const model::Project& project, const std::string& name,
                                             text::Language language) {
  // An empty string is a valid answer meaning no environment, while nullopt means the name was not
  // found; callers must test the optional, not the text.
  if (name.empty()) return std::string();
  // A project without an environment list counts as one with an empty list. The first entry whose
  // name or id matches wins, so an earlier environment named like a later one's id hides the later
  // one.
  for (const auto& environment : project.environments.value_or(std::vector<model::Environment>{}))
    if (environment.name == name || environment.id == name) return environment.id;
  std::cerr << text::message(language, "cli.noEnvironment", {{"name", name}}) << '\n';
  return std::nullopt;
}

sigset_t blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

bool stopRequested(const sigset_t& signals) {
  const timespec now{0, 0};
  // The zero timeout makes this a poll. It also takes the pending signal, so a second call returns
  // false unless another signal has come.
  return sigtimedwait(&signals, nullptr, &now) > 0;
}

InterruptWatch::InterruptWatch(testing::RunSession& session, sigset_t signals) : signals_(signals) {
  watcher_ = std::jthread([this, &session](std::stop_token stop) {
    const timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&signals_, nullptr, &tick) > 0) interrupted_ = true;
      // Again at every tick: a Ctrl+C before the run became the session's active one still ends it.
      if (interrupted_) session.cancel();
    }
  });
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace velmora::cli
