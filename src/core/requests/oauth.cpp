#include "core/requests/oauth.h"

#include "core/requests/rest.h"
#include "core/text/js.h"
#include "net/auth/pkce.h"
#include "net/base64.h"
#include "net/redirect_listener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <future>
#include <iostream>
#include <thread>

extern char** environ;

namespace velmora::requests::oauth {
namespace {

using Json = nlohmann::json;

std::string formPair(std::string_view name, std::string_view value) {
  return percentEncode(name) + "=" + percentEncode(value);
}

struct Form {
  std::string body;
  void add(std::string_view name, const std::string& value) {
    if (value.empty()) return;
    if (!body.empty()) body += '&';
    body += formPair(name, value);
  }
};

bool secretInBody(const model::OAuth2Settings& o) { return o.clientAuth == "body"; }

// The OAuth error codes of the token endpoint that have a text of their own.
constexpr std::string_view knownErrors[] = {"invalid_request", "invalid_client",         "invalid_grant",
                                            "unauthorized_client", "unsupported_grant_type", "invalid_scope"};

std::string refusal(const std::string& error, const std::string& description, text::Language language) {
  const bool known = std::find(std::begin(knownErrors), std::end(knownErrors), error) != std::end(knownErrors);
  const std::string meaning = text::message(language, known ? "oauth.code." + error : "oauth.code.other");
  if (description.empty())
    return text::message(language, "oauth.refused", {{"meaning", meaning}, {"error", error}});
  return text::message(language, "oauth.refused.description",
                       {{"meaning", meaning}, {"error", error}, {"description", description}});
}

std::string textMember(const Json& json, const char* name) {
  auto it = json.find(name);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double numberMember(const Json& json, const char* name, double fallback) {
  auto it = json.find(name);
  return it != json.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string mediaTypeOf(const net::HttpResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (name == "content-type") return std::string(text::jsTrim(value.substr(0, value.find(';'))));
  return "";
}

}  // namespace

namespace {

// Client authentication, the configured extras and the headers every token request has.
net::HttpRequest tokenPost(const model::AuthSettings& expanded, Form form) {
  const auto& o = expanded.oauth2;
  net::Headers headers{{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  net::HostAuth auth;
  if (secretInBody(o)) {
    form.add("client_id", o.clientId);
    form.add("client_secret", o.clientSecret);
  } else if (!o.clientId.empty()) {
    // RFC 6749 2.3.1: id and secret are form-encoded before they are joined for Basic.
    auth = {"basic", percentEncode(o.clientId), percentEncode(o.clientSecret), "", "", ""};
  }
  return {"POST", std::string(text::jsTrim(o.tokenUrl)), std::move(headers), form.body, 30000, auth};
}

void addExtras(Form& form, const model::OAuth2Settings& o) {
  form.add("audience", o.audience);
  form.add("resource", o.resource);
  for (const auto& param : o.extraParams)
    if (!text::jsTrim(param.name).empty()) {
      if (!form.body.empty()) form.body += '&';
      form.body += formPair(text::jsTrim(param.name), param.value);
    }
}

}  // namespace

net::HttpRequest codeTokenRequest(const model::AuthSettings& expanded, const std::string& code,
                                  const std::string& redirectUri, const std::string& verifier) {
  Form form;
  form.add("grant_type", "authorization_code");
  form.add("code", code);
  form.add("redirect_uri", redirectUri);
  form.add("code_verifier", verifier);
  // A public client names itself in the body when it has no secret to send.
  if (expanded.oauth2.clientSecret.empty()) form.add("client_id", expanded.oauth2.clientId);
  return tokenPost(expanded, std::move(form));
}

std::string authorizationRequestUrl(const model::AuthSettings& expanded, const std::string& redirectUri,
                                    const std::string& state, const std::string& challenge) {
  const auto& o = expanded.oauth2;
  Form form;
  form.add("response_type", "code");
  form.add("client_id", o.clientId);
  form.add("redirect_uri", redirectUri);
  form.add("scope", o.scope);
  form.add("state", state);
  form.add("code_challenge", challenge);
  form.add("code_challenge_method", "S256");
  addExtras(form, o);
  std::string url(text::jsTrim(o.authorizationUrl));
  return url + (url.find('?') == std::string::npos ? "?" : "&") + form.body;
}

OpenBrowser systemBrowser() {
  return [](const std::string& url) {
    // The address is one argument of its own: no shell sees it.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
      std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  };
}

net::HttpRequest tokenRequest(const model::AuthSettings& expanded, const std::string& refreshToken) {
  const auto& o = expanded.oauth2;
  Form form;
  if (!refreshToken.empty()) {
    form.add("grant_type", "refresh_token");
    form.add("refresh_token", refreshToken);
  } else if (o.grant == "password") {
    form.add("grant_type", "password");
    form.add("username", expanded.username);
    form.add("password", expanded.password);
  } else {
    form.add("grant_type", "client_credentials");
  }
  form.add("scope", o.scope);
  addExtras(form, o);
  return tokenPost(expanded, std::move(form));
}

TokenResult readTokenResponse(const net::HttpOutcome& outcome, const model::AuthSettings& expanded,
                              text::Language language, Clock::time_point now) {
  const std::string url(text::jsTrim(expanded.oauth2.tokenUrl));
  if (auto* failure = std::get_if<net::Failure>(&outcome))
    return withoutSecrets(text::message(language, "oauth.transport", {{"url", url}, {"text", failure->text}}), expanded);
  const auto& response = std::get<net::HttpResponse>(outcome);
  const std::string status = std::to_string(response.status);
  if (text::jsTrim(response.body).empty())
    return text::message(language, "oauth.emptyAnswer", {{"url", url}, {"status", status}});
  Json json = Json::parse(response.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    std::string type = mediaTypeOf(response);
    if (type.empty()) type = text::message(language, "oauth.noMediaType");
    return text::message(language, "oauth.notJson", {{"url", url}, {"status", status}, {"type", type}});
  }
  if (const std::string error = textMember(json, "error"); !error.empty())
    return withoutSecrets(refusal(error, textMember(json, "error_description"), language), expanded);
  if (response.status < 200 || response.status > 299)
    return text::message(language, "oauth.status", {{"url", url}, {"status", status}});
  Token token;
  token.accessToken = textMember(json, "access_token");
  if (token.accessToken.empty()) return text::message(language, "oauth.noAccessToken", {{"url", url}});
  token.tokenType = textMember(json, "token_type");
  token.refreshToken = textMember(json, "refresh_token");
  token.scope = textMember(json, "scope");
  if (token.scope.empty()) token.scope = expanded.oauth2.scope;
  // Some servers send the lifetime as a text.
  double lifetime = 0;
  if (auto it = json.find("expires_in"); it != json.end()) {
    if (it->is_number()) lifetime = it->get<double>();
    else if (it->is_string()) lifetime = text::jsNumberFromText(it->get<std::string>());
  }
  if (std::isfinite(lifetime) && lifetime > 0)
    token.expiresAt = now + std::chrono::milliseconds(static_cast<long long>(lifetime * 1000));
  return token;
}

std::string withoutSecrets(std::string text, const model::AuthSettings& expanded) {
  for (const std::string* secret : {&expanded.oauth2.clientSecret, &expanded.password}) {
    if (secret->size() < 3) continue;  // too short to tell apart from ordinary words
    for (auto at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 3))
      text.replace(at, secret->size(), "***");
  }
  return text;
}

std::string discoveryUrl(const std::string& issuer) {
  std::string base(text::jsTrim(issuer));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/.well-known/openid-configuration";
}

std::variant<Discovered, std::string> readDiscovery(const net::HttpOutcome& outcome, const std::string& issuer,
                                                    text::Language language) {
  const std::string url = discoveryUrl(issuer);
  if (auto* failure = std::get_if<net::Failure>(&outcome))
    return text::message(language, "oauth.discovery.failed", {{"url", url}, {"text", failure->text}});
  const auto& response = std::get<net::HttpResponse>(outcome);
  Json json = Json::parse(response.body, nullptr, false);
  if (response.status < 200 || response.status > 299 || json.is_discarded() || !json.is_object())
    return text::message(language, "oauth.discovery.notDocument", {{"url", url}, {"status", std::to_string(response.status)}});
  Discovered found{textMember(json, "token_endpoint"), textMember(json, "authorization_endpoint"),
                   textMember(json, "device_authorization_endpoint")};
  if (found.tokenEndpoint.empty()) return text::message(language, "oauth.discovery.noTokenEndpoint", {{"url", url}});
  return found;
}

std::variant<DeviceStart, std::string> readDeviceStart(const net::HttpOutcome& outcome, const model::AuthSettings& expanded,
                                                       text::Language language) {
  const std::string url(text::jsTrim(expanded.oauth2.deviceAuthorizationUrl));
  if (auto* failure = std::get_if<net::Failure>(&outcome))
    return withoutSecrets(text::message(language, "oauth.transport", {{"url", url}, {"text", failure->text}}), expanded);
  const auto& response = std::get<net::HttpResponse>(outcome);
  Json json = Json::parse(response.body, nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return text::message(language, "oauth.notJson", {{"url", url}, {"status", std::to_string(response.status)},
                                                      {"type", mediaTypeOf(response).empty() ? text::message(language, "oauth.noMediaType") : mediaTypeOf(response)}});
  if (const std::string error = textMember(json, "error"); !error.empty())
    return withoutSecrets(refusal(error, textMember(json, "error_description"), language), expanded);
  DeviceStart start;
  start.deviceCode = textMember(json, "device_code");
  start.userCode = textMember(json, "user_code");
  start.enterUri = textMember(json, "verification_uri");
  start.verificationUri = textMember(json, "verification_uri_complete");
  if (start.verificationUri.empty()) start.verificationUri = start.enterUri;
  if (start.enterUri.empty()) start.enterUri = start.verificationUri;
  if (start.deviceCode.empty() || start.userCode.empty() || start.verificationUri.empty())
    return text::message(language, "oauth.device.incomplete", {{"url", url}});
  start.interval = std::chrono::milliseconds(static_cast<long long>(std::clamp(numberMember(json, "interval", 5), 0.0, 60.0) * 1000));
  start.lifetime = std::chrono::milliseconds(static_cast<long long>(std::clamp(numberMember(json, "expires_in", 600), 1.0, 3600.0) * 1000));
  return start;
}

std::string utcText(Clock::time_point time) {
  const std::time_t seconds = Clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::optional<Clock::time_point> fromUtcText(const std::string& text) {
  std::tm parts{};
  char zone = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone, &used) != 7 ||
      zone != 'Z' || static_cast<std::size_t>(used) != text.size())
    return std::nullopt;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return Clock::from_time_t(timegm(&parts));
}

std::optional<Token> savedToken(const model::OAuth2Settings& settings) {
  if (settings.accessToken.empty()) return std::nullopt;
  Token token{settings.accessToken, "Bearer", settings.refreshToken, settings.scope, std::nullopt};
  if (!settings.expiresAt.empty()) token.expiresAt = fromUtcText(settings.expiresAt).value_or(Clock::time_point{});
  return token;
}

model::OAuth2Settings withSavedToken(model::OAuth2Settings settings, const Token& token) {
  settings.accessToken = token.accessToken;
  settings.refreshToken = token.refreshToken;
  settings.expiresAt = token.expiresAt ? utcText(*token.expiresAt) : "";
  return settings;
}

std::string cacheKey(const std::string& scope, const model::AuthSettings& expanded) {
  const auto& o = expanded.oauth2;
  Json key = Json::array({scope, o.grant, o.tokenUrl, o.clientId, o.clientSecret, o.scope, o.audience, o.resource,
                          o.clientAuth, o.issuer, o.authorizationUrl, o.deviceAuthorizationUrl, expanded.username,
                          expanded.password});
  for (const auto& param : o.extraParams) key.push_back(Json::array({param.name, param.value}));
  return key.dump();
}

std::optional<std::string> jwtClaims(const std::string& token) {
  const auto first = token.find('.');
  if (first == std::string::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const auto payload = net::decodeBase64Url(std::string_view(token).substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  Json claims = Json::parse(*payload, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
  return claims.dump(2);
}

TellUser standardError() {
  return [](const std::string& message) { std::cerr << message << std::endl; };
}

TokenCache::TokenCache(std::function<Clock::time_point()> now, OpenBrowser browser,
                       std::chrono::milliseconds authorizationWait, TellUser tell)
    : now_(std::move(now)), browser_(std::move(browser)), authorizationWait_(authorizationWait), tell_(std::move(tell)) {}

bool TokenCache::Abort::waitFor(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex);
  return wake.wait_for(lock, time, [this] { return cancelled; });
}

bool TokenCache::Abort::isCancelled() {
  std::lock_guard lock(mutex);
  return cancelled;
}

void TokenCache::Abort::whenTriggered(std::function<void()> wakeUp) {
  {
    std::lock_guard lock(mutex);
    if (!cancelled) {
      onTrigger = std::move(wakeUp);
      return;
    }
  }
  wakeUp();
}

void TokenCache::Abort::trigger() {
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(mutex);
    cancelled = true;
    wakeUp.swap(onTrigger);
  }
  wake.notify_all();
  if (wakeUp) wakeUp();
}

void TokenCache::cancel(const std::string& key, text::Language language) {
  std::unique_lock lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end()) cancelEntry(std::move(lock), it->second, language);
}

void TokenCache::cancelFlow(const std::string& flow, text::Language language) {
  if (flow.empty()) return;
  std::unique_lock lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& item) { return item.second.notice == flow; });
  if (it != entries_.end()) cancelEntry(std::move(lock), it->second, language);
}

void TokenCache::cancelEntry(std::unique_lock<std::mutex> lock, Entry& entry, text::Language language) {
  if (entry.waiting.empty()) return;
  if (entry.abort) entry.abort->trigger();
  entry.abort.reset();
  entry.show = nullptr;
  std::vector<TokenDone> waiting;
  waiting.swap(entry.waiting);
  std::string flow;
  flow.swap(entry.notice);
  lock.unlock();
  endNotice(flow);
  const std::string reason = text::message(language, "oauth.cancelled");
  for (auto& done : waiting) done(reason);
}

void TokenCache::noticeDevices(std::weak_ptr<const DeviceNotices> notices) {
  std::lock_guard lock(mutex_);
  notices_ = std::move(notices);
}

bool TokenCache::notice(const std::string& key, const std::shared_ptr<Abort>& abort, const DevicePrompt& prompt) {
  std::lock_guard order(noticeOrder_);
  std::shared_ptr<const DeviceNotices> notices;
  std::string flow;
  {
    std::lock_guard lock(mutex_);
    notices = notices_.lock();
    if (!notices) return false;
    Entry& entry = entries_[key];
    if (entry.abort != abort) return true;  // ended meanwhile: nothing left to show
    flow = entry.notice = "device-" + std::to_string(++flows_);
  }
  notices->shown(flow, prompt);
  return true;
}

void TokenCache::endNotice(const std::string& flow) {
  if (flow.empty()) return;
  std::lock_guard order(noticeOrder_);
  std::shared_ptr<const DeviceNotices> notices;
  {
    std::lock_guard lock(mutex_);
    notices = notices_.lock();
  }
  if (notices) notices->ended(flow);
}

void TokenCache::cancelAll(text::Language language) {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : entries_)
      if (!entry.waiting.empty()) keys.push_back(key);
  }
  for (const std::string& key : keys) cancel(key, language);
  std::unique_lock lock(mutex_);
  flowsEnded_.wait(lock, [this] { return liveFlows_ == 0; });
}

void TokenCache::startFlow(std::function<void()> flow) {
  {
    std::lock_guard lock(mutex_);
    ++liveFlows_;
  }
  std::thread([self = shared_from_this(), flow = std::move(flow)]() mutable {
    flow();
    flow = nullptr;  // what it holds (the fetch among it) goes before the count says so
    std::lock_guard lock(self->mutex_);
    if (--self->liveFlows_ == 0) self->flowsEnded_.notify_all();
  }).detach();
}

void TokenCache::get(const std::string& key, const model::AuthSettings& expanded, text::Language language, bool renew,
                     const FetchToken& fetch, TokenDone done, ShowDevice show) {
  std::unique_lock lock(mutex_);
  Entry& entry = entries_[key];
  seed(entry, expanded);
  if (!entry.waiting.empty()) {
    entry.waiting.push_back(std::move(done));
    return;
  }
  if (entry.token && !renew && (!entry.token->expiresAt || *entry.token->expiresAt - expirySkew > now_())) {
    Token token = *entry.token;
    lock.unlock();  // the caller may ask again from its callback
    return done(std::move(token));
  }
  const std::string refreshToken = entry.token ? entry.token->refreshToken : "";
  entry.token.reset();
  entry.waiting.push_back(std::move(done));
  const FetchAbort abort = entry.abort = std::make_shared<Abort>();
  entry.show = std::move(show);
  lock.unlock();
  fetchInto(key, abort, expanded, language, fetch, refreshToken);
}

void TokenCache::fetchInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                           text::Language language, const FetchToken& fetch, const std::string& refreshToken) {
  if (text::jsTrim(expanded.oauth2.tokenUrl).empty()) {
    if (!text::jsTrim(expanded.oauth2.issuer).empty()) return discoverInto(key, abort, expanded, language, fetch);
    return finish(key, abort, text::message(language, "oauth.noTokenUrl"));
  }
  if (refreshToken.empty() && expanded.oauth2.grant == "authorizationCode")
    return authorizeInto(key, abort, expanded, language, fetch);
  if (refreshToken.empty() && expanded.oauth2.grant == "deviceCode") return deviceInto(key, abort, expanded, language, fetch);
  fetch(tokenRequest(expanded, refreshToken),
        [self = shared_from_this(), key, abort, expanded, language, fetch, refreshToken](net::HttpOutcome outcome) {
          TokenResult result = readTokenResponse(outcome, expanded, language, self->now_());
          // A refresh token the server no longer takes: the settings' own grant instead.
          if (!refreshToken.empty() && std::holds_alternative<std::string>(result))
            return self->fetchInto(key, abort, expanded, language, fetch, "");
          self->finish(key, abort, std::move(result));
        });
}

// The browser asks the user; its redirect reaches a listener of this fetch on a free loopback
// port. The wait runs on a thread of its own (bounded by `authorizationWait_`), so no send waits
// on a thread the HTTP client needs.
void TokenCache::authorizeInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                               text::Language language, const FetchToken& fetch) {
  if (text::jsTrim(expanded.oauth2.authorizationUrl).empty())
    return finish(key, abort, text::message(language, "oauth.noAuthorizationUrl"));
  std::shared_ptr<net::RedirectListener> listener;
  try {
    listener = std::make_shared<net::RedirectListener>();
  } catch (const std::exception& error) {
    return finish(key, abort, text::message(language, "oauth.authorize.listener", {{"text", error.what()}}));
  }
  const auto pkce = net::auth::makePkce();
  const std::string state = net::auth::randomState();
  const std::string url = authorizationRequestUrl(expanded, listener->redirectUri(), state, pkce.challenge);
  if (abort->isCancelled()) return;  // cancelled before it began
  abort->whenTriggered([weak = std::weak_ptr(listener)] {
    if (auto open = weak.lock()) open->stop();
  });
  startFlow([self = shared_from_this(), key, expanded, language, fetch, listener, pkce, state, url, abort] {
    self->browser_(url);
    auto answer = listener->wait(self->authorizationWait_, text::message(language, "oauth.authorize.page"));
    if (abort->isCancelled()) return;
    if (std::holds_alternative<std::string>(answer))
      return self->finish(key, abort, text::message(language, "oauth.authorize.timeout"));
    auto& query = std::get<net::RedirectListener::Query>(answer);
    if (query["state"] != state) return self->finish(key, abort, text::message(language, "oauth.authorize.badState"));
    if (!query["error"].empty()) return self->finish(key, abort, withoutSecrets(refusal(query["error"], query["error_description"], language), expanded));
    if (query["code"].empty()) return self->finish(key, abort, text::message(language, "oauth.authorize.noCode"));
    fetch(codeTokenRequest(expanded, query["code"], listener->redirectUri(), pkce.verifier),
          [self, key, abort, expanded, language](net::HttpOutcome outcome) {
            self->finish(key, abort, readTokenResponse(outcome, expanded, language, self->now_()));
          });
  });
}

namespace {

net::HttpOutcome fetchNow(const FetchToken& fetch, net::HttpRequest request) {
  auto done = std::make_shared<std::promise<net::HttpOutcome>>();
  auto answer = done->get_future();
  fetch(std::move(request), [done](net::HttpOutcome outcome) { done->set_value(std::move(outcome)); });
  return answer.get();
}

std::string errorCodeOf(const net::HttpOutcome& outcome) {
  auto* response = std::get_if<net::HttpResponse>(&outcome);
  if (!response) return "";
  Json json = Json::parse(response->body, nullptr, false);
  return json.is_object() ? textMember(json, "error") : "";
}

}  // namespace

// RFC 8628: the device endpoint gives a code for the user to enter elsewhere; the token
// endpoint is asked at the given interval until the user is done, refuses, or the code expires.
// The polling runs on a thread of its own, bounded by the code's lifetime.
void TokenCache::deviceInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                            text::Language language, const FetchToken& fetch) {
  if (text::jsTrim(expanded.oauth2.deviceAuthorizationUrl).empty())
    return finish(key, abort, text::message(language, "oauth.noDeviceUrl"));
  ShowDevice show;
  {
    std::lock_guard lock(mutex_);
    if (entries_[key].abort != abort) return;  // cancelled before it began
    show = entries_[key].show;
  }
  startFlow([self = shared_from_this(), key, expanded, language, fetch, abort, show] {
    Form form;
    form.add("scope", expanded.oauth2.scope);
    addExtras(form, expanded.oauth2);
    if (expanded.oauth2.clientSecret.empty()) form.add("client_id", expanded.oauth2.clientId);
    net::HttpRequest request = tokenPost(expanded, std::move(form));
    request.url = std::string(text::jsTrim(expanded.oauth2.deviceAuthorizationUrl));
    const auto started = readDeviceStart(fetchNow(fetch, request), expanded, language);
    if (auto* reason = std::get_if<std::string>(&started)) return self->finish(key, abort, *reason);
    const auto& device = std::get<DeviceStart>(started);
    const std::string complete = device.verificationUri != device.enterUri ? device.verificationUri : "";
    const DevicePrompt prompt{device.userCode, device.enterUri, complete, self->now_() + device.lifetime};
    if (show)
      show(prompt);
    else if (!self->notice(key, abort, prompt))
      self->tell_(text::message(language, "oauth.device.prompt", {{"url", device.verificationUri}, {"code", device.userCode}}));
    auto interval = device.interval;
    const auto deadline = std::chrono::steady_clock::now() + device.lifetime;
    while (std::chrono::steady_clock::now() < deadline) {
      if (abort->waitFor(interval)) return;  // the server's polling interval, unless cancelled
      Form poll;
      poll.add("grant_type", "urn:ietf:params:oauth:grant-type:device_code");
      poll.add("device_code", device.deviceCode);
      if (expanded.oauth2.clientSecret.empty()) poll.add("client_id", expanded.oauth2.clientId);
      const net::HttpOutcome outcome = fetchNow(fetch, tokenPost(expanded, std::move(poll)));
      const std::string code = errorCodeOf(outcome);
      if (code == "authorization_pending") continue;
      if (code == "slow_down") {
        interval += std::chrono::seconds(5);
        continue;
      }
      return self->finish(key, abort, readTokenResponse(outcome, expanded, language, self->now_()));
    }
    self->finish(key, abort, text::message(language, "oauth.device.expired"));
  });
}

void TokenCache::discoverInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                              text::Language language, const FetchToken& fetch) {
  net::HttpRequest request{"GET", discoveryUrl(expanded.oauth2.issuer), {{"Accept", "application/json"}}, std::nullopt,
                           30000, {}};
  fetch(std::move(request), [self = shared_from_this(), key, abort, expanded, language, fetch](net::HttpOutcome outcome) {
    auto found = readDiscovery(outcome, expanded.oauth2.issuer, language);
    if (auto* reason = std::get_if<std::string>(&found)) return self->finish(key, abort, *reason);
    model::AuthSettings withUrl = expanded;
    withUrl.oauth2.tokenUrl = std::get<Discovered>(found).tokenEndpoint;
    if (withUrl.oauth2.authorizationUrl.empty())
      withUrl.oauth2.authorizationUrl = std::get<Discovered>(found).authorizationEndpoint;
    if (withUrl.oauth2.deviceAuthorizationUrl.empty())
      withUrl.oauth2.deviceAuthorizationUrl = std::get<Discovered>(found).deviceEndpoint;
    self->fetchInto(key, abort, withUrl, language, fetch, "");
  });
}

void TokenCache::finish(const std::string& key, const FetchAbort& abort, TokenResult result) {
  std::vector<TokenDone> waiting;
  std::string flow;
  {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[key];
    if (entry.abort != abort) return;  // a cancelled fetch: its callers have their answer (a later fetch's wait for that one)
    if (auto* token = std::get_if<Token>(&result)) entry.token = *token;
    waiting.swap(entry.waiting);
    entry.abort.reset();
    entry.show = nullptr;
    flow.swap(entry.notice);
  }
  endNotice(flow);
  for (auto& done : waiting) done(result);
}

void TokenCache::seed(Entry& entry, const model::AuthSettings& expanded) const {
  const std::string& saved = expanded.oauth2.accessToken;
  if (saved.empty() || entry.token || !entry.waiting.empty() || entry.seededFrom == saved) return;
  entry.token = savedToken(expanded.oauth2);
  entry.seededFrom = saved;
}

std::optional<Token> TokenCache::usable(const std::string& key, const model::AuthSettings& expanded) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[key];
  seed(entry, expanded);
  if (!entry.waiting.empty() || !entry.token) return std::nullopt;
  const Token& token = *entry.token;
  if (token.expiresAt && *token.expiresAt - expirySkew <= now_()) return std::nullopt;
  return token;
}

std::optional<Token> TokenCache::peek(const std::string& key, const model::AuthSettings& expanded) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[key];
  seed(entry, expanded);
  return entry.token;
}

void TokenCache::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end()) it->second.token.reset();
}

std::shared_ptr<TokenCache> sharedTokens() {
  static const auto tokens = std::make_shared<TokenCache>();
  return tokens;
}

FetchToken fetchOver(net::HttpClient& http) {
  return [&http](net::HttpRequest request, std::function<void(net::HttpOutcome)> done) {
    net::httpRequest(http, std::move(request), std::move(done));
  };
}

}  // namespace velmora::requests::oauth
