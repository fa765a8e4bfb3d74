// `velmora-cli validate DESCRIPTION OPERATION [RESPONSE]`: checks a SOAP response (a file, or
// standard input) against an operation of a WSDL, as the schema compliance assertion does. The
// errors go to standard output, one a line; exit 1 when there are any.
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/imports/host_loader.h"
#include "core/testing/schema_validation.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <iterator>
#include <memory>

namespace velmora::cli {
namespace {

// `response` stays "-", meaning standard input, when the argument is omitted.
struct ValidateOptions {
  std::string description;
  std::string operation;
  std::string response = "-";
  std::string binding;
  bool json = false;
};

std::optional<std::string> readResponse(const std::string& path) {
  // The stream iterator reads to the end of input and keeps white space, which `>>` would skip.
  if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
  return readFile(path);
}

int runValidate(const ValidateOptions& options, text::Language language) {
  // Read first, so an unreadable file ends the command before the description is loaded. When
  // input is typed or piped, loading starts only once it is closed.
  auto response = readResponse(options.response);
  if (!response) return usage;
  net::HttpClient client;
  // Loading gives the list of documents or an error; a bare path works too, since normaliseAddress
  // turns it into a file URL.
  auto loaded = definitions::loadDescription(definitions::normaliseAddress(options.description),
                                             imports::hostLoader(client, std::nullopt, language));
  if (auto* error = std::get_if<definitions::DefinitionError>(&loaded)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  auto parsed = definitions::parseWsdl(std::get<std::vector<definitions::LoadedDocument>>(loaded), language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&parsed)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  // A reference into `parsed`, which must therefore stay alive and unchanged through the
  // validation.
  const auto& wsdl = std::get<definitions::ParsedWsdl>(parsed);
  auto found = testing::findOperation(wsdl, options.binding, options.operation);
  // Like the failures above, this returns 2, so that exit code 1 is left for a response that was
  // checked and has errors.
  if (!found) {
    std::cerr << text::message(language, "wsdl.noOperation", {{"name", options.operation}}) << '\n';
    return usage;
  }
  auto errors = testing::validateSoapResponse(*response, wsdl, *found->operation, found->interface->soapVersion, language);
  if (options.json) {
    // With --json a valid response still prints an object with an empty list, so a script can
    // parse the output either way.
    std::cout << nlohmann::ordered_json{{"errors", errors}}.dump(2) << '\n';
  } else if (errors.empty()) {
    std::cout << text::message(language, "assert.schemaOk") << '\n';
  } else {
    for (const auto& error : errors) std::cout << error << '\n';
  }
  return errors.empty() ? success : failed;
}

}  // namespace

Subcommand addValidate(CLI::App& cli, const GlobalOptions& global) {
  // Kept alive by the returned function, as CLI11 fills the fields after this call.
  auto options = std::make_shared<ValidateOptions>();
  CLI::App* app = cli.add_subcommand("validate", "Check a SOAP response against an operation of a WSDL");
  app->add_option("description", options->description, "WSDL address or file")->required();
  app->add_option("operation", options->operation, "Operation name")->required();
  app->add_option("response", options->response, "Response file (default: standard input)");
  app->add_option("--binding", options->binding, "Binding (qualified name) or interface name");
  app->add_flag("--json", options->json, "Print {\"errors\": [...]}");
  return {app, [options, &global] { return runValidate(*options, global.language()); }};
}

}  // namespace velmora::cli
