// velmora-cli: the engine without a window, for scripts and CI.
#include "base/app_info.h"
#include "cli/subcommand.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The first word that is neither an option nor the value of --lang: the subcommand asked for.
std::string askedSubcommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--lang") ++i;
    else if (word.empty() || word.front() != '-') return word;
  }
  return {};
}

// Without a subcommand, or with one the program does not have, the message names it and lists
// every subcommand.
void explainSubcommand(const CLI::App& cli, const std::string& asked) {
  std::string names;
  for (const CLI::App* subcommand : cli.get_subcommands([](const CLI::App*) { return true; }))
    names += (names.empty() ? "" : ", ") + subcommand->get_name();
  if (asked.empty()) std::cerr << "velmora-cli: a subcommand is required: " << names << "\n";
  else std::cerr << "velmora-cli: unknown subcommand \"" << asked << "\"; the subcommands are: " << names << "\n";
  std::cerr << "Run with --help for more information.\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::cli;
  CLI::App cli{"Velmora without a window: runs the engine's commands from the command line."};
  cli.set_version_flag("--version", std::string(velmora::app::productName) + " " + std::string(velmora::app::version));
  GlobalOptions global;
  cli.add_option("--lang", global.lang, "Language of the engine's texts (de or en)");
  // Each subcommand lives in its own file; add it here.
  const std::array adders{addCall, addMock, addSend, addImport, addImportSoapui, addRun, addReport, addLoad, addValidate};
  std::vector<Subcommand> subcommands;
  for (AddSubcommand add : adders) subcommands.push_back(add(cli, global));
  cli.require_subcommand(1);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const bool noSubcommand = std::none_of(subcommands.begin(), subcommands.end(),
                                           [](const Subcommand& subcommand) { return subcommand.app->parsed(); });
    if (noSubcommand && error.get_exit_code() != static_cast<int>(CLI::ExitCodes::Success)) {
      explainSubcommand(cli, askedSubcommand(argc, argv));
      return usage;
    }
    return cli.exit(error) == 0 ? success : usage;
  }
  for (const Subcommand& subcommand : subcommands)
    if (subcommand.app->parsed()) return subcommand.run();
  return usage;
}
