// Commands of mock services: start one from its records (or a bare listener whose requests go to
// the page), push edited records, stop, list, read and clear the log, answer a waiting request.
#include "api/commands.h"
#include "api/mock_events.h"
#include "api/system_values.h"
#include "core/definitions/import.h"
#include "core/definitions/sample.h"
#include "core/definitions/wsdl.h"
#include "core/execution/snapshot.h"
#include "core/mocks/mock_dispatcher.h"
#include "core/model/json.h"
#include "core/requests/exchange_json.h"
#include "net/mock/mock_servers.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::api {

namespace {

using net::mock::MockReply;

// Decodes the `response` argument; other members of the record are ignored.
MockReply decodeReply(const Arguments& args) {
  const Json& record = args.object("response");
  // Tests for the member before `at`, so a gap is reported against `response` by field name and
  // not as a JSON exception. A null member counts as present here and is then refused by the type
  // check of its field.
  auto require = [&](const char* field) -> const Json& {
    if (!record.contains(field)) args.fail("response", std::string("missing field `") + field + "`");
    return record.at(field);
  };
  MockReply reply;
  const Json& status = require("status");
  // The type test comes first because `get` throws on a non-number. The range is that of
  // `uint16_t`, so the cast below loses nothing: 200 passes, while -1, 65536 and 200.0 fail. An
  // unsigned value too large for `int64_t` turns negative in the conversion and is refused too.
  if (!status.is_number_integer() || status.get<std::int64_t>() < 0 || status.get<std::int64_t>() > 65535)
    args.fail("response", "`status` must be an integer from 0 to 65535");
  reply.status = static_cast<std::uint16_t>(status.get<std::int64_t>());
  const Json& headers = require("headers");
  if (!headers.is_array()) args.fail("response", "`headers` must be a list of [name, value] pairs");
  for (const Json& pair : headers) {
    // Array and size are tested before the elements, since indexing a const JSON array past its
    // end is undefined. Pairs are appended one by one, so order and repeated names survive: two
    // `Set-Cookie` pairs stay two headers.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      args.fail("response", "`headers` must be a list of [name, value] pairs");
    reply.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  const Json& body = require("body");
  if (!body.is_string()) args.fail("response", "`body` must be a string");
  reply.body = body.get<std::string>();
  return reply;
}

// Common first step of the commands that take a whole project. The language is read once and
// captured by value for the decoding callback.
model::Project decodeProject(const Arguments& args, const Services& services) {
  const text::Language language = services.language.load();
  return args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
}

// Starts a mock service from the project's records. An unknown `mockServiceId` fails as an
// argument error, while a listener that cannot start is answered with the text from the start
// result.
void startService(const Arguments& args, Services& services, const Respond& respond) {
  const model::Project project = decodeProject(args, services);
  const std::string serviceId = args.text("mockServiceId");
  const std::string environmentId = args.optionalText("environmentId");
  const auto found = std::ranges::find(project.mockServices, serviceId, &model::MockService::id);
  if (found == project.mockServices.end()) args.fail("mockServiceId", "no mock service with this id in the project");
  // The snapshot is built from the same decoded project as the service, so both describe one state
  // of the page's records.
  mocks::ServiceRecords records{*found, projectSnapshot(project, environmentId, services)};
  net::mock::StartResult started = services.mocks->start(std::move(records));
  respond(started.port ? Reply::value(Json(*started.port)) : Reply::failure(started.error));
}

// What a mock service made from an interface needs of each operation: its action, the element
// its requests carry and the sample response.
void interfaceSamples(const Arguments& args, Services& services, const Respond& respond) {
  const model::Project project = decodeProject(args, services);
  const std::string interfaceId = args.text("interfaceId");
  const auto iface = std::ranges::find(project.interfaces, interfaceId, &model::SoapInterface::id);
  if (iface == project.interfaces.end()) args.fail("interfaceId", "no interface with this id in the project");
  const text::Language language = services.language.load();
  auto stored = definitions::readStored(*services.descriptions, project.id, project.definitions, *iface, language);
  if (!stored || !std::holds_alternative<definitions::StoredInterface>(*stored))
    return respond(Reply::failure(text::message(language, "mock.noWsdl")));
  const auto& found = std::get<definitions::StoredInterface>(*stored);
  const definitions::ParsedWsdl& wsdl = found.wsdl;
  const definitions::ParsedInterface& described = found.parsed();
  Json operations = Json::array();
  for (const auto& operation : described.operations)
    operations.push_back(Json{{"name", operation.name},
                              {"soapAction", operation.soapAction},
                              {"requestElement", definitions::requestElementName(operation)},
                              {"response", definitions::sampleResponse(wsdl, described, operation, language)}});
  respond(Reply::value(std::move(operations)));
}

}  // namespace

Json mockRequestJson(const net::mock::MockRequestEvent& event) {
  // `Json` keeps insertion order, so the order of these assignments is the field order the page
  // receives.
  Json payload;
  payload["mockId"] = event.mockId;
  payload["requestId"] = event.requestId;
  payload["method"] = event.method;
  payload["path"] = event.path;
  payload["query"] = event.query;
  payload["headers"] = requests::headersToJson(event.headers);
  payload["body"] = event.body;
  payload["remote"] = event.remote;
  return payload;
}

// The report travels with the event, so the event sink holds it after this call. The payload's
// `requestId` is what the page has to send back with `mock_respond`.
void MockEventForwarder::deliver(const net::mock::MockRequestEvent& event, net::mock::DeliveryReport report) {
  events_.emit("mock-request", mockRequestJson(event), std::move(report));
}

void registerMockCommands(CommandTable& table, Services& services) {
  table.add("mock_start", {Runs::async, {{"project?", Arg::object}, {"mockServiceId?", Arg::text}, {"environmentId?", Arg::text}, {"mockId?", Arg::text}, {"port?", Arg::integer}, {"public?", Arg::boolean}}, [&services](const Arguments& args, Respond respond) {
              if (args.has("project")) return startService(args, services, respond);
              // A bare listener: the page answers its requests with `mock_respond`.
              std::string mockId = args.text("mockId");
              std::uint16_t port = args.u16("port");
              bool isPublic = args.boolean("public");
              net::mock::StartResult started = services.mocks->listen(mockId, port, isPublic);
              respond(started.port ? Reply::value(Json(*started.port)) : Reply::failure(started.error));
            }});
  table.add("mock_interface_samples", {Runs::async, {{"project", Arg::object}, {"interfaceId", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              interfaceSamples(args, services, respond);
            }});
  table.add("mock_update", {Runs::async, {{"project", Arg::object}, {"environmentId?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              const model::Project project = decodeProject(args, services);
              const auto running = services.mocks->running();
              const bool anyRunning = std::ranges::any_of(
                  project.mockServices, [&](const auto& service) { return running.contains(service.id); });
              Json updated = Json::array();
              if (anyRunning) {
                const auto snapshot = projectSnapshot(project, args.optionalText("environmentId"), services);
                for (const auto& service : project.mockServices)
                  if (running.contains(service.id) && services.mocks->update({service, snapshot}))
                    updated.push_back(service.id);
              }
              respond(Reply::value(std::move(updated)));
            }});
  table.add("mock_stop", {Runs::immediate, {{"mockId", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              services.mocks->stop(args.text("mockId"));
              respond(Reply::null());
            }});
  table.add("mock_running", {Runs::immediate, {}, [&services](const Arguments&, Respond respond) {
              Json running = Json::object();
              for (const auto& [id, port] : services.mocks->running()) running[id] = port;
              respond(Reply::value(std::move(running)));
            }});
  table.add("mock_log", {Runs::immediate, {{"mockServiceId", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              Json entries = Json::array();
              for (const auto& entry : services.mocks->log(args.text("mockServiceId")))
                entries.push_back(mocks::logEntryJson(entry));
              respond(Reply::value(std::move(entries)));
            }});
  table.add("mock_log_clear", {Runs::immediate, {{"mockServiceId", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              services.mocks->clearLog(args.text("mockServiceId"));
              respond(Reply::null());
            }});
  table.add("mock_respond", {Runs::immediate, {{"requestId", Arg::integer}, {"response", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              std::uint64_t requestId = args.u64("requestId");
              services.mocks->respond(requestId, decodeReply(args));
              respond(Reply::null());
            }});
}

}  // namespace velmora::api
