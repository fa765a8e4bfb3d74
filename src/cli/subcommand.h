#pragma once
// The pieces every velmora-cli subcommand shares: the global options, the exit codes and the
// shape of a subcommand (it adds itself to the program and runs after parsing).
#include "api/events.h"
#include "core/text/catalogue.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace velmora::cli {

enum Exit : int { success = 0, failed = 1, usage = 2, interrupted = 130 };

struct GlobalOptions {
  std::string lang = "en";
  text::Language language() const { return text::languageFromTag(lang); }
};

struct Subcommand {
  CLI::App* app = nullptr;
  std::function<int()> run;  // the exit code
};

// Adds one subcommand to `cli`; `global` is filled in by the time `run` is called.
using AddSubcommand = Subcommand (*)(CLI::App& cli, const GlobalOptions& global);

// Events have no page to go to: printed as JSON lines on standard error.
class ConsoleEvents : public api::EventSink {
 public:
  void emit(const std::string& event, const api::Json& payload, api::DeliveryReport report) override;
};

// Every subcommand, in the order `--help` lists them (subcommands.cpp).
Subcommand addCall(CLI::App& cli, const GlobalOptions& global);
Subcommand addImport(CLI::App& cli, const GlobalOptions& global);        // import_command.cpp
Subcommand addImportSoapui(CLI::App& cli, const GlobalOptions& global);  // import_command.cpp
Subcommand addLoad(CLI::App& cli, const GlobalOptions& global);  // load_command.cpp
Subcommand addMock(CLI::App& cli, const GlobalOptions& global);
Subcommand addRun(CLI::App& cli, const GlobalOptions& global);  // run_command.cpp
Subcommand addReport(CLI::App& cli, const GlobalOptions& global);  // report_command.cpp
Subcommand addSend(CLI::App& cli, const GlobalOptions& global);  // send_command.cpp
Subcommand addValidate(CLI::App& cli, const GlobalOptions& global);  // validate_command.cpp

}  // namespace velmora::cli
