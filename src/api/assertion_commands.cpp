// Assertion commands: assertion_eval tries one assertion on an exchange (the assertions panel's
// "try on the last response"); schema_validate checks a SOAP response against a description.
#include "api/commands.h"
#include "core/definitions/import.h"
#include "core/execution/expansion_json.h"
#include "core/execution/expression_worker.h"
#include "core/imports/host_loader.h"
#include "core/model/json.h"
#include "core/paths/jsonpath.h"
#include "core/requests/exchange_json.h"
#include "core/testing/assertions.h"
#include "core/testing/contract.h"
#include "core/definitions/schema_validation.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace velmora::api {
namespace {

using definitions::DefinitionError;
using definitions::ParsedWsdl;

// The schema errors for a SOAP step: the project's stored description of the interface, the
// operation by id. Nothing when any of it is missing or the stored documents cannot be read.
std::optional<std::vector<std::string>> storedSchemaErrors(const Arguments& args, const requests::Exchange& exchange,
                                                           Services& services, text::Language language) {
  if (!exchange.response || !args.has("project") || !args.has("interfaceId") || !args.has("operationId"))
    return std::nullopt;
  const model::Project project =
      args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
  const std::string interfaceId = args.text("interfaceId");
  const std::string operationId = args.text("operationId");
  for (const auto& interface : project.interfaces) {
    if (interface.id != interfaceId) continue;
    for (const auto& operation : interface.operations) {
      if (operation.id != operationId) continue;
      auto stored = definitions::readStored(*services.descriptions, project.id, project.definitions, interface, language);
      if (!stored || std::holds_alternative<DefinitionError>(*stored)) return std::nullopt;
      const auto& found = std::get<definitions::StoredInterface>(*stored);
      for (const auto& parsed : found.parsed().operations)
        if (parsed.name == operation.name)
          return definitions::validateSoapResponse(exchange.response->body, found.wsdl, parsed, found.parsed().soapVersion,
                                               language);
    }
  }
  return std::nullopt;
}

// The contract errors for a REST step: the step by id in the project, its service's stored
// OpenAPI description. Nothing when any of it is missing.
std::optional<std::vector<std::string>> storedContractErrors(const Arguments& args, const requests::Exchange& exchange,
                                                             text::Language language) {
  if (!exchange.response || !args.has("project") || !args.has("stepId")) return std::nullopt;
  const model::Project project =
      args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
  const std::string stepId = args.text("stepId");
  for (const auto& suite : project.testSuites)
    for (const auto& testCase : suite.testCases)
      for (const auto& step : testCase.steps)
        if (auto* rest = std::get_if<model::RestRequestStep>(&step.body); rest && step.id == stepId)
          return testing::stepContractErrors(project, *rest, exchange, language);
  return std::nullopt;
}

Json resultJson(const testing::AssertionResult& result) {
  Json json;
  json["name"] = result.name;
  json["type"] = result.type;
  json["status"] = std::string(testing::toText(result.status));
  json["message"] = result.message;
  return json;
}

// The stored documents of a description: a list of {url, content}, the description first.
std::vector<model::DefinitionFile> decodeDefinitions(const Arguments& args) {
  std::vector<model::DefinitionFile> files;
  for (const Json& item : args.array("definitions")) {
    // The order of the tests matters: operator[] on a const object requires the key to exist, so
    // contains has to come first.
    if (!item.is_object() || !item.contains("url") || !item["url"].is_string() || !item.contains("content") ||
        !item["content"].is_string())
      args.fail("definitions", "expected a list of {url, content}");
    files.push_back({item["url"].get<std::string>(), item["content"].get<std::string>()});
  }
  // schema_validate takes the first document's url as the address, and front() on an empty vector
  // is undefined.
  if (files.empty()) args.fail("definitions", "expected at least one document");
  return files;
}

Reply schemaValidate(const std::string& address, const definitions::Loader& loader, const std::string& operation,
                     const std::string& binding, const std::string& response, text::Language language) {
  auto loaded = definitions::loadDescription(address, loader);
  if (auto* error = std::get_if<DefinitionError>(&loaded)) return Reply::failure(describe(*error, language));
  auto parsed = definitions::parseWsdl(std::get<std::vector<definitions::LoadedDocument>>(loaded), language);
  if (auto* error = std::get_if<DefinitionError>(&parsed)) return Reply::failure(describe(*error, language));
  const auto& wsdl = std::get<ParsedWsdl>(parsed);
  if (auto found = definitions::findOperation(wsdl, binding, operation)) {
    Json errors = Json::array();
    for (auto& error : definitions::validateSoapResponse(response, wsdl, *found->operation, found->interface->soapVersion, language))
      errors.push_back(std::move(error));
    return Reply::value(std::move(errors));
  }
  return Reply::failure(text::message(language, "wsdl.noOperation", {{"name", operation}}));
}

}  // namespace

void registerAssertionCommands(CommandTable& table, Services& services) {
  // Shared by every call: the parsed-path cache, and the session's expression worker.
  auto jsonPaths = std::make_shared<paths::JsonPaths>();
  auto expressions = services.expressions;

  table.add("assertion_eval", {Runs::async, {{"exchange", Arg::object}, {"assertion", Arg::object}, {"snapshot?", Arg::object}, {"project?", Arg::object}, {"interfaceId?", Arg::text}, {"operationId?", Arg::text}, {"stepId?", Arg::text}}, [&services, jsonPaths, expressions](const Arguments& args, Respond respond) {
              requests::Exchange exchange;
              try {
                exchange = requests::exchangeFromJson(args.object("exchange"));
              } catch (const std::invalid_argument& error) {
                args.fail("exchange", error.what());
              }
              const text::Language language = services.language.load();
              model::Assertion assertion =
                  args.record("assertion", [language](const Json& json) { return model::assertionFromJson(json, language); });
              if (args.has("snapshot")) {
                execution::ExpansionSnapshot snapshot;
                try {
                  snapshot = execution::snapshotFromJson(args.object("snapshot"));
                } catch (const std::invalid_argument& error) {
                  args.fail("snapshot", error.what());
                }
                testing::ExpandTexts expand = [&](const std::vector<std::string>& texts) {
                  std::vector<std::string> out;
                  for (auto& result : expressions->expandAll(texts, snapshot, language)) out.push_back(std::move(result.text));
                  return out;
                };
                assertion = testing::expandAssertionFields({assertion}, expand).front();
              }
              std::optional<std::vector<std::string>> schemaErrors;
              if (assertion.type == model::AssertionType::schemaCompliance && !assertion.disabled)
                schemaErrors = storedSchemaErrors(args, exchange, services, language);
              if (assertion.type == model::AssertionType::contract && !assertion.disabled)
                schemaErrors = storedContractErrors(args, exchange, language);
              respond(Reply::value(
                  resultJson(testing::evaluateAssertion(assertion, exchange, schemaErrors, *jsonPaths, language))));
            }});

  table.add("schema_validate", {Runs::async, {{"operation", Arg::text}, {"text", Arg::text}, {"bindingName?", Arg::text}, {"definitions?", Arg::array}, {"url?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              const std::string operation = args.text("operation");
              const std::string binding = args.has("bindingName") ? args.text("bindingName") : "";
              const std::string response = args.text("text");
              const text::Language language = services.language.load();
              if (args.has("definitions")) {
                auto files = decodeDefinitions(args);
                std::string address = files.front().url;
                respond(schemaValidate(address, definitions::storedLoader(std::move(files), language), operation, binding,
                                       response, language));
              } else {
                respond(schemaValidate(args.text("url"), imports::hostLoader(*services.http, std::nullopt, language),
                                       operation, binding, response, language));
              }
            }});
}

}  // namespace velmora::api
