// velmora-cli: the engine without a window, for scripts and CI.
#include "cli/subcommand.h"
#include "core/app_info.h"

#include <array>
#include <string>
#include <vector>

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
    return cli.exit(error) == 0 ? success : usage;
  }
  for (const Subcommand& subcommand : subcommands)
    if (subcommand.app->parsed()) return subcommand.run();
  return usage;
}
