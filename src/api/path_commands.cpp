// Path tools of the response view: one XPath or JSONPath evaluated on a text.
#include "api/commands.h"
#include "core/paths/paths.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace velmora::api {

void registerPathCommands(CommandTable& table, Services& services) {
  // The parsed-path cache lives as long as the table's handler.
  auto jsonPaths = std::make_shared<paths::JsonPaths>();
  table.add("path_eval", {Runs::async, {{"text", Arg::text}, {"expression", Arg::text}}, [&services, jsonPaths](const Arguments& args, Respond respond) {
              const std::string text = args.text("text");
              const std::string expression = args.text("expression");
              try {
                Json result;
                result["result"] = paths::evaluatePathText(*jsonPaths, text, expression, services.language.load());
                respond(Reply::value(std::move(result)));
              } catch (const paths::PathError& error) {
                respond(Reply::failure(error.what()));
              }
            }});
}

}  // namespace velmora::api
