// `velmora-cli import LOCATION -o PROJECT` (WSDL, OpenAPI or Swagger, or a file or standard input
// holding a Postman collection or environment, a HAR recording or a pasted cURL command, into a new or existing project file; secrets also from the
// environment or standard input) and `velmora-cli import-soapui FILE -o PROJECT` (prints the report). Both write
// the project file in one step and never replace a file they could not read as a project.
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/imports/exchange.h"
#include "core/imports/host_loader.h"
#include "core/imports/openapi.h"
#include "core/imports/rest_placement.h"
#include "core/imports/soapui.h"
#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "core/persistence/project_file.h"
#include "core/requests/auth.h"
#include "core/requests/curl.h"
#include "net/http_client.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace velmora::cli {
namespace {

// The project that an import adds to, with whether it came from an existing file; import-soapui
// uses that flag to demand --replace.
struct Target {
  model::Project project;
  bool existed = false;
};

// The project in `path`, a new one when there is no file, or the message why the file is refused.
std::variant<Target, std::string> openTarget(const std::string& path, text::Language language) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return Target{model::newProject(language, {}), false};
  auto text = sys::readTextFile(path);
  if (auto* error = std::get_if<sys::FileError>(&text))
    return text::message(language, "cli.import.unreadable", {{"error", fileErrorText(*error, language)}});
  auto read = persistence::parseProject(std::get<std::string>(text), language);
  if (!read.ok()) return text::message(language, "cli.import.notProject", {{"path", path}, {"error", read.error}});
  return Target{std::move(*read.project), true};
}

// A file that cannot be written is an input or output error, as in every subcommand.
int save(const std::string& path, const model::Project& project, text::Language language) {
  return writeFile(path, persistence::formatProject(project), language) ? success : usage;
}

// ---------------------------------------------------------------- import

struct ImportOptions {
  std::string location;
  std::string output;
  std::string authType;
  std::string user;
  std::string password;
  std::string domain;
  std::string token;
  std::string passwordEnv;  // names of environment variables holding the secrets
  std::string tokenEnv;
  bool keepAuthOut = false;
  bool json = false;
  imports::ExchangeOptions exchange;
};

// Without --auth the result is empty and a given user, password, domain or token has no effect.
// The option check has already limited the type to four words, so the fallback to none matters
// just for a word the model does not know.
std::optional<model::AuthSettings> authOf(const ImportOptions& options) {
  if (options.authType.empty()) return std::nullopt;
  model::AuthSettings auth;
  auth.type = model::authTypeFromText(options.authType).value_or(model::AuthType::none);
  auth.username = options.user;
  auth.password = options.password;
  auth.domain = options.domain;
  auth.token = options.token;
  return auth;
}

// Secrets given on the command line show in the process list, so they can come from an
// environment variable (--password-env NAME) or from standard input (--password -), first line.
std::optional<std::string> readSecrets(ImportOptions& options, text::Language language) {
  if (options.password == "-" && options.token == "-") return text::message(language, "cli.import.secretsBothStdin");
  struct Secret {
    std::string& value;
    const std::string& variable;
  };
  for (Secret secret : {Secret{options.password, options.passwordEnv}, Secret{options.token, options.tokenEnv}}) {
    if (!secret.variable.empty()) {
      const char* value = std::getenv(secret.variable.c_str());
      if (!value) return text::message(language, "cli.import.noVariable", {{"name", secret.variable}});
      secret.value = value;
    } else if (secret.value == "-") {
      secret.value.clear();
      std::getline(std::cin, secret.value);
      if (secret.value.ends_with('\r')) secret.value.pop_back();
    }
  }
  return std::nullopt;
}

// A pasted cURL command becomes one REST request; what it holds beyond that is printed.
int importCurl(const std::string& text, const ImportOptions& options, Target& target, text::Language language) {
  auto parsed = requests::parseCurl(text);
  if (auto* error = std::get_if<requests::CurlError>(&parsed)) {
    std::cerr << text::message(language, error->key) << '\n';
    return usage;
  }
  const auto& command = std::get<requests::CurlCommand>(parsed);
  auto rest = requests::restFromCurl(command);
  if (!rest) {
    std::cerr << text::message(language, "rest.needFullUrl") << '\n';
    return usage;
  }
  // The request is placed as the page places one made from a pasted address, then takes over the command's parts.
  model::RestRequest& request = imports::placeRestRequest(
      target.project.restServices, rest->address, model::httpMethodFromText(rest->method).value_or(model::HttpMethod::GET));
  request.headers = std::move(rest->request.headers);
  request.mediaType = std::move(rest->request.mediaType);
  request.body = std::move(rest->request.body);
  request.auth = std::move(rest->request.auth);
  const std::string requestId = request.id;
  if (int code = save(options.output, target.project, language); code != success) return code;
  if (options.json) {
    nlohmann::ordered_json out{{"kind", "curl"},        {"method", command.method}, {"url", command.url},
                               {"requestId", requestId}, {"ignored", command.ignored}, {"project", options.output}};
    std::cout << out.dump(2) << '\n';
    return success;
  }
  std::cout << text::message(language, "curl.detected", {{"method", command.method}, {"url", command.url}}) << '\n';
  if (!command.ignored.empty()) {
    std::string options_;
    for (const auto& line : command.ignored) options_ += (options_.empty() ? "" : ", ") + line;
    std::cout << text::message(language, "curl.ignored", {{"options", options_}}) << '\n';
  }
  std::cout << text::message(language, "cli.import.saved", {{"path", options.output}}) << '\n';
  return success;
}

// A Postman collection or environment, or a HAR recording: added to the project, the report printed.
int importExchange(const std::string& text, const ImportOptions& options, Target& target, text::Language language) {
  auto converted = imports::convertExchange(text, options.exchange, language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&converted)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  auto& result = std::get<imports::ExchangeImport>(converted);
  nlohmann::ordered_json out{{"kind", "exchange"}, {"name", result.name}, {"imported", result.imported},
                             {"skipped", result.skipped}, {"project", options.output}};
  const std::vector<std::string> imported = result.imported, skipped = result.skipped;
  if (!target.existed && !result.name.empty()) target.project.name = result.name;
  imports::addExchange(target.project, std::move(result));
  if (int code = save(options.output, target.project, language); code != success) return code;
  if (options.json) {
    std::cout << out.dump(2) << '\n';
    return success;
  }
  for (const auto& line : imported) std::cout << "✓ " << line << '\n';
  for (const auto& line : skipped) std::cout << "– " << line << '\n';
  std::cout << text::message(language, "cli.import.saved", {{"path", options.output}}) << '\n';
  return success;
}

// A location without a scheme is a path on this machine, relative to the working folder.
std::string absoluteLocation(const std::string& location) {
  const std::string cleaned = imports::cleanLocation(location);
  if (cleaned.find("://") != std::string::npos) return location;
  std::error_code failed;
  const auto absolute = std::filesystem::absolute(cleaned, failed);
  return failed ? location : absolute.string();
}

std::optional<std::string> readStandardInput() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  return text;
}

int runImport(ImportOptions options, text::Language language) {
  const bool fromStandardInput = options.location == "-";
  if (fromStandardInput && (options.password == "-" || options.token == "-")) {
    std::cerr << text::message(language, "cli.import.stdinTwice") << '\n';
    return usage;
  }
  if (auto error = readSecrets(options, language)) {
    std::cerr << *error << '\n';
    return usage;
  }
  auto target = openTarget(options.output, language);
  if (auto* refused = std::get_if<std::string>(&target)) {
    std::cerr << *refused << '\n';
    return usage;
  }
  Target& project = std::get<Target>(target);
  const std::string location = fromStandardInput ? (std::filesystem::current_path() / "-").string() : absoluteLocation(options.location);
  const bool local = location.find("://") == std::string::npos;
  std::optional<std::string> given;
  if (fromStandardInput) {
    given = readStandardInput();
  } else if (local) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(location, missing)) {
      std::cerr << text::message(language, "cli.import.noFile", {{"path", options.location}}) << '\n';
      return usage;
    }
    given = readFile(location, language);
    if (!given) return usage;
  }
  if (given && (imports::detectExchangeFormat(*given) != imports::ExchangeFormat::none || imports::namesExchangeFile(location)))
    return importExchange(*given, options, project, language);
  if (given && requests::isCurlCommand(*given)) return importCurl(*given, options, project, language);

  auto auth = authOf(options);
  std::optional<net::HostAuth> hostAuth;
  if (auth) hostAuth = requests::hostAuth(*auth);
  net::HttpClient client;
  const std::string address = definitions::normaliseAddress(location);
  definitions::Loader plain = imports::hostLoader(client, hostAuth, language);
  // An address is read once here, so that a collection or recording behind it is told apart too.
  std::optional<definitions::LoadResult> first;
  if (given) first = *given;
  else first = plain(address);
  if (auto* text = std::get_if<std::string>(&*first);
      text && !given && (imports::detectExchangeFormat(*text) != imports::ExchangeFormat::none || imports::namesExchangeFile(address)))
    return importExchange(*text, options, project, language);
  // The first document is the one read already (standard input has no other copy), failure included.
  definitions::Loader loader = [&](const std::string& url) -> definitions::LoadResult {
    return url == address ? *first : plain(url);
  };
  auto imported = imports::importLocation(address, loader, language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&imported)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  auto& result = std::get<imports::LocationImport>(imported);
  nlohmann::ordered_json summary;
  if (auto* wsdl = std::get_if<definitions::ImportedWsdl>(&result)) {
    summary["kind"] = "wsdl";
    summary["interfaces"] = nlohmann::ordered_json::array();
    for (const auto& interface : wsdl->interfaces)
      summary["interfaces"].push_back({{"name", interface.name}, {"operations", interface.operations.size()}});
    summary["documents"] = wsdl->definitions.size();
  } else {
    const auto& rest = std::get<imports::ImportedRest>(result);
    const auto& service = rest.service;
    std::size_t methods = 0;
    for (const auto& resource : service.resources) methods += resource.methods.size();
    summary["kind"] = "openapi";
    summary["service"] = {{"name", service.name}, {"resources", service.resources.size()}, {"methods", methods}};
    summary["report"] = rest.report;
  }
  imports::addToProject(project.project, std::move(result), options.keepAuthOut ? std::nullopt : auth);
  if (int code = save(options.output, project.project, language); code != success) return code;
  summary["project"] = options.output;
  if (options.json) {
    std::cout << summary.dump(2) << '\n';
  } else if (summary["kind"] == "wsdl") {
    for (const auto& interface : summary["interfaces"])
      std::cout << text::message(language, "cli.import.operations",
                                 {{"name", interface["name"].get<std::string>()},
                                  {"n", std::to_string(interface["operations"].get<std::size_t>())}})
                << '\n';
    std::cout << text::message(language, "cli.import.documents",
                               {{"n", std::to_string(summary["documents"].get<std::size_t>())}, {"path", options.output}})
              << '\n';
  } else {
    const auto& service = summary["service"];
    std::cout << text::message(language, "cli.import.service",
                               {{"name", service["name"].get<std::string>()},
                                {"resources", std::to_string(service["resources"].get<std::size_t>())},
                                {"methods", std::to_string(service["methods"].get<std::size_t>())},
                                {"path", options.output}})
              << '\n';
    for (const auto& line : summary["report"]) std::cout << "– " << line.get<std::string>() << '\n';
  }
  return success;
}

// ---------------------------------------------------------------- import-soapui

struct SoapUiOptions {
  std::string input;
  std::string output;
  bool replace = false;
  bool json = false;
};

int runSoapUi(const SoapUiOptions& options, text::Language language) {
  auto target = openTarget(options.output, language);
  if (auto* refused = std::get_if<std::string>(&target)) {
    std::cerr << *refused << '\n';
    return usage;
  }
  // The SoapUI project becomes a project of its own: replacing another one takes --replace.
  if (std::get<Target>(target).existed && !options.replace) {
    std::cerr << text::message(language, "cli.import.exists", {{"path", options.output}}) << '\n';
    return usage;
  }
  const std::optional<std::string> text = readFile(options.input, language);
  if (!text) return usage;
  auto converted = imports::convertSoapUi(*text, language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&converted)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  auto& result = std::get<imports::SoapUiImport>(converted);
  if (int code = save(options.output, result.project, language); code != success) return code;
  if (options.json) {
    nlohmann::ordered_json out{{"project", result.project.name}, {"path", options.output},
                               {"imported", result.imported}, {"skipped", result.skipped}};
    std::cout << out.dump(2) << '\n';
    return success;
  }
  std::cout << text::message(language, "ws.imported", {{"name", result.project.name}}) << '\n';
  for (const auto& line : result.imported) std::cout << "✓ " << line << '\n';
  for (const auto& line : result.skipped) std::cout << "– " << line << '\n';
  return success;
}

}  // namespace

Subcommand addImport(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<ImportOptions>();
  auto* app = cli.add_subcommand("import", "Import a WSDL, OpenAPI or Swagger description, a Postman collection or environment, a HAR file or a cURL command into a project file");
  app->add_option("location", options->location,
                  "URL or file of the description, or a file holding a cURL command (\"-\": standard input)")
      ->required();
  app->add_option("-o,--output", options->output, "Project file (created when missing, else added to)")->required();
  app->add_option("--auth", options->authType, "Authentication for loading: basic, bearer, digest or ntlm")
      ->check(CLI::IsMember({"basic", "bearer", "digest", "ntlm"}));
  app->add_option("--user", options->user, "User name for --auth");
  // Secrets on the command line are visible in the process list: prefer the -env forms or "-".
  auto* password = app->add_option(
      "--password", options->password,
      "Password for --auth (stored in the project as given); \"-\" reads it from the first line of standard input");
  app->add_option("--password-env", options->passwordEnv, "Name of the environment variable holding the password")
      ->excludes(password);
  app->add_option("--domain", options->domain, "Domain for --auth ntlm");
  auto* token = app->add_option(
      "--token", options->token, "Token for --auth bearer; \"-\" reads it from the first line of standard input");
  app->add_option("--token-env", options->tokenEnv, "Name of the environment variable holding the token")->excludes(token);
  app->footer(
      "Secrets given as --password VALUE or --token VALUE show in the process list; use --password-env NAME /\n"
      "--token-env NAME, or --password - / --token - to read the value from standard input.");
  app->add_flag("--keep-auth-out", options->keepAuthOut, "Use the authentication only for loading, not for the imported requests");
  app->add_flag("--as-tests", options->exchange.asTests,
                "Postman collection: also a test suite with a test case per folder, steps in collection order");
  app->add_flag("--as-mock", options->exchange.asMock, "HAR: also a REST mock service answering the recorded calls");
  app->add_flag("--json", options->json, "Print what was imported as JSON");
  return {app, [options, &global] { return runImport(*options, global.language()); }};
}

Subcommand addImportSoapui(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<SoapUiOptions>();
  auto* app = cli.add_subcommand("import-soapui", "Convert a SoapUI project into a new project file and print the report");
  app->add_option("soapui-file", options->input, "SoapUI project (XML)")->required();
  app->add_option("-o,--output", options->output, "Project file to write")->required();
  app->add_flag("--replace", options->replace, "Overwrite an existing project file");
  app->add_flag("--json", options->json, "Print the report as JSON");
  return {app, [options, &global] { return runSoapUi(*options, global.language()); }};
}

}  // namespace velmora::cli
