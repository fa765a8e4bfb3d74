#pragma once
// The pieces every velmora-cli subcommand shares: the global options, the exit codes and the
// shape of a subcommand (it adds itself to the program and runs after parsing).
#include "api/events.h"
#include "core/text/catalogue.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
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

// A number option's check with a plain message: a finite number from `low` (above it when
// `lowExcluded`) to `high`; NaN, infinities and text that is no number are refused.
inline CLI::Validator numberIn(double low, double high, bool lowExcluded = false) {
  const auto text = [](double value) {
    std::ostringstream out;
    out << value;
    return out.str();
  };
  const std::string wanted = lowExcluded && high == std::numeric_limits<double>::max() ? "a number above " + text(low)
                             : high == std::numeric_limits<double>::max()            ? "a number of at least " + text(low)
                                                                                     : "a number from " + text(low) + " to " + text(high);
  return CLI::Validator(
      [=](std::string& given) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(given.c_str(), &end);
        const bool number = !given.empty() && end == given.c_str() + given.size() && std::isfinite(value);
        if (number && (lowExcluded ? value > low : value >= low) && value <= high) return {};
        return "expected " + wanted + ", not " + given;
      },
      "NUMBER");
}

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
