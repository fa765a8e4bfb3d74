// The import commands: import_location reads one address as OpenAPI/Swagger or WSDL and answers
// with the records to add; soapui_import converts a SoapUI project into a new project.
#include "api/commands.h"
#include "api/host_auth.h"
#include "core/imports/exchange.h"
#include "core/imports/host_loader.h"
#include "core/imports/openapi.h"
#include "core/imports/soapui.h"
#include "core/model/json.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

namespace velmora::api {
namespace {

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
    auto& rest = std::get<imports::ImportedRest>(imported);
    if (!rest.definitions.empty()) holder.definitions.emplace(rest.service.definitionUrl, std::move(rest.definitions));
    holder.restServices.push_back(std::move(rest.service));
    Json project = model::toJson(holder);
    result["kind"] = "openapi";
    result["service"] = std::move(project["restServices"][0]);
    result["definitions"] = std::move(project["definitions"]);
    result["report"] = std::move(rest.report);
  }
  return result;
}

// A Postman collection or environment or a HAR recording: the records to add and the report.
Reply exchangeResult(const std::string& text, const imports::ExchangeOptions& options, text::Language language) {
  auto converted = imports::convertExchange(text, options, language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&converted))
    return Reply::failure(definitions::describe(*error, language));
  auto& result = std::get<imports::ExchangeImport>(converted);
  Json project = model::toJson(result.part);
  Json part;
  for (const char* key : {"properties", "environments", "restServices", "testSuites", "mockServices"})
    if (project.contains(key)) part[key] = std::move(project[key]);
  Json out;
  out["kind"] = "exchange";
  out["name"] = result.name;
  out["part"] = std::move(part);
  out["imported"] = result.imported;
  out["skipped"] = result.skipped;
  return Reply::value(std::move(out));
}

// Shared by both forms of `soapui_import`, so pasted text and a file's content give the same
// reply. A failed conversion is described in the language it ran with.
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
  table.add("import_location", {Runs::async, {{"url", Arg::text}, {"auth?", Arg::object}, {"asTests?", Arg::boolean}, {"asMock?", Arg::boolean}}, [&services](const Arguments& args, Respond respond) {
              std::string url = args.text("url");
              std::optional<net::HostAuth> auth = optionalHostAuth(args, "auth");
              text::Language language = services.language.load();
              definitions::Loader plain = imports::hostLoader(*services.http, std::move(auth), language);
              // The location's own document is read once: a collection or recording is converted
              // here, anything else goes on to the description import with the text already read.
              const std::string address = definitions::normaliseAddress(imports::cleanLocation(url));
              definitions::LoadResult first = plain(address);
              if (auto* given = std::get_if<std::string>(&first);
                  given && (imports::detectExchangeFormat(*given) != imports::ExchangeFormat::none || imports::namesExchangeFile(address))) {
                respond(exchangeResult(*given, {args.has("asTests") && args.boolean("asTests"), args.has("asMock") && args.boolean("asMock")}, language));
                return;
              }
              definitions::Loader loader = [&](const std::string& at) { return at == address ? first : plain(at); };
              auto imported = imports::importLocation(url, loader, language);
              if (auto* error = std::get_if<definitions::DefinitionError>(&imported))
                respond(Reply::failure(definitions::describe(*error, language)));
              else
                respond(Reply::value(locationResult(std::move(std::get<imports::LocationImport>(imported)))));
            }});
  table.add("soapui_import", {Runs::async, {{"text?", Arg::text}, {"path?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              text::Language language = services.language.load();
              if (args.has("text")) {
                respond(soapUiResult(args.text("text"), language));
                return;
              }
              std::string path = args.text("path");
              auto read = sys::readTextFile(path);
              if (auto* error = std::get_if<sys::FileError>(&read)) respond(fileFailure(*error, language));
              else respond(soapUiResult(std::get<std::string>(read), language));
            }});
}

}  // namespace velmora::api
