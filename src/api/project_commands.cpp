// Core commands for the project file: read and write files, and the same conversions on texts.
#include "api/commands.h"
#include "core/model/json.h"
#include "core/model/record_tree.h"
#include "core/persistence/project_file.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

namespace velmora::api {
namespace {

// The project from the page's records; a fault becomes the failure text.
std::optional<model::Project> decode(const Arguments& args, Services& services, const Respond& respond) {
  // Only `RecordError` is turned into a reply here; other exceptions pass on to the caller of the
  // command.
  try {
    return model::projectFromJson(args.object("project"), services.language.load());
  } catch (const model::RecordError& error) {
    respond(Reply::failure(error.what()));
    // The failure has already been answered, so an empty result tells the caller to return without
    // responding again.
    return std::nullopt;
  }
}

// Common end of `project_read` and `project_parse`, so a file and a text get the same treatment.
// `text` is only a view; the callers keep its string alive during the call.
void answerParsed(std::string_view text, Services& services, const Respond& respond) {
  persistence::ProjectReadResult read = persistence::parseProject(text, services.language.load());
  if (!read.ok()) return respond(Reply::failure(read.error));
  respond(Reply::value(model::toJson(*read.project)));
}

}  // namespace

void registerProjectCommands(CommandTable& table, Services& services) {
  table.add("project_read", {Runs::async, {{"path", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              auto file = sys::readTextFile(args.text("path"));
              if (auto* error = std::get_if<sys::FileError>(&file)) return respond(fileFailure(*error, services.language.load()));
              answerParsed(std::get<std::string>(file), services, respond);
            }});
  table.add("project_parse", {Runs::async, {{"text", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              answerParsed(args.text("text"), services, respond);
            }});
  table.add("project_format", {Runs::async, {{"project", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              auto project = decode(args, services, respond);
              if (project) respond(Reply::value(persistence::formatProject(*project)));
            }});
  table.add("project_write", {Runs::async, {{"path", Arg::text}, {"project", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              std::string path = args.text("path");
              auto project = decode(args, services, respond);
              if (!project) return;
              auto written = sys::writeTextFile(path, persistence::formatProject(*project));
              if (auto* error = std::get_if<sys::FileError>(&written)) return respond(fileFailure(*error, services.language.load()));
              respond(Reply::null());
            }});
}

}  // namespace velmora::api
