// Host commands for files and system information: whole texts in and out, and the system
// properties with the merged environment. All of them block, so all run on the pool.
#include "api/commands.h"
#include "api/system_values.h"
#include "sys/system_info.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

namespace velmora::api {

void registerFileCommands(CommandTable& table, Services& services) {
  table.add("read_text_file", {Runs::async, {{"path", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              auto result = sys::readTextFile(args.text("path"));
              if (auto* error = std::get_if<sys::FileError>(&result)) return respond(fileFailure(*error, services.language.load()));
              respond(Reply::value(std::move(std::get<std::string>(result))));
            }});
  table.add("write_text_file", {Runs::async, {{"path", Arg::text}, {"content", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              std::string path = args.text("path");
              std::string content = args.text("content");
              auto result = sys::writeTextFile(path, content);
              if (auto* error = std::get_if<sys::FileError>(&result)) return respond(fileFailure(*error, services.language.load()));
              respond(Reply::null());
            }});
  table.add("system_info", {Runs::async, {}, [&services](const Arguments&, Respond respond) {
              const sys::SystemInfo& info = services.systemValues().info;
              Json properties = Json::object();
              for (const auto& [key, value] : info.properties) properties[key] = value;
              Json env = Json::object();
              for (const auto& [name, value] : info.env) env[name] = value;
              respond(Reply::value(Json{{"properties", std::move(properties)}, {"env", std::move(env)}}));
            }});
}

}  // namespace velmora::api
