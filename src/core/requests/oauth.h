#pragma once
// OAuth 2.0 tokens for requests of type oauth2: the token request of the client credentials,
// password and refresh grants, reading the token endpoint's answer, and a cache of tokens per
// project, environment and settings that fetches each token once however many sends wait for
// it. The network is one injected function (`FetchToken`), time another, so tests fix both.
#include "core/model/records.h"
#include "core/text/catalogue.h"
#include "net/http_request.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::requests::oauth {

using Clock = std::chrono::system_clock;

// A token as the endpoint gave it; `expiresAt` absent when it named no lifetime.
struct Token {
  std::string accessToken;
  std::string tokenType;
  std::string refreshToken;
  std::string scope;
  std::optional<Clock::time_point> expiresAt;
  bool operator==(const Token&) const = default;
};

// A token, or the user-facing text of why there is none (in the interface language, with no
// secret in it).
using TokenResult = std::variant<Token, std::string>;
using TokenDone = std::function<void(TokenResult)>;

// Sends one token request and calls back once with the host's outcome.
using FetchToken = std::function<void(net::HttpRequest, std::function<void(net::HttpOutcome)>)>;

// A token this close to its expiry is fetched anew before use.
inline constexpr std::chrono::seconds expirySkew{30};

// The form-encoded POST to the token URL for expanded settings: grant_type and its fields,
// scope, audience, resource and the extra parameters; the client's id and secret as HTTP Basic
// (default) or in the body. With `refreshToken` the refresh grant instead.
net::HttpRequest tokenRequest(const model::AuthSettings& expanded, const std::string& refreshToken = "");
// The token request that trades an authorization code (with its PKCE verifier).
net::HttpRequest codeTokenRequest(const model::AuthSettings& expanded, const std::string& code,
                                  const std::string& redirectUri, const std::string& verifier);
// The authorization request the browser opens: response_type code, client, redirect, scope,
// state and the S256 challenge.
std::string authorizationRequestUrl(const model::AuthSettings& expanded, const std::string& redirectUri,
                                    const std::string& state, const std::string& challenge);

// Opens an address in the user's browser (the system's by default; tests answer it themselves).
// It must not wait for the page: the redirect comes back to a listener of the same fetch.
using OpenBrowser = std::function<void(const std::string& url)>;
OpenBrowser systemBrowser();
// How long an authorization in the browser may take.
inline constexpr std::chrono::minutes authorizationTimeout{5};
// Tells the user where to enter the device grant's code (standard error by default).
using TellUser = std::function<void(const std::string& message)>;
TellUser standardError();

// The token of the endpoint's answer, or the text for an answer that carries none: an OAuth
// error (`error`, `error_description`), a body that is no JSON, an empty body, a missing
// access_token, any other failure status.
TokenResult readTokenResponse(const net::HttpOutcome& outcome, const model::AuthSettings& expanded,
                              text::Language language, Clock::time_point now);

// `text` with the settings' secrets (client secret, password) replaced by "***".
std::string withoutSecrets(std::string text, const model::AuthSettings& expanded);

// OpenID discovery: the address of an issuer's configuration document, and its endpoints (or
// the text of why there are none).
std::string discoveryUrl(const std::string& issuer);
struct Discovered {
  std::string tokenEndpoint;
  std::string authorizationEndpoint;
  std::string deviceEndpoint;
};
std::variant<Discovered, std::string> readDiscovery(const net::HttpOutcome& outcome, const std::string& issuer,
                                                    text::Language language);

// The device endpoint's answer (RFC 8628): codes, where the user enters them, the polling
// interval and how long the code lasts.
struct DeviceStart {
  std::string deviceCode;
  std::string userCode;
  std::string verificationUri;  // the complete one (with the code) when the server gives it
  std::string enterUri;         // where the code is typed in (verification_uri)
  std::chrono::milliseconds interval{5000};
  std::chrono::milliseconds lifetime{600000};
};
std::variant<DeviceStart, std::string> readDeviceStart(const net::HttpOutcome& outcome, const model::AuthSettings& expanded,
                                                       text::Language language);

// A token the user saved into the project (the settings' `accessToken`, `refreshToken` and
// `expiresAt`), or nothing; and the fields that save a token. A saved time that does not read
// counts as expired, so the token is renewed rather than trusted.
std::optional<Token> savedToken(const model::OAuth2Settings& settings);
model::OAuth2Settings withSavedToken(model::OAuth2Settings settings, const Token& token);
std::string utcText(Clock::time_point time);                        // "2027-01-04T19:45:00Z"
std::optional<Clock::time_point> fromUtcText(const std::string& text);

// What the device grant asks the user to do, for a window to show instead of a line of text.
struct DevicePrompt {
  std::string userCode;
  std::string verificationUri;          // where the code is typed in
  std::string verificationUriComplete;  // with the code already in it, when the server names one
  Clock::time_point expiresAt;
};
using ShowDevice = std::function<void(const DevicePrompt&)>;

// How a window shows the device grants that no caller shows itself (those of sends, test runs
// and load tests): `shown` once the code is there, `ended` when that grant ends (token, failure
// or cancel). `flow` names the grant for `cancelFlow`; it holds nothing of the settings.
struct DeviceNotices {
  std::function<void(const std::string& flow, const DevicePrompt&)> shown;
  std::function<void(const std::string& flow)> ended;
};

// The cache key of expanded settings under a scope (project and environment).
std::string cacheKey(const std::string& scope, const model::AuthSettings& expanded);

// Claims of a JWT's payload as JSON text, or nothing when the token is no JWT. Not verified.
std::optional<std::string> jwtClaims(const std::string& token);

// Always made with std::make_shared: fetches and the browser's wait keep it alive until they end.
class TokenCache : public std::enable_shared_from_this<TokenCache> {
 public:
  explicit TokenCache(std::function<Clock::time_point()> now = [] { return Clock::now(); },
                      OpenBrowser browser = systemBrowser(),
                      std::chrono::milliseconds authorizationWait = authorizationTimeout,
                      TellUser tell = standardError());

  // The cached token of `key` while it is fresh; else one fetch (through the refresh grant when
  // the old token has a refresh token, falling back to the settings' grant), shared by every
  // caller that asks meanwhile. Without a token URL the issuer's discovery document names it.
  // `renew` drops the cached token first (after a 401, "Get new token"). A token saved in the
  // settings fills an empty entry once (then renewed like any other when it is stale).
  // `show` replaces the line of text of a device grant this call starts.
  void get(const std::string& key, const model::AuthSettings& expanded, text::Language language, bool renew,
           const FetchToken& fetch, TokenDone done, ShowDevice show = {});

  // Ends the fetch under way for `key` (the device grant stops polling, the browser's listener
  // closes): every waiting caller
  // gets the text `oauth.cancelled` at once, and what that fetch still brings is dropped.
  void cancel(const std::string& key, text::Language language);
  // The same for the grant a notice shows (nothing when it has ended).
  void cancelFlow(const std::string& flow, text::Language language);

  // Device grants started without `show` go to these while they live, not to `tell`.
  void noticeDevices(std::weak_ptr<const DeviceNotices> notices);

  // The engine is closing: every fetch under way ends as `cancel` ends it, and this waits until
  // the threads of the waiting flows (device polling, the browser's wait) have let go of their
  // fetch, so the client behind it may go. A flow inside a request waits for that request.
  void cancelAll(text::Language language);

  // The cached token of `key` while it is fresh, without fetching.
  std::optional<Token> usable(const std::string& key, const model::AuthSettings& expanded);
  // The cached token of `key`, fresh or not (a saved one of `expanded` when the entry is empty).
  std::optional<Token> peek(const std::string& key, const model::AuthSettings& expanded);
  void clear(const std::string& key);

 private:
  // Set by `cancel`; a flow that waits (the device grant's polling) wakes at once.
  struct Abort {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    std::function<void()> onTrigger;  // wakes a flow that waits elsewhere (the browser's listener)
    // Waits up to `time`; true when cancelled meanwhile.
    bool waitFor(std::chrono::milliseconds time);
    bool isCancelled();
    // Runs `wake` on cancellation (at once when it already happened).
    void whenTriggered(std::function<void()> wake);
    void trigger();
  };
  struct Entry {
    std::optional<Token> token;
    std::vector<TokenDone> waiting;  // non-empty while a fetch runs
    std::shared_ptr<Abort> abort;    // of the fetch under way
    ShowDevice show;                 // of the caller that started it
    std::string notice;              // the flow a notice shows, while it does
    std::string seededFrom;          // the saved token taken over, so a renewed or cleared one is not taken again
  };
  void seed(Entry& entry, const model::AuthSettings& expanded) const;
  // One fetch of `key`, under the `abort` get() gave it: its answer goes only to the callers of
  // that fetch (not to those of a later one after a cancel).
  using FetchAbort = std::shared_ptr<Abort>;
  void fetchInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                 text::Language language, const FetchToken& fetch, const std::string& refreshToken);
  void authorizeInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                     text::Language language, const FetchToken& fetch);
  void deviceInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                  text::Language language, const FetchToken& fetch);
  void discoverInto(const std::string& key, const FetchAbort& abort, const model::AuthSettings& expanded,
                    text::Language language, const FetchToken& fetch);
  void finish(const std::string& key, const FetchAbort& abort, TokenResult result);
  // Answers the callers of a fetch under way with `oauth.cancelled` and unlocks.
  void cancelEntry(std::unique_lock<std::mutex> lock, Entry& entry, text::Language language);
  // The prompt as a notice of the flow `abort` belongs to; false without notices.
  bool notice(const std::string& key, const std::shared_ptr<Abort>& abort, const DevicePrompt& prompt);
  void endNotice(const std::string& flow);
  // Runs `flow` on a thread of its own, counted until it ends (for `cancelAll`).
  void startFlow(std::function<void()> flow);

  std::function<Clock::time_point()> now_;
  OpenBrowser browser_;
  std::chrono::milliseconds authorizationWait_;
  TellUser tell_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::weak_ptr<const DeviceNotices> notices_;
  std::uint64_t flows_ = 0;
  // Held while a notice is shown or ended (taken before `mutex_`), so its end never comes first.
  std::mutex noticeOrder_;
  std::size_t liveFlows_ = 0;  // flow threads alive, under `mutex_`
  std::condition_variable flowsEnded_;
};

// The process's cache: sends from the window, runs, load tests and the cli share it, so one
// token serves every virtual user of a load test.
std::shared_ptr<TokenCache> sharedTokens();

// The fetch over the host's HTTP client.
FetchToken fetchOver(net::HttpClient& http);

}  // namespace velmora::requests::oauth
