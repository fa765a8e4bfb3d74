#pragma once
// What SOAP and REST sending share: the dependencies, the two expansion batches, and the
// hand-over of a prepared request to the HTTP client. Sending is callback-based: nothing
// waits for the network, so a load test can keep many sends in flight.
#include "core/execution/expansion.h"
#include "core/model/records.h"
#include "core/requests/exchange.h"
#include "core/text/catalogue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::net {
class HttpClient;
}

namespace velmora::requests {
namespace oauth {
class TokenCache;
}

// Expands texts against a snapshot, one result per text in order (inline expressions included).
using ExpandAll = std::function<std::vector<execution::ExpansionResult>(const std::vector<std::string>&,
                                                                         const execution::ExpansionSnapshot&)>;
// Gets the sent record once it exists, before the answer.
using SentObserver = std::function<void(const SentRecord&)>;
// Gets the finished exchange exactly once, usually on the HTTP client's thread.
using ExchangeDone = std::function<void(Exchange)>;

struct SendDependencies {
  net::HttpClient* http = nullptr;  // required for sending, not for preparing
  ExpandAll expandAll;              // absent: expansion in place, without inline expressions
  text::Language language = text::Language::en;
  std::shared_ptr<oauth::TokenCache> tokens{};  // OAuth 2.0 tokens; absent: the process's cache
  std::string tokenScope{};                     // whose tokens: the project's id
  // The project's authentication: ${#OAuth2#…} reads its token when the request's own is not OAuth 2.0.
  std::optional<model::AuthSettings> projectAuth{};
};

// A request after expansion: the exchange so far (with `sent` once expansion came that far)
// and what goes to the host; no request when the exchange already ended with an `error`.
struct Prepared {
  Exchange exchange;
  std::optional<net::HttpRequest> request;
  bool detectFault = false;  // look for a SOAP fault in the answer
  // OAuth 2.0: the send fetches (or takes from the cache) a token for these expanded settings
  // first and goes out with it as Bearer; without a token it is not sent at all.
  struct TokenUse {
    model::AuthSettings settings;
    std::shared_ptr<oauth::TokenCache> cache;
    std::string key;
    text::Language language = text::Language::en;
  };
  std::optional<TokenUse> token;
  // The token laid into the texts through the OAuth2 scope: a renewal after a 401 puts the new
  // one in its place too.
  std::string scopeToken;
};

// Hands `prepared.sent` to the observer, then sends (or finishes at once without a request).
// Never throws; every failure lands in the exchange's `error`.
void sendPrepared(Prepared prepared, net::HttpClient& http, const SentObserver& observer, ExchangeDone done);
// A `next` for the preparations below that hands what it gets to sendPrepared on `http`.
std::function<void(Prepared)> sendingOn(net::HttpClient& http, SentObserver observer, ExchangeDone done);

// Texts read the current OAuth 2.0 token through the scope `OAuth2`: ${#OAuth2#accessToken},
// ${#OAuth2#tokenType}, ${#OAuth2#scope} and ${#OAuth2#expiresAt} (ms since 1970, empty without
// a lifetime).
inline constexpr const char* tokenScopeName = "OAuth2";

// The settings whose token the scope holds: the request's effective authentication when it is
// OAuth 2.0, else the project's when that is.
std::optional<model::AuthSettings> tokenSettings(const std::optional<model::AuthSettings>& effective,
                                                 const std::optional<model::AuthSettings>& project);

// Prepares a send whose texts may read the scope: a token the cache holds for `settings` goes
// into the snapshot at once; else `prepare` runs, and when its expansion left `#OAuth2#` names
// unresolved the token is fetched (as a send does) and `prepare` runs again with it. The token
// is "***" in the sent record. Without a token the exchange's error says why and nothing is sent.
// Calls `next` exactly once, on any thread.
using Prepare = std::function<Prepared(const execution::ExpansionSnapshot&)>;
void prepareWithToken(const std::optional<model::AuthSettings>& settings, const execution::ExpansionSnapshot& snapshot,
                      const SendDependencies& deps, Prepare prepare, std::function<void(Prepared)> next);

// The scope's values for a script, whose expansion cannot wait: the token of `settings` (from
// the cache, else fetched while this waits), or the reason there is none.
std::variant<execution::ValueMap, std::string> currentTokenScope(const model::AuthSettings& settings,
                                                                 const execution::ExpansionSnapshot& snapshot,
                                                                 const SendDependencies& deps);

// The snapshot with the scope's values for a token that must not appear (exports): "***", or
// `standIn` for an export that puts its own reference there afterwards.
execution::ExpansionSnapshot withMaskedToken(execution::ExpansionSnapshot snapshot, std::string_view standIn = "***");

// Every `from` in `text` becomes `to`.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

namespace detail {

// One expansion batch through the dependency, or in place without one.
std::vector<execution::ExpansionResult> expandBatch(const SendDependencies& deps, const std::vector<std::string>& texts,
                                                    const execution::ExpansionSnapshot& snapshot);

// The second batch: the credentials' fields, expanded (missing fields as empty texts).
model::AuthSettings expandAuth(const SendDependencies& deps, const model::AuthSettings& auth,
                               const execution::ExpansionSnapshot& snapshot, Exchange& exchange);

// Puts the expanded credentials into the host request, or for OAuth 2.0 into `prepared.token`.
void useAuth(Prepared& prepared, net::HttpRequest& host, const model::AuthSettings& expanded,
             const SendDependencies& deps);

// Adds a batch's unresolved entries and errors to the exchange, without repeats.
void collect(Exchange& exchange, const std::vector<execution::ExpansionResult>& results);

// `timeoutMs` of a record as the host takes it: 0 for none (also for negative or not a number).
std::uint64_t timeoutOf(double timeoutMs);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string trimmed(std::string_view text);

}  // namespace detail
}  // namespace velmora::requests
