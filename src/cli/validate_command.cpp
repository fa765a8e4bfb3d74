// `velmora-cli validate DESCRIPTION OPERATION [RESPONSE]`: checks a SOAP response (a file, or
// standard input) against an operation of a WSDL, as the schema compliance assertion does, or a
// REST response against an operation ("GET /pets/{id}") of an OpenAPI or Swagger description,
// as the contract assertion does. The errors go to standard output, one a line; exit 1 when
// there are any.
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/imports/host_loader.h"
#include "core/imports/openapi.h"
#include "core/testing/contract.h"
#include "core/definitions/schema_validation.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <iterator>
#include <memory>

namespace velmora::cli {
namespace {

struct ValidateOptions {
  std::string description;
  std::string operation;
  std::string response = "-";
  std::string binding;
  int status = 200;
  std::string contentType = "application/json";
  bool json = false;
};

int printErrors(const std::vector<std::string>& errors, bool json, const std::string& okText) {
  if (json) {
    std::cout << nlohmann::ordered_json{{"errors", errors}}.dump(2) << '\n';
  } else if (errors.empty()) {
    std::cout << okText << '\n';
  } else {
    for (const auto& error : errors) std::cout << error << '\n';
  }
  return errors.empty() ? success : failed;
}

// The contract check: OPERATION is "METHOD PATH" as the description writes the path.
int validateContract(const std::string& description, const ValidateOptions& options, const std::string& response,
                     text::Language language) {
  const auto blank = options.operation.find(' ');
  if (blank == std::string::npos || blank == 0 || blank + 1 >= options.operation.size()) {
    std::cerr << text::message(language, "cli.validate.restOperation", {{"operation", options.operation}}) << '\n';
    return usage;
  }
  const std::string method = options.operation.substr(0, blank);
  const std::string path = options.operation.substr(blank + 1);
  const auto errors =
      testing::contractErrors(description, path, method, {options.status, options.contentType, response}, language);
  return printErrors(errors, options.json, text::message(language, "contract.ok"));
}

std::optional<std::string> readResponse(const std::string& path, text::Language language) {
  if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
  return readFile(path, language);
}

int runValidate(const ValidateOptions& options, text::Language language) {
  auto response = readResponse(options.response, language);
  if (!response) return usage;
  net::HttpClient client;
  const std::string address = definitions::normaliseAddress(options.description);
  const definitions::Loader loader = imports::hostLoader(client, std::nullopt, language);
  const definitions::LoadResult first = loader(address);
  if (auto* text = std::get_if<std::string>(&first); text && imports::isOpenApi(*text))
    return validateContract(*text, options, *response, language);
  // The description is read once: the WSDL load starts from what was read above.
  const definitions::Loader readAgainOnlyImports = [&](const std::string& url) {
    return url == address ? first : loader(url);
  };
  auto loaded = definitions::loadDescription(address, readAgainOnlyImports);
  if (auto* error = std::get_if<definitions::DefinitionError>(&loaded)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  auto parsed = definitions::parseWsdl(std::get<std::vector<definitions::LoadedDocument>>(loaded), language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&parsed)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  const auto& wsdl = std::get<definitions::ParsedWsdl>(parsed);
  auto found = definitions::findOperation(wsdl, options.binding, options.operation);
  if (!found) {
    std::cerr << text::message(language, "wsdl.noOperation", {{"name", options.operation}}) << '\n';
    return usage;
  }
  auto errors = definitions::validateSoapResponse(*response, wsdl, *found->operation, found->interface->soapVersion, language);
  return printErrors(errors, options.json, text::message(language, "assert.schemaOk"));
}

}  // namespace

Subcommand addValidate(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<ValidateOptions>();
  CLI::App* app = cli.add_subcommand("validate", "Check a SOAP response against a WSDL, or a REST response against an OpenAPI description");
  app->add_option("description", options->description, "WSDL or OpenAPI/Swagger address or file")->required();
  app->add_option("operation", options->operation, "Operation name (WSDL), or METHOD PATH such as \"GET /pets/{id}\" (OpenAPI)")->required();
  app->add_option("response", options->response, "Response file (default: standard input)");
  app->add_option("--binding", options->binding, "Binding (qualified name) or interface name");
  app->add_option("--status", options->status, "OpenAPI: the response's status (default 200)");
  app->add_option("--content-type", options->contentType, "OpenAPI: the response's Content-Type (default application/json)");
  app->add_flag("--json", options->json, "Print {\"errors\": [...]}");
  return {app, [options, &global] { return runValidate(*options, global.language()); }};
}

}  // namespace velmora::cli
