// OAuth 2.0 tokens for the authentication editor: get (from the cache or the token endpoint),
// renew, look at and clear the token of one authentication record, expanded against the
// project and its active environment as a send would expand it. The token itself never goes
// to the page: only what the editor shows (type, scopes, expiry, the claims of a JWT).
#include "api/commands.h"
#include "api/system_values.h"
#include "core/execution/expression_worker.h"
#include "core/model/json.h"
#include "core/requests/auth.h"
#include "core/requests/oauth.h"
#include "core/requests/send.h"

#include <nlohmann/json.hpp>

namespace velmora::api {
namespace {

struct TokenTarget {
  model::AuthSettings expanded;
  std::string key;
};

TokenTarget targetOf(const Arguments& args, Services& services) {
  const text::Language language = services.language.load();
  const model::Project project =
      args.record("project", [language](const Json& json) { return model::projectFromJson(json, language); });
  const model::AuthSettings auth =
      args.record("auth", [language](const Json& json) { return model::authFromJson(json, language); });
  if (auth.type != model::AuthType::oauth2) args.fail("auth", "`type` must be oauth2");
  const auto snapshot = projectSnapshot(project, args.optionalText("environmentId"), services);
  auto expressions = services.expressions;
  requests::SendDependencies deps{nullptr, nullptr, language};
  deps.expandAll = [expressions, language](const std::vector<std::string>& texts,
                                           const execution::ExpansionSnapshot& values) {
    return expressions->expandAll(texts, values, language);
  };
  requests::Exchange unused;
  model::AuthSettings expanded = requests::detail::expandAuth(deps, auth, snapshot, unused);
  std::string key = requests::oauth::cacheKey(project.id, expanded);
  return {std::move(expanded), std::move(key)};
}

Json describe(const std::optional<requests::oauth::Token>& token) {
  if (!token) return nullptr;
  Json out{{"tokenType", token->tokenType}, {"scope", token->scope}, {"hasRefreshToken", !token->refreshToken.empty()}};
  out["expiresAt"] = token->expiresAt ? Json(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 token->expiresAt->time_since_epoch())
                                                 .count())
                                      : Json(nullptr);
  const auto claims = requests::oauth::jwtClaims(token->accessToken);
  out["claims"] = claims ? Json(*claims) : Json(nullptr);
  return out;
}

// The fields of the `oauth2` block that keep a token in the project; empty ones are left out.
Json savedJson(const requests::oauth::Token& token) {
  const model::OAuth2Settings saved = requests::oauth::withSavedToken({}, token);
  Json out{{"accessToken", saved.accessToken}};
  if (!saved.refreshToken.empty()) out["refreshToken"] = saved.refreshToken;
  if (!saved.expiresAt.empty()) out["expiresAt"] = saved.expiresAt;
  return out;
}

Json deviceEvent(const std::string& flowId, const requests::oauth::DevicePrompt& prompt) {
  Json event{{"flowId", flowId}, {"userCode", prompt.userCode}, {"verificationUri", prompt.verificationUri}};
  if (!prompt.verificationUriComplete.empty()) event["verificationUriComplete"] = prompt.verificationUriComplete;
  event["expiresAt"] = std::chrono::duration_cast<std::chrono::milliseconds>(prompt.expiresAt.time_since_epoch()).count();
  return event;
}

// The device grant's code for the editor that asked (`flowId`), as the event `oauth-device`.
requests::oauth::ShowDevice deviceShown(Services& services, const std::string& flowId) {
  if (flowId.empty()) return {};
  return [&services, flowId](const requests::oauth::DevicePrompt& prompt) {
    services.events.emit("oauth-device", deviceEvent(flowId, prompt), nullptr);
  };
}

// The device grants of sends, runs and load tests: the page shows them as notices (`notice`)
// until `oauth-device-end`. The cache holds them weakly, so they end with these services.
std::shared_ptr<const requests::oauth::DeviceNotices> deviceNotices(EventSink& events) {
  auto notices = std::make_shared<requests::oauth::DeviceNotices>();
  notices->shown = [&events](const std::string& flow, const requests::oauth::DevicePrompt& prompt) {
    Json event = deviceEvent(flow, prompt);
    event["notice"] = true;
    events.emit("oauth-device", event, nullptr);
  };
  notices->ended = [&events](const std::string& flow) { events.emit("oauth-device-end", Json{{"flowId", flow}}, nullptr); };
  return notices;
}

}  // namespace

void registerOAuthCommands(CommandTable& table, Services& services) {
  services.deviceNotices = deviceNotices(services.events);
  requests::oauth::sharedTokens()->noticeDevices(services.deviceNotices);
  table.add("oauth_token", {Runs::async, {{"project", Arg::object}, {"auth", Arg::object}, {"environmentId?", Arg::text}, {"renew?", Arg::boolean}, {"peek?", Arg::boolean}, {"save?", Arg::boolean}, {"flowId?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              const TokenTarget target = targetOf(args, services);
              auto tokens = requests::oauth::sharedTokens();
              if (args.has("peek") && args.boolean("peek"))
                return respond(Reply::value(Json{{"token", describe(tokens->peek(target.key, target.expanded))}}));
              const bool renew = args.has("renew") && args.boolean("renew");
              // Saving is the user's explicit wish: only then does the token itself go to the page.
              const bool save = args.has("save") && args.boolean("save");
              tokens->get(target.key, target.expanded, services.language.load(), renew,
                          requests::oauth::fetchOver(*services.http),
                          [save, respond = std::move(respond)](requests::oauth::TokenResult result) {
                            if (auto* reason = std::get_if<std::string>(&result)) return respond(Reply::failure(*reason));
                            const auto& token = std::get<requests::oauth::Token>(result);
                            Json out{{"token", describe(token)}};
                            if (save) out["saved"] = savedJson(token);
                            respond(Reply::value(std::move(out)));
                          },
                          deviceShown(services, args.optionalText("flowId")));
            }});
  table.add("oauth_discover", {Runs::async, {{"project", Arg::object}, {"auth", Arg::object}, {"environmentId?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              const TokenTarget target = targetOf(args, services);
              const std::string issuer = target.expanded.oauth2.issuer;
              net::HttpRequest request{"GET", requests::oauth::discoveryUrl(issuer), {{"Accept", "application/json"}},
                                       std::nullopt, 30000, {}};
              net::httpRequest(*services.http, std::move(request),
                               [&services, issuer, respond = std::move(respond)](net::HttpOutcome outcome) {
                                 auto found = requests::oauth::readDiscovery(outcome, issuer, services.language.load());
                                 if (auto* reason = std::get_if<std::string>(&found))
                                   return respond(Reply::failure(*reason));
                                 const auto& endpoints = std::get<requests::oauth::Discovered>(found);
                                 respond(Reply::value(Json{{"tokenEndpoint", endpoints.tokenEndpoint},
                                                           {"authorizationEndpoint", endpoints.authorizationEndpoint},
                                                           {"deviceAuthorizationEndpoint", endpoints.deviceEndpoint}}));
                               });
            }});
  table.add("oauth_token_cancel", {Runs::async, {{"project", Arg::object}, {"auth", Arg::object}, {"environmentId?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              requests::oauth::sharedTokens()->cancel(targetOf(args, services).key, services.language.load());
              respond(Reply::value(Json::object()));
            }});
  table.add("oauth_device_cancel", {Runs::async, {{"flowId", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              requests::oauth::sharedTokens()->cancelFlow(args.text("flowId"), services.language.load());
              respond(Reply::value(Json::object()));
            }});
  table.add("oauth_token_clear", {Runs::async, {{"project", Arg::object}, {"auth", Arg::object}, {"environmentId?", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              requests::oauth::sharedTokens()->clear(targetOf(args, services).key);
              respond(Reply::value(Json::object()));
            }});
}

}  // namespace velmora::api
