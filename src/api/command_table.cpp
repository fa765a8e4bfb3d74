#include "api/command_table.h"

#include "api/runtime.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace velmora::api {
namespace {

// Runs a handler, turning a decoding failure or a stray exception into a failure reply,
// so that no command can take the host down.
void runGuarded(const std::string& name, const Command& command, const Json& args, Respond respond) {
  try {
    command.handler(Arguments(name, args, command.parameters), respond);
  } catch (const ArgumentError& error) {
    respond(Reply::failure(error.what()));
  } catch (const std::exception& error) {
    respond(Reply::failure(error.what()));
  }
}

}  // namespace

void CommandTable::add(std::string name, Command command) { commands_.insert_or_assign(std::move(name), std::make_shared<const Command>(std::move(command))); }

bool CommandTable::contains(const std::string& name) const { return commands_.contains(name); }

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& entry : commands_) out.push_back(entry.first);
  return out;
}

const Command* CommandTable::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : it->second.get();
}

void CommandTable::dispatch(const std::string& name, const Json& args, Runtime& runtime, Respond respond) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    respond(Reply::failure("Unknown command `" + name + "`"));
    return;
  }
  if (!args.is_object()) {
    respond(Reply::failure("invalid args for command `" + name + "`: expected an object of named arguments"));
    return;
  }
  const std::shared_ptr<const Command>& command = it->second;
  if (command->runs == Runs::immediate) {
    runGuarded(name, *command, args, std::move(respond));
    return;
  }
  runtime.post([name, command, args, respond = std::move(respond)]() mutable {
    runGuarded(name, *command, args, std::move(respond));
  });
}

}  // namespace velmora::api
