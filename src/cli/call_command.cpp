// `velmora-cli call CMD [ARGS|-]`: one engine command by name with JSON arguments.
#include "api/commands.h"
#include "api/services.h"
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/text/nesting.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>

namespace velmora::cli {

// Writes each engine event as one compact JSON line to standard error, which keeps standard output
// free for the command's result. The report callback can be empty, so it is tested before it is
// told that the delivery worked.
void ConsoleEvents::emit(const std::string& event, const api::Json& payload, api::DeliveryReport report) {
  std::cerr << api::Json{{"event", event}, {"payload", payload}}.dump() << '\n';
  if (report) report(true);
}

namespace {

struct CallOptions {
  std::string name;
  std::string args = "{}";
};

int callCommand(const CallOptions& options, text::Language language) {
  // "-" reads the arguments from standard input: a project can be larger than the argument limit.
  std::string argsText = options.args;
  if (argsText == "-") argsText.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  if (!text::jsonNestingWithin(argsText)) {
    std::cerr << "velmora-cli: the arguments are nested deeper than " << text::maxNestingDepth << " levels\n";
    return usage;
  }
  api::Json args = api::Json::parse(argsText, nullptr, false);
  if (args.is_discarded()) {
    std::cerr << "velmora-cli: the arguments are not JSON\n";
    return usage;
  }
  // Read first, so Ctrl+C still ends the program while it waits for standard input; blocked
  // before the engine starts its threads, so only the wait below takes the signals then.
  const sigset_t stopSignals = blockStopSignals();
  ConsoleEvents events;
  api::Services services(events);
  services.language = language;
  api::CommandTable table = api::buildCommandTable(services);
  // Shared: after an interrupt the command answers while the engine closes, after this returns.
  auto answered = std::make_shared<std::promise<api::Reply>>();
  std::future<api::Reply> future = answered->get_future();
  table.dispatch(options.name, args, services.runtime,
                 [answered](api::Reply reply) { answered->set_value(std::move(reply)); });
  // Ctrl+C: the engine closes on return, which cancels a run or load test and ends token fetches.
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (stopRequested(stopSignals)) return interrupted;
  api::Reply reply = future.get();
  if (!reply.ok()) {
    std::cerr << reply.error() << '\n';
    return failed;
  }
  std::cout << reply.result().dump(2) << '\n';
  return success;
}

}  // namespace

Subcommand addCall(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<CallOptions>();
  auto* app = cli.add_subcommand("call", "Call an engine command with JSON arguments and print its JSON result");
  app->add_option("command", options->name, "Command name, e.g. app_info")->required();
  app->add_option("args", options->args, "Arguments as a JSON object, or - to read them from standard input");
  // The shared pointer keeps alive the options that the parser writes into. The language is read
  // when the action runs, after parsing, so --lang counts.
  return {app, [options, &global] { return callCommand(*options, global.language()); }};
}

}  // namespace velmora::cli
