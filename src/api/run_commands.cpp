// Test runs over the bridge: one run at a time on the project the page sends, its progress
// and property writes streamed as events, a transfer tried alone, and the HTML report of a
// suite's or case's last run.
#include "api/commands.h"
#include "api/load_commands.h"
#include "api/system_values.h"
#include "core/model/json.h"
#include "core/model/record_tree.h"
#include "core/reports/run_html.h"
#include "core/requests/exchange_json.h"
#include "core/testing/run_json.h"
#include "core/testing/run_session.h"
#include "net/http_client.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace velmora::api {
namespace {

using testing::RunTarget;
using testing::TargetKind;

const std::map<std::string, TargetKind, std::less<>> targetKinds{
    {"case", TargetKind::testCase}, {"suite", TargetKind::suite}, {"step", TargetKind::step}};

model::Project decodeProject(const Arguments& args, text::Language language) {
  return args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
}

// A missing `kind` or `id` is read as JSON null, so it fails the same text check as a value of the
// wrong type. The lookup at the end can't miss, since the kind was checked against the same map.
RunTarget decodeTarget(const Arguments& args) {
  const Json& target = args.object("target");
  const Json kind = target.value("kind", Json());
  const Json id = target.value("id", Json());
  if (!kind.is_string() || !targetKinds.contains(kind.get<std::string>()))
    args.fail("target", "expected `kind` case, suite or step");
  if (!id.is_string()) args.fail("target", "expected a text `id`");
  return {targetKinds.find(kind.get<std::string>())->second, id.get<std::string>()};
}

std::optional<testing::ExchangeMap> decodeExchanges(const Arguments& args) {
  if (!args.has("exchanges") || args.member("exchanges", true).is_null()) return std::nullopt;
  testing::ExchangeMap exchanges;
  try {
    for (const auto& [stepId, exchange] : args.object("exchanges").items())
      exchanges.emplace(stepId, requests::exchangeFromJson(exchange));
  } catch (const std::invalid_argument& error) {
    args.fail("exchanges", error.what());
  }
  return exchanges;
}

// Property writes and step progress go to the page as they happen.
testing::RunObserver eventObserver(EventSink& events) {
  testing::RunObserver observer;
  auto progress = [&events](const char* kind) {
    return [&events, kind](const testing::CaseResult& result, std::size_t position) {
      events.emit("run-progress",
                  Json{{"kind", kind}, {"caseId", result.caseId}, {"position", position},
                       {"step", testing::toJson(result.steps[position])}, {"caseStatus", testing::toText(result.status)}},
                  nullptr);
    };
  };
  observer.stepStarted = progress("stepStarted");
  observer.stepFinished = progress("stepFinished");
  observer.requestSent = [&events](const std::string& caseId, const testing::StepResult& step) {
    events.emit("run-progress", Json{{"kind", "stepSent"}, {"caseId", caseId}, {"step", testing::toJson(step)}}, nullptr);
  };
  observer.propertyWritten = [&events](const testing::PropertyWrite& write) {
    events.emit("run-property", testing::toJson(write), nullptr);
  };
  return observer;
}

testing::CaseHooks caseEvents(EventSink& events) {
  auto emit = [&events](const char* kind) {
    return [&events, kind](const testing::CaseResult& result) {
      events.emit("run-progress", Json{{"kind", kind}, {"caseId", result.caseId}, {"case", testing::toJson(result)}}, nullptr);
    };
  };
  return {emit("caseStarted"), emit("caseFinished")};
}

}  // namespace

void registerRunCommands(CommandTable& table, Services& services) {
  auto session = std::make_shared<testing::RunSession>(*services.http, [&services] {
    const SystemValues& values = services.systemValues();
    return testing::SystemValues{values.properties, values.env};
  }, testing::SharedWorkers{services.expressions, services.scripts});
  // Runs and load tests end when the engine closes, so it need not wait for them.
  services.whenClosing([session] { session->close(); });

  table.add("run_start", {Runs::async, {{"project", Arg::object}, {"target", Arg::object}, {"environmentId?", Arg::text}}, [&services, session](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              model::Project project = decodeProject(args, language);
              const RunTarget target = decodeTarget(args);
              const std::string environmentId = args.optionalText("environmentId");
              try {
                auto outcome = session->run(project, target, environmentId, language, eventObserver(services.events),
                                            caseEvents(services.events));
                if (!outcome) return respond(Reply::null());
                if (auto* suite = std::get_if<testing::SuiteResult>(&*outcome)) return respond(Reply::value(testing::toJson(*suite)));
                respond(Reply::value(testing::toJson(std::get<testing::CaseResult>(*outcome))));
              } catch (const testing::RunError& error) {
                respond(Reply::failure(error.what()));
              }
            }});

  table.add("run_cancel", {Runs::immediate, {}, [session](const Arguments&, Respond respond) {
              session->cancel();
              respond(Reply::null());
            }});

  table.add("transfer_try", {Runs::async, {{"project", Arg::object}, {"stepId", Arg::text}, {"transfer", Arg::object}, {"exchanges?", Arg::object}, {"environmentId?", Arg::text}}, [&services, session](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              model::Project project = decodeProject(args, language);
              const std::string stepId = args.text("stepId");
              const model::PropertyTransfer transfer =
                  args.record("transfer", [language](const Json& json) { return model::transferFromJson(json, language); });
              auto exchanges = decodeExchanges(args);
              const std::string environmentId = args.optionalText("environmentId");
              const testing::TransferResult result = session->tryTransfer(
                  project, stepId, transfer, std::move(exchanges), environmentId, language, eventObserver(services.events));
              respond(Reply::value(testing::toJson(result)));
            }});

  table.add("report_export", {Runs::async, {{"project", Arg::object}, {"target", Arg::object}, {"path", Arg::text}, {"maxBodyBytes?", Arg::integer}}, [&services, session](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              const model::Project project = decodeProject(args, language);
              const RunTarget target = decodeTarget(args);
              const std::string path = args.text("path");
              const std::uint64_t limit = args.has("maxBodyBytes") ? args.u64("maxBodyBytes") : reports::defaultBodyLimit;
              if (target.kind == TargetKind::step) args.fail("target", "expected `kind` case or suite");
              const auto last = session->lastResult(target);
              if (!last) return respond(Reply::failure(text::message(language, "report.noRun")));
              const reports::RunReport report = std::visit(
                  [&project](const auto& result) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(result)>, testing::SuiteResult>)
                      return reports::suiteRunReport(project, result);
                    else
                      return reports::caseRunReport(project, result);
                  },
                  *last);
              const std::string html = reports::runReportHtml(report, language, {limit, reports::secretsOf(project)});
              auto written = sys::writeTextFile(path, html);
              if (auto* error = std::get_if<sys::FileError>(&written)) return respond(fileFailure(*error, language));
              respond(Reply::value(Json{{"path", path}, {"size", html.size()}}));
            }});

  table.add("assertions_try", {Runs::async, {{"project", Arg::object}, {"stepId", Arg::text}, {"environmentId?", Arg::text}, {"locale?", Arg::text}}, [&services, session](const Arguments& args, Respond respond) {
              // The page asks in the language it shows: a switch may not have reached the engine yet.
              text::Language language = services.language.load();
              if (args.has("locale")) {
                const std::string locale = args.text("locale");
                if (locale != "de" && locale != "en") args.fail("locale", "expected \"de\" or \"en\"");
                language = text::languageFromTag(locale);
              }
              model::Project project = decodeProject(args, language);
              const std::string stepId = args.text("stepId");
              const std::string environmentId = args.optionalText("environmentId");
              try {
                Json results = Json::array();
                for (const auto& outcome : session->tryAssertions(project, stepId, environmentId, language))
                  results.push_back(testing::toJson(outcome));
                respond(Reply::value(std::move(results)));
              } catch (const testing::RunError& error) {
                respond(Reply::failure(error.what()));
              }
            }});

  registerLoadCommands(table, services, session);
}

}  // namespace velmora::api
