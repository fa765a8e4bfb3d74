// `velmora-cli mock PROJECT_FILE`: runs a project's mock services headless until SIGINT or SIGTERM,
// with one line per request on standard output.
#include "cli/cli_support.h"
#include "cli/moved_ports.h"
#include "cli/subcommand.h"
#include "core/execution/snapshot.h"
#include "core/mocks/mock_dispatcher.h"
#include "core/persistence/project_file.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <variant>

namespace velmora::cli {
namespace {

struct MockOptions {
  std::string projectFile;
  std::vector<std::string> services;
  int port = -1;
  bool isPublic = false;
  bool json = false;
  bool freePorts = false;    // each service on a port the system picks
  std::string movedProject;  // where to write the project with its addresses moved along
};

// The services named on the command line (all when none), or the usage error.
std::variant<std::vector<model::MockService>, std::string> chooseServices(const model::Project& project,
                                                                          const MockOptions& options,
                                                                          text::Language language) {
  // No names means all services, but a project without any is an error: the command would
  // otherwise wait for a signal with nothing running.
  if (options.services.empty()) {
    if (project.mockServices.empty()) return text::message(language, "cli.noMockServices");
    return project.mockServices;
  }
  std::vector<model::MockService> chosen;
  for (const std::string& name : options.services) {
    // Matches the exact name and takes the first hit. One unknown name refuses the whole
    // selection, so no service starts from a partly wrong command line.
    auto found = std::ranges::find(project.mockServices, name, &model::MockService::name);
    if (found == project.mockServices.end()) return text::message(language, "cli.noMockService", {{"name", name}});
    // Copies the service, so the port and public overrides applied later do not reach the project.
    // A name given twice is added twice.
    chosen.push_back(*found);
  }
  return chosen;
}

// Missing parts keep their column with a dash: a request without a matched operation or response
// reads like "GET /a?x=1  -  -  404  3 ms". The error, when there is one, goes last.
std::string describe(const mocks::MockLogEntry& entry) {
  std::string line = entry.method + " " + entry.path + (entry.query.empty() ? "" : "?" + entry.query);
  line += "  " + entry.operation.value_or("-") + "  " + entry.response.value_or("-");
  line += "  " + std::to_string(entry.status) + "  " + std::to_string(entry.durationMs) + " ms";
  if (entry.error) line += "  " + *entry.error;
  return line;
}

// Reads the system values once and moves them into the snapshot, which all services then share;
// later changes to the environment do not show up in it.
execution::ExpansionSnapshot projectSnapshot(const model::Project& project) {
  auto [properties, environment] = systemValues();
  return execution::expansionSnapshot(project, nullptr, nullptr, {}, std::move(properties), std::move(environment));
}

// Written in one step once every service listens, so its appearance tells that they are ready.
bool writeMoved(model::Project project, const PortMoves& moves, const std::string& path, text::Language language) {
  movePorts(project, moves);
  auto written = sys::writeTextFile(path, persistence::formatProject(project));
  if (auto* error = std::get_if<sys::FileError>(&written)) {
    std::cerr << "velmora-cli mock: " << fileErrorText(*error, language) << '\n';
    return false;
  }
  return true;
}

int runMocks(const MockOptions& options, text::Language language) {
  const sigset_t stopSignals = blockStopSignals();
  std::optional<model::Project> read = readProject(options.projectFile, language);
  if (!read) return usage;
  auto chosen = chooseServices(*read, options, language);
  if (auto* error = std::get_if<std::string>(&chosen)) {
    std::cerr << "velmora-cli mock: " << *error << '\n';
    return usage;
  }
  auto& services = std::get<std::vector<model::MockService>>(chosen);
  if (options.port >= 0 && services.size() != 1) {
    std::cerr << "velmora-cli mock: --port needs exactly one --service\n";
    return usage;
  }
  if (options.port >= 0 && options.freePorts) {
    std::cerr << "velmora-cli mock: --port and --free-ports exclude each other\n";
    return usage;
  }

  std::mutex output;
  mocks::MockDispatcher::Options dispatcherOptions;
  dispatcherOptions.onLog = [&](const std::string&, const std::shared_ptr<const mocks::MockLogEntry>& entry) {
    std::lock_guard lock(output);
    if (options.json)
      std::cout << mocks::logEntryJson(*entry).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    else
      std::cout << describe(*entry);
    std::cout << std::endl;
  };
  mocks::MockDispatcher dispatcher(std::move(dispatcherOptions));
  dispatcher.setLanguage(language);
  const execution::ExpansionSnapshot snapshot = projectSnapshot(*read);
  PortMoves moves;
  for (model::MockService& service : services) {
    const auto ownPort = static_cast<std::uint16_t>(service.port);
    if (options.port >= 0) service.port = options.port;
    if (options.freePorts) service.port = 0;
    if (options.isPublic) service.isPublic = true;
    const std::string name = service.name;
    const std::string path = service.path;
    net::mock::StartResult started = dispatcher.start({std::move(service), snapshot});
    if (!started.port) {
      std::cerr << name << ": " << started.error << '\n';
      return usage;
    }
    if (*started.port != ownPort) moves[ownPort] = *started.port;
    std::lock_guard lock(output);
    std::cout << name << ": http://localhost:" << *started.port << path << std::endl;
  }
  if (!options.movedProject.empty() && !writeMoved(*read, moves, options.movedProject, language)) return usage;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return success;
}

}  // namespace

Subcommand addMock(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<MockOptions>();
  auto* app = cli.add_subcommand("mock", "Run a project's mock services until interrupted (SIGINT or SIGTERM)");
  app->add_option("project", options->projectFile, "The project file")->required();
  app->add_option("--service", options->services, "A mock service by name (repeatable; default: every one)");
  app->add_option("--port", options->port, "The port, for a single service")->check(numberIn(0, 65535));
  app->add_flag("--public", options->isPublic, "Reachable from the network too (otherwise only on this computer)");
  app->add_flag("--json", options->json, "One JSON log entry per line instead of text");
  app->add_flag("--free-ports", options->freePorts, "Each service on a free port the system picks");
  app->add_option("--moved-project", options->movedProject,
                  "Write the project here with its addresses on this computer moved to the ports the services got");
  return {app, [options, &global] { return runMocks(*options, global.language()); }};
}

}  // namespace velmora::cli
