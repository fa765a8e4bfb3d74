#include "core/requests/send.h"

#include "core/requests/auth.h"
#include "core/requests/oauth.h"
#include "core/requests/soap.h"
#include "core/text/js.h"
#include "net/http_request.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>

namespace velmora::requests {
namespace detail {
namespace {

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

std::vector<execution::ExpansionResult> expandBatch(const SendDependencies& deps, const std::vector<std::string>& texts,
                                                    const execution::ExpansionSnapshot& snapshot) {
  if (texts.empty()) return {};
  // A text without a placeholder is its own expansion; no batch to hand to the worker.
  const bool placeholders =
      std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return text.find("${") != std::string::npos; });
  if (!placeholders) {
    // These results carry text alone, so collect finds nothing to add from them.
    std::vector<execution::ExpansionResult> results(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) results[i].text = texts[i];
    return results;
  }
  if (deps.expandAll) return deps.expandAll(texts, snapshot);
  std::vector<execution::ExpansionResult> results;
  results.reserve(texts.size());
  for (const auto& text : texts) results.push_back(execution::expandText(text, snapshot, nullptr, deps.language));
  return results;
}

void collect(Exchange& exchange, const std::vector<execution::ExpansionResult>& results) {
  for (const auto& result : results) {
    for (const auto& name : result.unresolved) addOnce(exchange.unresolved, name);
    for (const auto& error : result.errors) addOnce(exchange.expansionErrors, error);
  }
}

model::AuthSettings expandAuth(const SendDependencies& deps, const model::AuthSettings& auth,
                               const execution::ExpansionSnapshot& snapshot, Exchange& exchange) {
  const std::vector<std::string> texts = authTexts(auth);
  const auto results = expandBatch(deps, texts, snapshot);
  if (results.size() != texts.size()) throw std::runtime_error("expansion returned a wrong number of texts");
  collect(exchange, results);
  std::vector<std::string> expanded;
  for (const auto& result : results) expanded.push_back(result.text);
  return withAuthTexts(auth, expanded);
}

void useAuth(Prepared& prepared, net::HttpRequest& host, const model::AuthSettings& expanded,
             const SendDependencies& deps) {
  if (expanded.type != model::AuthType::oauth2) {
    host.auth = hostAuth(expanded);
    return;
  }
  auto cache = deps.tokens ? deps.tokens : oauth::sharedTokens();
  prepared.token = Prepared::TokenUse{expanded, cache, oauth::cacheKey(deps.tokenScope, expanded), deps.language};
}

std::uint64_t timeoutOf(double timeoutMs) {
  // Written as a negation so that NaN, for which every comparison is false, also ends here.
  if (!(timeoutMs > 0)) return 0;
  if (timeoutMs >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return 0;
  return static_cast<std::uint64_t>(std::llround(timeoutMs));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The form with both ends compares lengths too, so "http" does not equal "https". Folding goes
  // byte by byte, which suits header names and URL schemes.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string trimmed(std::string_view text) { return std::string(text::jsTrim(text)); }

}  // namespace detail

namespace {

void takeOutcome(Exchange& exchange, bool detectFault, net::HttpOutcome outcome) {
  if (auto* failure = std::get_if<net::Failure>(&outcome)) {
    exchange.error = failure->text;
  } else {
    exchange.response = std::move(std::get<net::HttpResponse>(outcome));
    if (detectFault) exchange.fault = parseSoapFault(exchange.response->body);
  }
}

void renewIn(net::HttpRequest& request, const std::string& old, const std::string& renewed);

// One OAuth 2.0 send in flight: the token first, then the request with it; a 401 renews the
// token once and sends again.
struct TokenSend {
  Prepared::TokenUse use;
  net::HttpRequest request;
  Exchange exchange;
  bool detectFault = false;
  net::HttpClient* http = nullptr;
  ExchangeDone done;
  std::string scopeToken;
};

void sendWithToken(std::shared_ptr<TokenSend> send, bool renewed) {
  const auto& use = send->use;
  use.cache->get(use.key, use.settings, use.language, renewed, oauth::fetchOver(*send->http),
                 [send, renewed](oauth::TokenResult result) {
                   if (auto* reason = std::get_if<std::string>(&result)) {
                     send->exchange.error = text::message(send->use.language, "oauth.notSent", {{"reason", *reason}});
                     return send->done(std::move(send->exchange));
                   }
                   net::HttpRequest request = send->request;
                   const std::string& accessToken = std::get<oauth::Token>(result).accessToken;
                   renewIn(request, send->scopeToken, accessToken);
                   request.auth = {"bearer", "", "", "", "", accessToken};
                   net::httpRequest(*send->http, std::move(request), [send, renewed](net::HttpOutcome outcome) {
                     auto* response = std::get_if<net::HttpResponse>(&outcome);
                     if (!renewed && response && response->status == 401) return sendWithToken(send, true);
                     takeOutcome(send->exchange, send->detectFault, std::move(outcome));
                     send->done(std::move(send->exchange));
                   });
                 });
}

execution::ValueMap scopeOf(const oauth::Token& token) {
  std::string expiresAt;
  if (token.expiresAt)
    expiresAt = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(token.expiresAt->time_since_epoch()).count());
  return {{"accessToken", token.accessToken},
          {"tokenType", token.tokenType.empty() ? "Bearer" : token.tokenType},
          {"scope", token.scope},
          {"expiresAt", expiresAt}};
}

execution::ExpansionSnapshot withToken(execution::ExpansionSnapshot snapshot, const oauth::Token& token) {
  snapshot.scopes[tokenScopeName] = scopeOf(token);
  return snapshot;
}

// What the sent record shows (and what exports and logs read) never holds the token.
void maskToken(Prepared& prepared, const std::string& token) {
  if (token.size() < 4 || !prepared.exchange.sent) return;  // too short to tell apart from other text
  prepared.scopeToken = token;
  auto& sent = *prepared.exchange.sent;
  replaceAll(sent.url, token, "***");
  for (auto& [name, value] : sent.headers) replaceAll(value, token, "***");
  replaceAll(sent.body, token, "***");
}

void renewIn(net::HttpRequest& request, const std::string& old, const std::string& renewed) {
  if (old.empty() || old == renewed) return;
  replaceAll(request.url, old, renewed);
  for (auto& [name, value] : request.headers) replaceAll(value, old, renewed);
  if (request.body) replaceAll(*request.body, old, renewed);
}

bool readsTokenScope(const Exchange& exchange) {
  const std::string prefix = std::string("#") + tokenScopeName + "#";
  return std::any_of(exchange.unresolved.begin(), exchange.unresolved.end(),
                     [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
}

}  // namespace

std::optional<model::AuthSettings> tokenSettings(const std::optional<model::AuthSettings>& effective,
                                                 const std::optional<model::AuthSettings>& project) {
  for (const auto* auth : {&effective, &project})
    if (*auth && (*auth)->type == model::AuthType::oauth2) return *auth;
  return std::nullopt;
}

execution::ExpansionSnapshot withMaskedToken(execution::ExpansionSnapshot snapshot, std::string_view standIn) {
  snapshot.scopes[tokenScopeName] = {{"accessToken", std::string(standIn)}, {"tokenType", "Bearer"}, {"scope", ""}, {"expiresAt", ""}};
  return snapshot;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

void prepareWithToken(const std::optional<model::AuthSettings>& settings, const execution::ExpansionSnapshot& snapshot,
                      const SendDependencies& deps, Prepare prepare, std::function<void(Prepared)> next) {
  if (!settings) return next(prepare(snapshot));
  Exchange scratch;
  model::AuthSettings expanded;
  try {
    expanded = detail::expandAuth(deps, *settings, snapshot, scratch);
  } catch (const std::exception&) {
    return next(prepare(snapshot));  // the send's own expansion reports it
  }
  auto cache = deps.tokens ? deps.tokens : oauth::sharedTokens();
  const std::string key = oauth::cacheKey(deps.tokenScope, expanded);
  if (auto token = cache->usable(key, expanded)) {
    Prepared prepared = prepare(withToken(snapshot, *token));
    maskToken(prepared, token->accessToken);
    return next(std::move(prepared));
  }
  Prepared first = prepare(snapshot);
  if (!first.request || !readsTokenScope(first.exchange)) return next(std::move(first));
  if (!deps.http) return next(std::move(first));
  cache->get(key, expanded, deps.language, false, oauth::fetchOver(*deps.http),
             [snapshot, language = deps.language, prepare = std::move(prepare), next = std::move(next),
              first = std::move(first)](oauth::TokenResult result) mutable {
               if (auto* reason = std::get_if<std::string>(&result)) {
                 first.request.reset();
                 first.token.reset();
                 first.exchange.error = text::message(language, "oauth.notSent", {{"reason", *reason}});
                 return next(std::move(first));
               }
               const auto& token = std::get<oauth::Token>(result);
               Prepared prepared = prepare(withToken(snapshot, token));
               maskToken(prepared, token.accessToken);
               next(std::move(prepared));
             });
}

std::variant<execution::ValueMap, std::string> currentTokenScope(const model::AuthSettings& settings,
                                                                 const execution::ExpansionSnapshot& snapshot,
                                                                 const SendDependencies& deps) {
  Exchange scratch;
  const model::AuthSettings expanded = detail::expandAuth(deps, settings, snapshot, scratch);
  auto cache = deps.tokens ? deps.tokens : oauth::sharedTokens();
  const std::string key = oauth::cacheKey(deps.tokenScope, expanded);
  if (auto token = cache->usable(key, expanded)) return scopeOf(*token);
  if (!deps.http) return text::message(deps.language, "oauth.notFetched");
  auto done = std::make_shared<std::promise<oauth::TokenResult>>();
  auto answer = done->get_future();
  cache->get(key, expanded, deps.language, false, oauth::fetchOver(*deps.http),
             [done](oauth::TokenResult result) { done->set_value(std::move(result)); });
  const oauth::TokenResult result = answer.get();  // every fetch ends: the transport and the grants are bounded
  if (auto* reason = std::get_if<std::string>(&result)) return *reason;
  return scopeOf(std::get<oauth::Token>(result));
}

std::function<void(Prepared)> sendingOn(net::HttpClient& http, SentObserver observer, ExchangeDone done) {
  return [&http, observer = std::move(observer), done = std::move(done)](Prepared prepared) mutable {
    sendPrepared(std::move(prepared), http, observer, std::move(done));
  };
}

void sendPrepared(Prepared prepared, net::HttpClient& http, const SentObserver& observer, ExchangeDone done) {
  if (observer && prepared.exchange.sent) observer(*prepared.exchange.sent);
  if (!prepared.request) return done(std::move(prepared.exchange));
  if (prepared.token) {
    return sendWithToken(std::make_shared<TokenSend>(TokenSend{std::move(*prepared.token), std::move(*prepared.request),
                                                               std::move(prepared.exchange), prepared.detectFault,
                                                               &http, std::move(done), std::move(prepared.scopeToken)}),
                         false);
  }
  auto request = std::move(*prepared.request);
  net::httpRequest(http, std::move(request),
                   [exchange = std::move(prepared.exchange), detectFault = prepared.detectFault,
                    done = std::move(done)](net::HttpOutcome outcome) mutable {
                     takeOutcome(exchange, detectFault, std::move(outcome));
                     done(std::move(exchange));
                   });
}

}  // namespace velmora::requests
