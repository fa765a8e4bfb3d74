// `load_start`: runs a load test of the project the page sends; statistics go to the page as
// `load-stats` every 500 ms and at the end, the final ones are the reply.
#include "api/load_commands.h"

#include "core/model/json.h"
#include "core/testing/load_session.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::api {

void registerLoadCommands(CommandTable& table, Services& services, std::shared_ptr<runner::RunSession> session) {
  // The workers start their processes on first need, so an unused pool costs nothing.
  auto workers = std::make_shared<runner::LoadWorkers>();
  table.add("load_start", {Runs::async, [&services, session, workers](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              const model::Project project =
                  args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
              const std::string loadTestId = args.text("loadTestId");
              const std::string environmentId = args.optionalText("environmentId");
              const runner::LoadTarget target = runner::findLoadTest(project, loadTestId);
              if (!target.loadTest) return respond(Reply::failure(text::message(language, "load.noTest")));
              const runner::LoadSetup setup{project, environmentId, *target.suite, *target.testCase, *target.loadTest};
              auto publish = [&services, &loadTestId](const runner::LoadStats& stats) {
                services.events.emit("load-stats", Json{{"loadTestId", loadTestId}, {"stats", runner::toJson(stats)}}, nullptr);
              };
              const auto stats = runner::runLoadTest(*session, *workers, *services.http, setup, language, publish);
              respond(stats ? Reply::value(runner::toJson(*stats)) : Reply::null());
            }});
}

}  // namespace velmora::api
