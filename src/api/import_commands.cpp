// The import commands: import_location reads one address as OpenAPI/Swagger or WSDL and answers
// with the records to add; soapui_import converts a SoapUI project into a new project.
#include "api/commands.h"
#include "api/host_auth.h"
#include "core/imports/openapi.h"
#include "core/imports/soapui.h"
#include "core/model/json.h"
#include "core/text/js.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/load_resource.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

#include <future>

namespace velmora::api {
namespace {

using definitions::LoadFailure;
using definitions::LoadResult;

// An import with credentials waits this long for each document.
constexpr std::uint64_t authenticatedLoadTimeoutMs = 120'000;

bool isHttp(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

LoadResult loadPlain(net::HttpClient& client, const std::string& url) {
  std::promise<LoadResult> answer;
  net::loadResource(client, url, [&answer](net::LoadOutcome outcome) {
    if (auto* failure = std::get_if<net::Failure>(&outcome)) answer.set_value(LoadFailure{failure->text});
    else answer.set_value(std::move(std::get<std::string>(outcome)));
  });
  return answer.get_future().get();
}

// GET with the credentials; a status of 400 or above is a failure (import.httpError).
LoadResult loadWithAuth(net::HttpClient& client, const std::string& url, const net::HostAuth& auth,
                        text::Language language) {
  std::promise<LoadResult> answer;
  net::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeoutMs = authenticatedLoadTimeoutMs;
  request.auth = auth;
  net::httpRequest(client, std::move(request), [&answer, &url, language](net::HttpOutcome outcome) {
    if (auto* failure = std::get_if<net::Failure>(&outcome)) {
      answer.set_value(LoadFailure{failure->text});
      return;
    }
    auto& response = std::get<net::HttpResponse>(outcome);
    if (response.status >= 400) {
      std::string status = std::string(text::jsTrim(std::to_string(response.status) + " " + response.statusText));
      answer.set_value(LoadFailure{text::message(language, "import.httpError", {{"url", url}, {"status", status}})});
    } else {
      answer.set_value(std::move(response.body));
    }
  });
  return answer.get_future().get();
}

// load_resource, or http_request with the credentials for http(s) addresses. Called from the
// reader's fetch threads, each waiting for its own answer.
definitions::Loader importLoader(net::HttpClient& client, std::optional<net::HostAuth> auth, text::Language language) {
  return [&client, auth = std::move(auth), language](const std::string& url) -> LoadResult {
    if (!auth || !isHttp(url)) return loadPlain(client, url);
    return loadWithAuth(client, url, *auth, language);
  };
}

Json locationResult(imports::LocationImport imported) {
  model::Project holder;
  Json result;
  if (auto* wsdl = std::get_if<definitions::ImportedWsdl>(&imported)) {
    holder.interfaces = std::move(wsdl->interfaces);
    holder.definitions.emplace(wsdl->definitionUrl, std::move(wsdl->definitions));
    Json project = model::toJson(holder);
    result["kind"] = "wsdl";
    result["interfaces"] = std::move(project["interfaces"]);
    result["definitions"] = std::move(project["definitions"]);
  } else {
    holder.restServices.push_back(std::move(std::get<model::RestService>(imported)));
    Json project = model::toJson(holder);
    result["kind"] = "openapi";
    result["service"] = std::move(project["restServices"][0]);
  }
  return result;
}

Reply soapUiResult(const std::string& text, text::Language language) {
  auto converted = imports::convertSoapUi(text, language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&converted))
    return Reply::failure(definitions::describe(*error, language));
  auto& result = std::get<imports::SoapUiImport>(converted);
  Json out;
  out["project"] = model::toJson(result.project);
  out["imported"] = result.imported;
  out["skipped"] = result.skipped;
  return Reply::value(std::move(out));
}

}  // namespace

void registerImportCommands(CommandTable& table, Services& services) {
  table.add("import_location", {Runs::async, [&services](const Arguments& args, Respond respond) {
              std::string url = args.text("url");
              std::optional<net::HostAuth> auth;
              if (args.has("auth") && !args.member("auth", true).is_null())
                auth = decodeHostAuth(args, "auth", &args.object("auth"));
              text::Language language = services.language.load();
              auto imported = imports::importLocation(url, importLoader(*services.http, std::move(auth), language), language);
              if (auto* error = std::get_if<definitions::DefinitionError>(&imported))
                respond(Reply::failure(definitions::describe(*error, language)));
              else
                respond(Reply::value(locationResult(std::move(std::get<imports::LocationImport>(imported)))));
            }});
  table.add("soapui_import", {Runs::async, [&services](const Arguments& args, Respond respond) {
              text::Language language = services.language.load();
              if (args.has("text")) {
                respond(soapUiResult(args.text("text"), language));
                return;
              }
              std::string path = args.text("path");
              auto read = sys::readTextFile(path);
              if (auto* error = std::get_if<sys::FileError>(&read)) respond(Reply::failure(error->message));
              else respond(soapUiResult(std::get<std::string>(read), language));
            }});
}

}  // namespace velmora::api
