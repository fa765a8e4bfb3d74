// `velmora-cli send PROJECT_FILE REQUEST`: sends one request of a project file as the request
// view does; the body goes to standard output, the status line and any warning to standard error.
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/execution/expression_worker.h"
#include "core/execution/snapshot.h"
#include "core/persistence/project_file.h"
#include "core/requests/oauth.h"
#include "core/requests/curl.h"
#include "core/requests/exchange_json.h"
#include "core/requests/project_requests.h"
#include "core/requests/response.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <future>
#include <iostream>
#include <memory>

namespace velmora::cli {
namespace {

struct SendOptions {
  std::string projectFile;
  std::string request;
  std::string environment;
  bool curl = false;
  bool json = false;
  bool saveToken = false;
};

// Decides the exit code of a sent request. A status from 200 to 399 passes, so 302 succeeds and
// 404 fails; a fault fails even with status 200, and so does a missing response.
bool succeeded(const requests::Exchange& exchange) {
  return !exchange.error && !exchange.fault && exchange.response && exchange.response->status >= 200 &&
         exchange.response->status < 400;
}

void printWarnings(const requests::Exchange& exchange, text::Language language) {
  if (!exchange.unresolved.empty()) {
    std::cerr << text::message(language, "response.unresolved");
    for (const auto& name : exchange.unresolved) std::cerr << " ${" << name << "}";
    std::cerr << '\n';
  }
  if (!exchange.expansionErrors.empty()) {
    std::cerr << text::message(language, "response.scriptErrors") << '\n';
    for (const auto& error : exchange.expansionErrors) std::cerr << "  " << error << '\n';
  }
}

void printOutcome(const requests::Exchange& exchange, text::Language language) {
  printWarnings(exchange, language);
  if (exchange.error) std::cerr << *exchange.error << '\n';
  // Without a response, the warnings and the error are all there is to show.
  if (!exchange.response) return;
  const net::HttpResponse& response = *exchange.response;
  std::cerr << "HTTP " << response.status << (response.statusText.empty() ? "" : " " + response.statusText) << " · "
            << response.timeMs << " ms · " << requests::formatSize(response.size, language) << '\n';
  if (exchange.fault)
    std::cerr << "SOAP-Fault" << (exchange.fault->code.empty() ? "" : ": " + exchange.fault->code) << '\n'
              << exchange.fault->message << '\n';
  std::cout << response.body;
  // Ends the output with a line break only where the body lacks one; an empty body prints nothing
  // at all.
  if (!response.body.empty() && response.body.back() != '\n') std::cout << '\n';
}

// The OAuth 2.0 record whose token the send used: the request's own when it is OAuth 2.0, else the project's.
model::AuthSettings* tokenOwner(model::Project& project, const std::string& requestId) {
  auto own = [](std::optional<model::AuthSettings>& auth) { return auth && auth->type == model::AuthType::oauth2 ? &*auth : nullptr; };
  for (auto& interface : project.interfaces)
    for (auto& operation : interface.operations)
      for (auto& request : operation.requests)
        if (request.id == requestId && own(request.auth)) return &*request.auth;
  for (auto& service : project.restServices)
    for (auto& resource : service.resources)
      for (auto& method : resource.methods)
        for (auto& request : method.requests)
          if (request.id == requestId && own(request.auth)) return &*request.auth;
  return own(project.auth);
}

// --save-token: the token the send used goes into the project file, as "Save token in project" does.
bool saveToken(const SendOptions& options, model::Project project, const std::string& requestId,
               const execution::ExpansionSnapshot& snapshot, const requests::SendDependencies& deps) {
  model::AuthSettings* owner = tokenOwner(project, requestId);
  if (!owner) return false;
  requests::Exchange unused;
  const model::AuthSettings expanded = requests::detail::expandAuth(deps, *owner, snapshot, unused);
  const auto token = requests::oauth::sharedTokens()->peek(requests::oauth::cacheKey(deps.tokenScope, expanded), expanded);
  if (!token) return false;
  owner->oauth2 = requests::oauth::withSavedToken(owner->oauth2, *token);
  if (!writeFile(options.projectFile, persistence::formatProject(project), deps.language)) return false;
  std::cerr << text::message(deps.language, "cli.tokenSaved", {{"file", options.projectFile}}) << '\n';
  return true;
}

int sendRequest(const SendOptions& options, text::Language language) {
  const sigset_t stopSignals = blockStopSignals();
  std::optional<model::Project> read = readProject(options.projectFile, language);
  if (!read) return usage;
  const model::Project& project = *read;
  auto target = requests::findRequest(project, options.request);
  if (!target) target = requests::findRequestByPath(project, options.request);
  if (!target) {
    std::cerr << text::message(language, "request.notFound", {{"id", options.request}}) << '\n';
    return usage;
  }
  const auto environment = chooseEnvironment(project, options.environment, language);
  if (!environment) return usage;

  auto [properties, env] = systemValues();
  const execution::ExpansionSnapshot snapshot =
      execution::expansionSnapshot(project, nullptr, nullptr, *environment, std::move(properties), std::move(env));
  net::HttpClient http;
  execution::ExpressionWorker expressions;
  requests::SendDependencies deps{&http, nullptr, language};
  deps.tokenScope = project.id;
  deps.expandAll = [&](const std::vector<std::string>& texts, const execution::ExpansionSnapshot& values) {
    return expressions.expandAll(texts, values, language);
  };
  const std::string requestId = std::visit([](const auto& t) { return t.request->id; }, *target);
  if (options.saveToken && !requests::tokenSettingsOf(project, *target)) {
    std::cerr << text::message(language, "cli.noOAuth") << '\n';
    return usage;
  }

  if (options.curl) {  // the request as it would go out; nothing is sent, no token fetched
    const bool oauth = requests::tokenSettingsOf(project, *target).has_value();
    requests::Prepared prepared = requests::prepareProjectRequest(
        project, *target, oauth ? requests::withMaskedToken(snapshot) : snapshot, deps);
    printWarnings(prepared.exchange, language);
    if (prepared.exchange.sent) std::cout << requests::exportCurl(*prepared.exchange.sent, language) << '\n';
    if (prepared.exchange.error) std::cerr << *prepared.exchange.error << '\n';
    return prepared.exchange.error ? failed : success;
  }

  auto done = std::make_shared<std::promise<requests::Exchange>>();
  auto future = done->get_future();
  requests::sendProjectRequest(project, *target, snapshot, deps, nullptr,
                               [done](requests::Exchange exchange) { done->set_value(std::move(exchange)); });
  while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (stopRequested(stopSignals)) return interrupted;
  const requests::Exchange exchange = future.get();
  if (options.saveToken && !saveToken(options, project, requestId, snapshot, deps)) return failed;
  if (options.json) {
    printWarnings(exchange, language);
    std::cout << requests::toJson(exchange).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else {
    printOutcome(exchange, language);
  }
  return succeeded(exchange) ? success : failed;
}

}  // namespace

Subcommand addSend(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<SendOptions>();
  auto* app = cli.add_subcommand("send", "Send one SOAP or REST request of a project file and print the response body");
  app->add_option("project", options->projectFile, "Project file (.yaml)")->required();
  app->add_option("request", options->request,
                  "The request's id or its path of names, e.g. Shop/GetOrder/Request 1 or Orders/orders/{id}/GET/Request 1")
      ->required();
  app->add_option("--env", options->environment, "Environment (name or id) laid over the project's properties");
  app->add_flag("--curl", options->curl, "Print the request as a cURL command instead of sending it");
  app->add_flag("--json", options->json, "Print the whole exchange as JSON instead of the body");
  app->add_flag("--save-token", options->saveToken,
                "Write the OAuth 2.0 token the request used into the project file (it is used from there while valid)")
      ->excludes("--curl");
  return {app, [options, &global] { return sendRequest(*options, global.language()); }};
}

}  // namespace velmora::cli
