// `load_start`: runs a load test of the project the page sends; statistics go to the page as
// `load-stats` every 500 ms and at the end, the final ones are the reply. `load_export` writes
// it as an Artillery script.
#include "api/load_commands.h"

#include "api/services.h"
#include "api/system_values.h"
#include "core/model/json.h"
#include "core/reports/load_html.h"
#include "core/testing/load_export.h"
#include "core/testing/load_session.h"
#include "net/http_client.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velmora::api {
namespace {

// The limit of users the page's setting gives (absent: the default one).
std::size_t maxUsers(const Arguments& args) {
  return args.has("maxUsers") ? static_cast<std::size_t>(args.u64("maxUsers")) : testing::defaultMaxLoadUsers;
}

// Load traffic gets a client of its own, with the lean path for plain http:// (as in
// `velmora-cli load`); made on the first load test, so its threads cost nothing before.
class LoadClient {
 public:
  net::HttpClient& get() {
    std::call_once(once_, [this] { client_ = std::make_unique<net::HttpClient>(net::HttpClient::Options{.plainHttp = true}); });
    return *client_;
  }

 private:
  std::once_flag once_;
  std::unique_ptr<net::HttpClient> client_;
};

}  // namespace

void registerLoadCommands(CommandTable& table, Services& services, std::shared_ptr<testing::RunSession> session) {
  // The workers start their processes on first need, so an unused pool costs nothing.
  auto workers = std::make_shared<testing::LoadWorkers>();
  auto http = std::make_shared<LoadClient>();
  table.add("load_start", {Runs::async, {{"project", Arg::object}, {"loadTestId", Arg::text}, {"environmentId?", Arg::text}, {"maxUsers?", Arg::integer}}, [&services, session, workers, http](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              const model::Project project =
                  args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
              const std::string loadTestId = args.text("loadTestId");
              const std::string environmentId = args.optionalText("environmentId");
              const testing::LoadTarget target = testing::findLoadTest(project, loadTestId);
              if (!target.loadTest) return respond(Reply::failure(text::message(language, "load.noTest")));
              const testing::LoadSetup setup{project, environmentId, *target.suite, *target.testCase, *target.loadTest,
                                            maxUsers(args)};
              auto publish = [&services, &loadTestId](const testing::LoadStats& stats) {
                services.events.emit("load-stats", Json{{"loadTestId", loadTestId}, {"stats", testing::toJson(stats)}}, nullptr);
              };
              // Held here too: the client outlives this run even when the table goes first at exit.
              const std::shared_ptr<LoadClient> client = http;
              const auto stats = testing::runLoadTest(*session, *workers, client->get(), setup, language, publish);
              respond(stats ? Reply::value(testing::toJson(*stats)) : Reply::null());
            }});

  // The page's last statistics of a load test as an HTML report at `path` (from the save dialog).
  table.add("load_report", {Runs::async, {{"project", Arg::object}, {"loadTestId", Arg::text}, {"stats", Arg::object}, {"path", Arg::text}, {"environmentId?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              const model::Project project =
                  args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
              const testing::LoadTarget target = testing::findLoadTest(project, args.text("loadTestId"));
              if (!target.loadTest) return respond(Reply::failure(text::message(language, "load.noTest")));
              const testing::LoadStats stats =
                  args.record("stats", [](const Json& json) { return testing::loadStatsFromJson(json); });
              const std::string environmentId = args.optionalText("environmentId");
              std::string environment;
              if (project.environments)
                for (const auto& candidate : *project.environments)
                  if (candidate.id == environmentId) environment = candidate.name;
              const reports::LoadReport report{project.name, target.testCase->name, *target.loadTest, environment, stats};
              const std::string path = args.text("path");
              const auto written = sys::writeTextFile(path, reports::loadReportHtml(report, language, reports::secretsOf(project)));
              if (auto* error = std::get_if<sys::FileError>(&written)) return respond(fileFailure(*error, language));
              respond(Reply::value(path));
            }});

  // The script goes to `path` (from the save dialog), its processor beside it.
  table.add("load_export", {Runs::async, {{"project", Arg::object}, {"loadTestId", Arg::text}, {"path", Arg::text}, {"environmentId?", Arg::text}, {"maxUsers?", Arg::integer}}, [&services](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              const model::Project project =
                  args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
              const testing::LoadTarget target = testing::findLoadTest(project, args.text("loadTestId"));
              if (!target.loadTest) return respond(Reply::failure(text::message(language, "load.noTest")));
              const std::filesystem::path path = args.text("path");
              const testing::LoadSetup setup{project, args.optionalText("environmentId"), *target.suite, *target.testCase,
                                            *target.loadTest, maxUsers(args)};
              const SystemValues& values = services.systemValues();
              const testing::ArtilleryExport exported =
                  testing::exportArtillery(setup, values.properties, values.env, language, path.filename().string());
              Json files = Json::array();
              for (const auto& file : exported.files) {
                const bool script = file.name == testing::artilleryScriptName;
                const std::string written = script ? path.string() : (path.parent_path() / file.name).string();
                const auto result = sys::writeTextFile(written, file.content);
                if (auto* error = std::get_if<sys::FileError>(&result)) return respond(fileFailure(*error, language));
                files.push_back(written);
              }
              Json secrets = Json::array();
              for (const auto& secret : exported.secrets)
                secrets.push_back(Json{{"variable", secret.variable}, {"step", secret.step}, {"field", secret.field}, {"text", secret.text}});
              respond(Reply::value(Json{{"files", files}, {"notCarried", exported.notCarried}, {"secrets", secrets}}));
            }});
}

}  // namespace velmora::api
