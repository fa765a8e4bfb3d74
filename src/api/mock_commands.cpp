// Commands of the mock listeners: start, stop, list, and answer a waiting request.
#include "api/commands.h"
#include "api/mock_events.h"
#include "net/mock/mock_servers.h"

#include <nlohmann/json.hpp>

namespace velmora::api {

namespace {

using net::mock::MockReply;

// Decodes the `response` argument; other members of the record are ignored.
MockReply decodeReply(const Arguments& args) {
  const Json& record = args.object("response");
  auto require = [&](const char* field) -> const Json& {
    if (!record.contains(field)) args.fail("response", std::string("missing field `") + field + "`");
    return record.at(field);
  };
  MockReply reply;
  const Json& status = require("status");
  if (!status.is_number_integer() || status.get<std::int64_t>() < 0 || status.get<std::int64_t>() > 65535)
    args.fail("response", "`status` must be an integer from 0 to 65535");
  reply.status = static_cast<std::uint16_t>(status.get<std::int64_t>());
  const Json& headers = require("headers");
  if (!headers.is_array()) args.fail("response", "`headers` must be a list of [name, value] pairs");
  for (const Json& pair : headers) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      args.fail("response", "`headers` must be a list of [name, value] pairs");
    reply.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  const Json& body = require("body");
  if (!body.is_string()) args.fail("response", "`body` must be a string");
  reply.body = body.get<std::string>();
  return reply;
}

}  // namespace

Json mockRequestJson(const net::mock::MockRequestEvent& event) {
  Json headers = Json::array();
  for (const auto& [name, value] : event.headers) headers.push_back(Json::array({name, value}));
  Json payload;
  payload["mockId"] = event.mockId;
  payload["requestId"] = event.requestId;
  payload["method"] = event.method;
  payload["path"] = event.path;
  payload["query"] = event.query;
  payload["headers"] = std::move(headers);
  payload["body"] = event.body;
  payload["remote"] = event.remote;
  return payload;
}

void MockEventForwarder::deliver(const net::mock::MockRequestEvent& event, net::mock::DeliveryReport report) {
  events_.emit("mock-request", mockRequestJson(event), std::move(report));
}

void registerMockCommands(CommandTable& table, Services& services) {
  table.add("mock_start", {Runs::async, [&services](const Arguments& args, Respond respond) {
              std::string mockId = args.text("mockId");
              std::uint16_t port = args.u16("port");
              bool isPublic = args.boolean("public");
              net::mock::StartResult started = services.mocks->start(mockId, port, isPublic);
              respond(started.port ? Reply::value(Json(*started.port)) : Reply::failure(started.error));
            }});
  table.add("mock_stop", {Runs::immediate, [&services](const Arguments& args, Respond respond) {
              services.mocks->stop(args.text("mockId"));
              respond(Reply::null());
            }});
  table.add("mock_running", {Runs::immediate, [&services](const Arguments&, Respond respond) {
              Json running = Json::object();
              for (const auto& [id, port] : services.mocks->running()) running[id] = port;
              respond(Reply::value(std::move(running)));
            }});
  table.add("mock_respond", {Runs::immediate, [&services](const Arguments& args, Respond respond) {
              std::uint64_t requestId = args.u64("requestId");
              services.mocks->respond(requestId, decodeReply(args));
              respond(Reply::null());
            }});
}

}  // namespace velmora::api
