// Commands about the application itself: identity and the interface language.
#include "api/commands.h"
#include "base/app_info.h"

#include <nlohmann/json.hpp>

namespace velmora::api {

void registerAppCommands(CommandTable& table, Services& services) {
  table.add("app_info", {Runs::immediate, {}, [&services](const Arguments&, Respond respond) {
              Json info;
              info["name"] = std::string(app::productName);
              info["version"] = std::string(app::version);
              info["identifier"] = std::string(app::identifier);
              info["language"] = std::string(text::languageCode(services.language.load()));
              respond(Reply::value(std::move(info)));
            }});
  // The page tells the engine its interface language at start and on every change.
  table.add("set_language", {Runs::immediate, {{"language", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              std::string code = args.text("language");
              if (code != "de" && code != "en") args.fail("language", "expected \"de\" or \"en\"");
              services.language = text::languageFromTag(code);
              respond(Reply::null());
            }});
}

}  // namespace velmora::api
