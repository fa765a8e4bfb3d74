// Commands for sending a project's requests and for reading answers and cURL lines. A send
// expands on the pool and answers from the HTTP client's thread; send_cancel answers it early.
#include "api/commands.h"
#include "api/system_values.h"
#include "core/execution/expression_worker.h"
#include "core/execution/snapshot.h"
#include "core/model/enums.h"
#include "core/model/json.h"
#include "core/requests/curl.h"
#include "core/requests/exchange_json.h"
#include "core/requests/project_requests.h"
#include "core/requests/response.h"
#include "core/requests/rest.h"
#include "core/text/nesting.h"
#include "net/base64.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>

namespace velmora::api {
namespace {

using requests::Exchange;

// One send_request that has not answered yet. Whoever answers first (the HTTP answer or a
// cancel) answers; the other finds it answered and drops its result.
struct PendingSend {
  // Guards the three fields below. The pool thread that expands, the HTTP client's thread and a
  // cancel can all reach them.
  std::mutex mutex;
  bool answered = false;
  Respond respond;
  Exchange soFar;  // what a cancel answers with

  // False when it was answered before.
  bool answer(Exchange exchange) {
    // The callback is moved out under the lock and called after it is released, so other threads
    // asking about this send don't wait while the exchange is turned into JSON and delivered. Of
    // two racing callers, the second sees `answered` set, gets false and its exchange is
    // discarded.
    Respond once;
    {
      std::lock_guard lock(mutex);
      if (answered) return false;
      answered = true;
      once = std::move(respond);
    }
    once(Reply::value(requests::toJson(exchange)));
    return true;
  }
  bool isAnswered() {
    std::lock_guard lock(mutex);
    return answered;
  }
};

// The sends in flight by request id (the latest one per id).
class PendingSends {
 public:
  // A second send with the same id takes over the entry. The earlier one keeps running through its
  // own shared pointer and still answers, but a cancel by id can no longer reach it.
  std::shared_ptr<PendingSend> open(const std::string& requestId, Respond respond) {
    auto pending = std::make_shared<PendingSend>();
    pending->respond = std::move(respond);
    std::lock_guard lock(mutex_);
    byId_[requestId] = pending;
    return pending;
  }
  // Removes the entry only if it still belongs to this send. If sends A and B both ran under "r1",
  // the map holds B, and A finishing must not make B impossible to cancel.
  void close(const std::string& requestId, const std::shared_ptr<PendingSend>& pending) {
    std::lock_guard lock(mutex_);
    auto it = byId_.find(requestId);
    if (it != byId_.end() && it->second == pending) byId_.erase(it);
  }
  // Finding and removing happen under one lock, so two cancels for the same id can't both get the
  // send. The map's lock is released on return, before the caller locks the send's own mutex.
  std::shared_ptr<PendingSend> take(const std::string& requestId) {
    std::lock_guard lock(mutex_);
    auto it = byId_.find(requestId);
    if (it == byId_.end()) return nullptr;
    auto pending = std::move(it->second);
    byId_.erase(it);
    return pending;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<PendingSend>> byId_;
};

model::Project decodeProject(const Arguments& args, text::Language language) {
  return args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
}

Json restAddressJson(const requests::RestAddress& address) {
  Json params = Json::array();
  for (const auto& param : address.params)
    params.push_back({{"name", param.name}, {"value", param.value}, {"style", model::toText(param.style)}});
  return {{"endpoint", address.endpoint}, {"path", address.path}, {"params", std::move(params)}};
}

// The command as parsed, and under `rest` the request the page makes of it (absent when the
// address cannot be taken apart): method, address and the request's own parts.
Json curlJson(const requests::CurlCommand& command) {
  Json out;
  out["method"] = command.method;
  out["url"] = command.url;
  out["headers"] = requests::headersToJson(command.headers);
  if (!command.body.empty()) out["body"] = command.body;
  if (command.user) {
    out["user"] = command.user->text;
    out["username"] = command.user->username;
    out["password"] = command.user->password;
  }
  out["ignored"] = command.ignored;
  if (auto rest = requests::restFromCurl(command)) {
    const Json request = model::toJson(rest->request);
    Json parts;
    for (const char* field : {"headers", "mediaType", "body", "auth"})
      if (request.contains(field)) parts[field] = request[field];
    out["rest"] = {{"method", rest->method}, {"address", restAddressJson(rest->address)}, {"request", std::move(parts)}};
  }
  return out;
}

// Why a body that parses is shown as received; nothing when it is printed or is not XML or JSON.
std::optional<std::string> notFormattedNote(const requests::PrettyText& pretty, std::size_t bodySize,
                                            text::Language language) {
  switch (pretty.outcome) {
    case requests::PrettyOutcome::tooDeep:
      return text::message(language, "response.notFormatted.tooDeep", {{"max", std::to_string(text::maxNestingDepth)}});
    case requests::PrettyOutcome::tooLarge:
      return text::message(language, "response.notFormatted.tooLarge",
                           {{"size", requests::formatSize(requests::prettyLimit(bodySize), language)}});
    case requests::PrettyOutcome::pretty:
    case requests::PrettyOutcome::notParsed: break;
  }
  return std::nullopt;
}

Json responseDisplay(const Exchange& exchange, text::Language language) {
  Json out;
  if (!exchange.response) {
    out["kind"] = "plaintext";
    out["binary"] = false;
    out["pretty"] = "";
    out["size"] = "";
    out["bytes"] = "";
    out["authSchemes"] = nullptr;
    out["note"] = nullptr;
    return out;
  }
  const net::HttpResponse& response = *exchange.response;
  const std::string contentType = requests::contentTypeOf(response.headers);
  const requests::BodyKind kind = requests::bodyKind(contentType, response.body);
  const bool binary = requests::looksBinary(contentType, response.body);
  out["kind"] = requests::toText(kind);
  out["binary"] = binary;
  // A binary body is shown as a summary first; pretty printing it would only cost time.
  if (binary) {
    out["pretty"] = response.body;
    out["note"] = nullptr;
  } else {
    auto pretty = requests::prettyText(kind, response.body);
    const auto note = notFormattedNote(pretty, response.body.size(), language);
    out["pretty"] = std::move(pretty.text);
    out["note"] = note ? Json(*note) : Json();
  }
  out["size"] = requests::formatSize(response.size, language);
  out["bytes"] = text::message(language, "response.bytes",
                               {{"n", text::groupDigits(language, static_cast<std::int64_t>(response.size))}});
  if (response.status == 401) out["authSchemes"] = requests::authSchemes(response.headers);
  else out["authSchemes"] = nullptr;
  return out;
}


}  // namespace

void registerRequestCommands(CommandTable& table, Services& services) {
  auto expressions = services.expressions;
  auto pending = std::make_shared<PendingSends>();

  table.add("send_request", {Runs::async, {{"project", Arg::object}, {"requestId", Arg::text}, {"environmentId?", Arg::text}}, [&services, expressions, pending](const Arguments& args, Respond respond) {
              const text::Language language = services.language.load();
              const model::Project project = decodeProject(args, language);
              const std::string requestId = args.text("requestId");
              const std::string environmentId = args.optionalText("environmentId");
              const auto target = requests::findRequest(project, requestId);
              if (!target)
                return respond(Reply::failure(text::message(language, "request.notFound", {{"id", requestId}})));

              auto send = pending->open(requestId, std::move(respond));
              requests::SendDependencies deps{services.http.get(), nullptr, language};
              deps.tokenScope = project.id;
              deps.expandAll = [expressions, language](const std::vector<std::string>& texts,
                                                       const execution::ExpansionSnapshot& snapshot) {
                return expressions->expandAll(texts, snapshot, language);
              };
              auto observer = [&services, requestId](const requests::SentRecord& sent) {
                services.events.emit("request-sent", Json{{"requestId", requestId}, {"sent", requests::toJson(sent)}},
                                     nullptr);
              };
              requests::prepareProjectRequest(
                  project, *target, projectSnapshot(project, environmentId, services), deps,
                  [&services, pending, send, requestId, observer](requests::Prepared prepared) {
                    {
                      std::lock_guard lock(send->mutex);
                      send->soFar = prepared.exchange;
                    }
                    if (send->isAnswered()) return;  // cancelled while expanding: nothing goes out
                    requests::sendPrepared(std::move(prepared), *services.http, observer,
                                           [pending, send, requestId](Exchange exchange) {
                                             pending->close(requestId, send);
                                             send->answer(std::move(exchange));
                                           });
                  });
            }});

  table.add("send_cancel", {Runs::immediate, {{"requestId", Arg::text}}, [&services, pending](const Arguments& args, Respond respond) {
              const std::string requestId = args.text("requestId");
              if (auto send = pending->take(requestId)) {
                Exchange exchange;
                {
                  std::lock_guard lock(send->mutex);
                  exchange = send->soFar;
                }
                exchange.error = text::message(services.language.load(), "request.cancelled");
                send->answer(std::move(exchange));
              }
              respond(Reply::null());
            }});

  table.add("curl_parse", {Runs::immediate, {{"text", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              auto parsed = requests::parseCurl(args.text("text"));
              if (auto* error = std::get_if<requests::CurlError>(&parsed))
                return respond(Reply::failure(text::message(services.language.load(), error->key)));
              respond(Reply::value(curlJson(std::get<requests::CurlCommand>(parsed))));
            }});

  table.add("curl_export", {Runs::async, {{"sent", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              const auto sent = args.record("sent", requests::sentFromJson);
              respond(Reply::value(requests::exportCurl(sent, services.language.load())));
            }});

  table.add("format_body", {Runs::async, {{"text", Arg::text}, {"kind", Arg::text}, {"indent?", Arg::integer}}, [&services](const Arguments& args, Respond respond) {
              const std::string text = args.text("text");
              const std::string kind = args.text("kind");
              if (kind != "xml" && kind != "json") args.fail("kind", "expected `xml` or `json`");
              std::size_t indent = 2;
              if (args.has("indent") && !args.member("indent", true).is_null()) {
                indent = args.u16("indent");
                if (indent > 16) args.fail("indent", "expected at most 16 blanks");
              }
              auto pretty = requests::prettyText(kind == "xml" ? requests::BodyKind::xml : requests::BodyKind::json, text, indent);
              if (auto note = notFormattedNote(pretty, text.size(), services.language.load()))
                return respond(Reply::failure(*note));
              respond(Reply::value(std::move(pretty.text)));
            }});

  table.add("hex_dump", {Runs::async, {{"base64", Arg::text}}, [](const Arguments& args, Respond respond) {
              const auto bytes = net::decodeBase64(args.text("base64"));
              if (!bytes) return respond(Reply::failure("invalid Base64"));
              respond(Reply::value(requests::hexDump(*bytes)));
            }});

  table.add("response_display", {Runs::async, {{"exchange", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              const auto exchange = args.record("exchange", requests::exchangeFromJson);
              respond(Reply::value(responseDisplay(exchange, services.language.load())));
            }});

  table.add("rest_parse_address", {Runs::immediate, {{"url", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              const auto address = requests::parseRestAddress(args.text("url"));
              if (!address) return respond(Reply::failure(text::message(services.language.load(), "rest.needFullUrl")));
              respond(Reply::value(restAddressJson(*address)));
            }});
}

}  // namespace velmora::api
