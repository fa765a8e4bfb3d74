// velmora-cli: the engine without a window, for scripts and CI. Commands of the engine can be
// called by name; running suites, load tests and mock services headless builds on this.
#include "api/commands.h"
#include "api/services.h"
#include "core/app_info.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <future>
#include <iostream>

namespace {

using namespace velmora;

// Events have no page to go to: print them as JSON lines on standard error.
class ConsoleEvents : public api::EventSink {
 public:
  void emit(const std::string& event, const api::Json& payload, api::DeliveryReport report) override {
    std::cerr << api::Json{{"event", event}, {"payload", payload}}.dump() << '\n';
    if (report) report(true);
  }
};

int callCommand(const std::string& name, const std::string& argsText, text::Language language) {
  ConsoleEvents events;
  api::Services services(events);
  services.language = language;
  api::CommandTable table = api::buildCommandTable(services);
  api::Json args = api::Json::parse(argsText, nullptr, false);
  if (args.is_discarded()) {
    std::cerr << "velmora-cli: the arguments are not JSON\n";
    return 2;
  }
  std::promise<api::Reply> answered;
  table.dispatch(name, args, services.runtime, [&answered](api::Reply reply) { answered.set_value(std::move(reply)); });
  api::Reply reply = answered.get_future().get();
  if (!reply.ok()) {
    std::cerr << reply.error() << '\n';
    return 1;
  }
  std::cout << reply.result().dump(2) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Velmora without a window: runs the engine's commands from the command line."};
  cli.set_version_flag("--version", std::string(app::productName) + " " + std::string(app::version));
  std::string lang = "en";
  cli.add_option("--lang", lang, "Language of the engine's texts (de or en)");
  auto* call = cli.add_subcommand("call", "Call an engine command with JSON arguments and print its JSON result");
  std::string name;
  std::string args = "{}";
  call->add_option("command", name, "Command name, e.g. app_info")->required();
  call->add_option("args", args, "Arguments as a JSON object");
  cli.require_subcommand(1);
  CLI11_PARSE(cli, argc, argv);
  return callCommand(name, args, text::languageFromTag(lang));
}
