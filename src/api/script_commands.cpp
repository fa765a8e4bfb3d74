// The script sandbox over the bridge: one script request in, its outcome back.
#include "api/commands.h"
#include "core/execution/script_json.h"
#include "core/execution/script_sandbox.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace velmora::api {

void registerScriptCommands(CommandTable& table, Services& services) {
  // The session's sandbox; started with the first script.
  auto sandbox = services.scripts;

  table.add("script_run", {Runs::async, {{"input", Arg::object}, {"locale?", Arg::text}}, [&services, sandbox](const Arguments& args, Respond respond) {
              execution::ScriptRequest request;
              try {
                request = execution::scriptRequestFromJson(args.object("input"));
              } catch (const std::invalid_argument& error) {
                args.fail("input", error.what());
              }
              text::Language language = services.language.load();
              if (args.has("locale")) {
                const std::string locale = args.text("locale");
                if (locale != "de" && locale != "en") args.fail("locale", "expected \"de\" or \"en\"");
                language = text::languageFromTag(locale);
              }
              respond(Reply::value(execution::toJson(sandbox->runScript(request, language))));
            }});
}

}  // namespace velmora::api
