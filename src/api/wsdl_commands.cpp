// The WSDL commands: wsdl_import reads a description with everything it references and answers
// with the project records; sample_message writes one operation's sample envelope, from the
// documents the project stores when it has them (offline), else from the description's address.
#include "api/commands.h"
#include "api/host_auth.h"
#include "core/definitions/import.h"
#include "core/definitions/sample.h"
#include "core/imports/host_loader.h"
#include "core/model/json.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

namespace velmora::api {
namespace {

Json importResult(definitions::ImportedWsdl imported) {
  // The records' own JSON form, as the project holds them.
  model::Project holder;
  holder.interfaces = std::move(imported.interfaces);
  holder.definitions.emplace(imported.definitionUrl, std::move(imported.definitions));
  Json project = model::toJson(holder);
  Json result;
  result["interfaces"] = std::move(project["interfaces"]);
  result["definitions"] = std::move(project["definitions"]);
  return result;
}

// The interface a sample is for: by binding when one is given (a description often has a SOAP 1.1
// and a SOAP 1.2 binding with the same operations but different envelopes), else every interface.
bool isForBinding(const definitions::ParsedInterface& interface, const definitions::ParsedWsdl& wsdl,
                  const std::string& binding) {
  if (binding.empty()) return true;
  for (const auto& candidate : wsdl.interfaces)
    if (candidate.bindingName == binding) return interface.bindingName == binding;
  return interface.name == binding;
}

std::vector<model::DefinitionFile> decodeStoredFiles(const Arguments& args) {
  std::vector<model::DefinitionFile> files;
  if (!args.has("definitions") || args.member("definitions", true).is_null()) return files;
  const Json& list = args.member("definitions", true);
  if (!list.is_array()) args.fail("definitions", "expected a list of {url, content}");
  for (const Json& file : list) {
    if (!file.is_object() || !file.contains("url") || !file["url"].is_string() || !file.contains("content") ||
        !file["content"].is_string())
      args.fail("definitions", "expected a list of {url, content}");
    files.push_back({file["url"].get<std::string>(), file["content"].get<std::string>()});
  }
  return files;
}

Reply sampleFrom(const definitions::ParsedWsdl& wsdl, const std::string& binding, const std::string& operation,
                 const std::string& kind, text::Language language) {
  using namespace definitions;
  for (const auto& interface : wsdl.interfaces) {
    if (!isForBinding(interface, wsdl, binding)) continue;
    for (const auto& candidate : interface.operations)
      if (candidate.name == operation) {
        std::string text = kind == "request" ? sampleRequest(wsdl, interface, candidate, language)
                                             : sampleResponse(wsdl, interface, candidate, language);
        return Reply::value(Json(std::move(text)));
      }
  }
  return Reply::failure(text::message(language, "wsdl.noOperation", {{"name", operation}}));
}

// From the documents the project stores (read once per project and set of documents), else
// from the address.
Reply sampleMessage(const Arguments& args, Services& services, const std::string& url, const std::string& binding,
                    const std::string& operation, const std::string& kind, text::Language language) {
  using namespace definitions;
  auto stored = decodeStoredFiles(args);
  if (!stored.empty()) {
    const std::string projectId = args.optionalText("projectId");
    auto parsed = services.descriptions->get(projectId, url, stored, language);
    if (auto* error = std::get_if<DefinitionError>(&parsed)) return Reply::failure(describe(*error, language));
    return sampleFrom(*std::get<std::shared_ptr<const ParsedWsdl>>(parsed), binding, operation, kind, language);
  }
  auto loaded = loadDescription(url, imports::hostLoader(*services.http, std::nullopt, language));
  if (auto* error = std::get_if<DefinitionError>(&loaded)) return Reply::failure(describe(*error, language));
  auto parsed = parseWsdl(std::get<std::vector<LoadedDocument>>(loaded), language);
  if (auto* error = std::get_if<DefinitionError>(&parsed)) return Reply::failure(describe(*error, language));
  return sampleFrom(std::get<ParsedWsdl>(parsed), binding, operation, kind, language);
}

// The optional `definitions` argument: the stored documents of the description, as the project keeps them.

}  // namespace

void registerWsdlCommands(CommandTable& table, Services& services) {
  table.add("wsdl_import", {Runs::async, {{"url", Arg::text}, {"auth?", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              std::string url = args.text("url");
              auto auth = optionalHostAuth(args, "auth");
              text::Language language = services.language.load();
              auto imported =
                  definitions::importWsdl(url, imports::hostLoader(*services.http, std::move(auth), language), language);
              if (auto* error = std::get_if<definitions::DefinitionError>(&imported))
                respond(Reply::failure(definitions::describe(*error, language)));
              else
                respond(Reply::value(importResult(std::move(std::get<definitions::ImportedWsdl>(imported)))));
            }});
  table.add("sample_message", {Runs::async, {{"url", Arg::text}, {"operation", Arg::text}, {"kind", Arg::text}, {"bindingName?", Arg::text}, {"definitions?", Arg::array}, {"projectId?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              std::string url = args.text("url");
              std::string binding =
                  args.has("bindingName") && !args.member("bindingName", true).is_null() ? args.text("bindingName") : "";
              std::string operation = args.text("operation");
              std::string kind = args.text("kind");
              if (kind != "request" && kind != "response") args.fail("kind", "expected \"request\" or \"response\"");
              respond(sampleMessage(args, services, url, binding, operation, kind, services.language.load()));
            }});
}

}  // namespace velmora::api
