#pragma once
// What the subcommands that read a project file and run on the engine share: the project file
// with its error, the stop signals, the system values and the terminal's progress line.
#include "core/execution/expansion.h"
#include "core/model/records.h"
#include "core/text/catalogue.h"
#include "sys/text_files.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace velmora::testing {
class RunSession;
}

namespace velmora::cli {

// The text of the file at `path`, or nothing after printing why not in `language` (the caller
// exits with `usage`).
std::optional<std::string> readFile(const std::string& path, text::Language language);

// Writes `content` to `path` in one step (nothing for an empty path); false, with the reason on
// standard error in `language`, when that fails (the caller exits with `usage`).
bool writeFile(const std::string& path, const std::string& content, text::Language language);

// The project in `path`, or nothing after printing why not (the caller exits with `usage`); a
// parse error names the file first.
std::optional<model::Project> readProject(const std::string& path, text::Language language);

// Why a file was not read or written, in `language`.
std::string fileErrorText(const sys::FileError& error, text::Language language);

// The System and Env values of expansion (properties, environment) as the window has them: the
// login shell's environment under the process's own.
std::pair<execution::ValueMap, execution::ValueMap> systemValues();

// The id of the project's environment named `name` (or with that id); "" for no name. Nothing,
// after printing why in `language`, when the project has no such environment.
std::optional<std::string> chooseEnvironment(const model::Project& project, const std::string& name,
                                             text::Language language);

// Blocks SIGINT and SIGTERM in this thread and every thread started after it (call it before any
// thread starts), so only the code that waits for them sees them.
sigset_t blockStopSignals();

// Whether one of the blocked `signals` has come, without waiting.
bool stopRequested(const sigset_t& signals);

// Takes the blocked stop signals (in no other thread) and cancels what `session` runs.
class InterruptWatch {
 public:
  InterruptWatch(testing::RunSession& session, sigset_t signals);
  bool interrupted() const { return interrupted_; }

 private:
  sigset_t signals_{};
  std::atomic<bool> interrupted_{false};
  std::jthread watcher_;
};

// Progress lines are drawn only on a terminal; this clears the one drawn last.
bool stdoutIsTerminal();
inline constexpr const char* clearLine = "\r\033[K";

}  // namespace velmora::cli
