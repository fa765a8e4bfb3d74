// `velmora-cli import LOCATION -o PROJECT` (WSDL, OpenAPI or Swagger into a new or existing
// project file; secrets also from the environment or standard input) and `velmora-cli import-soapui FILE -o PROJECT` (prints the report). Both write
// the project file in one step and never replace a file they could not read as a project.
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/imports/host_loader.h"
#include "core/imports/openapi.h"
#include "core/imports/soapui.h"
#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "core/persistence/project_file.h"
#include "core/requests/auth.h"
#include "net/http_client.h"
#include "sys/text_files.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace velmora::cli {
namespace {

struct Target {
  model::Project project;
  bool existed = false;
};

// The project in `path`, a new one when there is no file, or the message why the file is refused.
std::variant<Target, std::string> openTarget(const std::string& path, text::Language language) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return Target{model::newProject(language, {}), false};
  auto text = sys::readTextFile(path, language);
  if (auto* error = std::get_if<sys::FileError>(&text)) return error->message + " (left unchanged)";
  auto read = persistence::parseProject(std::get<std::string>(text), language);
  if (!read.ok()) return path + ": " + read.error + " (not a project file; left unchanged)";
  return Target{std::move(*read.project), true};
}

int save(const std::string& path, const model::Project& project) {
  auto written = sys::writeTextFile(path, persistence::formatProject(project));
  if (auto* error = std::get_if<sys::FileError>(&written)) {
    std::cerr << error->message << '\n';
    return failed;
  }
  return success;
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
};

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
std::optional<std::string> readSecrets(ImportOptions& options) {
  if (options.password == "-" && options.token == "-") return "--password - and --token - cannot both read standard input";
  struct Secret {
    std::string& value;
    const std::string& variable;
  };
  for (Secret secret : {Secret{options.password, options.passwordEnv}, Secret{options.token, options.tokenEnv}}) {
    if (!secret.variable.empty()) {
      const char* value = std::getenv(secret.variable.c_str());
      if (!value) return "environment variable " + secret.variable + " is not set";
      secret.value = value;
    } else if (secret.value == "-") {
      secret.value.clear();
      std::getline(std::cin, secret.value);
      if (secret.value.ends_with('\r')) secret.value.pop_back();
    }
  }
  return std::nullopt;
}

int runImport(ImportOptions options, text::Language language) {
  if (auto error = readSecrets(options)) {
    std::cerr << *error << '\n';
    return usage;
  }
  auto target = openTarget(options.output, language);
  if (auto* refused = std::get_if<std::string>(&target)) {
    std::cerr << *refused << '\n';
    return usage;
  }
  Target& project = std::get<Target>(target);
  auto auth = authOf(options);
  std::optional<net::HostAuth> hostAuth;
  if (auth) hostAuth = requests::hostAuth(*auth);
  net::HttpClient client;
  auto imported = imports::importLocation(options.location, imports::hostLoader(client, hostAuth, language), language);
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
    const auto& service = std::get<model::RestService>(result);
    std::size_t methods = 0;
    for (const auto& resource : service.resources) methods += resource.methods.size();
    summary["kind"] = "openapi";
    summary["service"] = {{"name", service.name}, {"resources", service.resources.size()}, {"methods", methods}};
  }
  imports::addToProject(project.project, std::move(result), options.keepAuthOut ? std::nullopt : auth);
  if (int code = save(options.output, project.project); code != success) return code;
  summary["project"] = options.output;
  if (options.json) {
    std::cout << summary.dump(2) << '\n';
  } else if (summary["kind"] == "wsdl") {
    for (const auto& interface : summary["interfaces"])
      std::cout << interface["name"].get<std::string>() << ": " << interface["operations"].get<std::size_t>()
                << " operations\n";
    std::cout << summary["documents"].get<std::size_t>() << " documents stored in " << options.output << '\n';
  } else {
    std::cout << summary["service"]["name"].get<std::string>() << ": " << summary["service"]["resources"].get<std::size_t>()
              << " resources, " << summary["service"]["methods"].get<std::size_t>() << " methods, added to "
              << options.output << '\n';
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
    std::cerr << options.output << ": a project file exists already (left unchanged; --replace overwrites it)\n";
    return usage;
  }
  const std::optional<std::string> text = readFile(options.input);
  if (!text) return usage;
  auto converted = imports::convertSoapUi(*text, language);
  if (auto* error = std::get_if<definitions::DefinitionError>(&converted)) {
    std::cerr << definitions::describe(*error, language) << '\n';
    return usage;
  }
  auto& result = std::get<imports::SoapUiImport>(converted);
  if (int code = save(options.output, result.project); code != success) return code;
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
  auto* app = cli.add_subcommand("import", "Import a WSDL, OpenAPI or Swagger description into a project file");
  app->add_option("location", options->location, "URL or file of the description")->required();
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
