// OAuth 2.0: the token request, the endpoint's bad answers, the cache (one fetch for many
// callers, expiry, refresh), and sends against the real authorization server of the test peers
// with a recording resource server: the token goes along, a 401 renews it once, and a failed
// token fetch never lets the request out without it.
#include "core/requests/oauth.h"
#include "core/requests/auth.h"
#include "core/requests/curl.h"
#include "core/requests/rest.h"
#include "core/requests/soap.h"
#include "net/auth/pkce.h"
#include "net/base64.h"
#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/oauth_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace velmora::requests {
namespace {

using oauth::tokenRequest;

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::HasSubstr;
using ::testing::Not;

model::AuthSettings oauthSettings(std::string tokenUrl) {
  model::AuthSettings auth;
  auth.type = model::AuthType::oauth2;
  auth.oauth2.tokenUrl = std::move(tokenUrl);
  auth.oauth2.clientId = "velmora-test";
  auth.oauth2.clientSecret = "s3cret";
  return auth;
}

net::HttpOutcome answer(int status, std::string body, std::string type = "application/json") {
  net::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  if (!type.empty()) response.headers = {{"content-type", type}};
  return response;
}

std::string form(const net::HttpRequest& request) { return request.body.value_or(""); }

TEST(OAuthTokenRequest, GrantsClientAuthenticationAndParameters) {
  auto auth = oauthSettings(" https://id.example/token ");
  auth.oauth2.scope = "read write";
  auth.oauth2.audience = "https://api.example";
  auth.oauth2.extraParams = {{"tenant", "a&b"}, {" ", "skipped"}};
  auto request = tokenRequest(auth);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://id.example/token");
  EXPECT_EQ(form(request), "grant_type=client_credentials&scope=read%20write&audience=https%3A%2F%2Fapi.example&tenant=a%26b");
  EXPECT_EQ(request.auth.kind, "basic");
  EXPECT_EQ(request.auth.username, "velmora-test");
  EXPECT_EQ(request.auth.password, "s3cret");

  auth.oauth2.clientAuth = "body";
  auth.oauth2.grant = "password";
  auth.oauth2.extraParams.clear();
  auth.oauth2.audience.clear();
  auth.oauth2.resource = "urn:r";
  auth.username = "anna";
  auth.password = "p w";
  request = tokenRequest(auth);
  EXPECT_EQ(form(request), "grant_type=password&username=anna&password=p%20w&scope=read%20write&resource=urn%3Ar"
                           "&client_id=velmora-test&client_secret=s3cret");
  EXPECT_EQ(request.auth.kind, "");

  EXPECT_THAT(form(tokenRequest(auth, "rt-1")), ::testing::StartsWith("grant_type=refresh_token&refresh_token=rt-1&"));
}

TEST(OAuthTokenResponse, BadAnswersBecomeClearTextsWithoutSecrets) {
  const auto auth = oauthSettings("http://127.0.0.1:1/token");
  const auto now = oauth::Clock::now();
  struct Case {
    net::HttpOutcome outcome;
    std::string expected;
  };
  const Case cases[] = {
      {answer(200, "<html>login</html>", "text/html"), "answered 200 with something other than JSON (text/html)"},
      {answer(502, "", ""), "answered 502 with an empty body"},
      {answer(200, R"({"token_type":"Bearer"})"), "answered without an access_token"},
      {answer(500, R"({"message":"oops"})"), "answered 500 without a token"},
      {answer(401, R"({"error":"invalid_client","error_description":"secret s3cret is wrong"})"),
       "client id or client secret not accepted (invalid_client: secret *** is wrong)"},
      {answer(400, R"({"error":"slow_down"})"), "refused the token: error (slow_down)"},
      {net::Failure{"Verbindung abgelehnt"}, "The token request to http://127.0.0.1:1/token failed: Verbindung abgelehnt"},
  };
  for (const auto& c : cases) {
    auto result = oauth::readTokenResponse(c.outcome, auth, text::Language::en, now);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.expected;
    EXPECT_THAT(std::get<std::string>(result), HasSubstr(c.expected));
    EXPECT_THAT(std::get<std::string>(result), Not(HasSubstr("s3cret")));
  }
  auto german = oauth::readTokenResponse(answer(400, R"({"error":"invalid_grant"})"), auth, text::Language::de, now);
  EXPECT_EQ(std::get<std::string>(german),
            "Der Autorisierungsserver hat das Token verweigert: Benutzer, Passwort oder Refresh-Token nicht akzeptiert "
            "(invalid_grant).");

  auto token = oauth::readTokenResponse(
      answer(200, R"({"access_token":"a","token_type":"Bearer","expires_in":"60","refresh_token":"r"})"), auth,
      text::Language::en, now);
  ASSERT_TRUE(std::holds_alternative<oauth::Token>(token));
  EXPECT_EQ(std::get<oauth::Token>(token).refreshToken, "r");
  EXPECT_EQ(std::get<oauth::Token>(token).expiresAt, now + std::chrono::seconds(60));
}

TEST(OAuthJwt, ClaimsOfTheMiddlePartOnly) {
  const std::string payload = net::base64(R"({"sub":"anna","scope":"read"})");
  std::string urlSafe = payload;
  while (!urlSafe.empty() && urlSafe.back() == '=') urlSafe.pop_back();
  const auto claims = oauth::jwtClaims("eyJhbGciOiJub25lIn0." + urlSafe + ".sig");
  ASSERT_TRUE(claims);
  EXPECT_EQ(nlohmann::json::parse(*claims)["sub"], "anna");
  EXPECT_FALSE(oauth::jwtClaims("opaque-token"));
  EXPECT_FALSE(oauth::jwtClaims("a.!!!.c"));
}

// A token endpoint in memory: counts requests and answers from a list, later ones repeating the last.
struct FakeEndpoint {
  std::vector<std::string> bodies;
  std::vector<net::HttpRequest> seen;
  std::vector<std::function<void(net::HttpOutcome)>> held;  // answers held back while `hold`
  bool hold = false;
  oauth::FetchToken fetch() {
    return [this](net::HttpRequest request, std::function<void(net::HttpOutcome)> done) {
      seen.push_back(request);
      const auto& body = bodies[std::min(seen.size(), bodies.size()) - 1];
      if (hold) held.push_back([done, body](net::HttpOutcome) { done(answer(200, body)); });
      else done(answer(body.find("error") == std::string::npos ? 200 : 400, body));
    };
  }
};

// A TokenDone that keeps each answer's access token, or its failure text, in `got`.
oauth::TokenDone collectInto(std::vector<std::string>& got) {
  return [&got](oauth::TokenResult result) {
    got.push_back(std::holds_alternative<oauth::Token>(result) ? std::get<oauth::Token>(result).accessToken
                                                              : std::get<std::string>(result));
  };
}

TEST(OAuthTokenCache, OneFetchForWaitingCallersExpiryAndRefresh) {
  auto now = oauth::Clock::now();
  auto tokens = std::make_shared<oauth::TokenCache>([&now] { return now; });
  oauth::TokenCache& cache = *tokens;
  FakeEndpoint endpoint{{R"({"access_token":"t1","expires_in":300,"refresh_token":"r1"})"}};
  const auto auth = oauthSettings("http://x/token");
  std::vector<std::string> got;
  const auto collect = collectInto(got);

  endpoint.hold = true;
  for (int i = 0; i < 3; ++i) cache.get("k", auth, text::Language::en, false, endpoint.fetch(), collect);
  EXPECT_EQ(endpoint.seen.size(), 1u);
  endpoint.hold = false;
  endpoint.held.front()({});
  EXPECT_EQ(got, (std::vector<std::string>{"t1", "t1", "t1"}));

  cache.get("k", auth, text::Language::en, false, endpoint.fetch(), collect);
  EXPECT_EQ(endpoint.seen.size(), 1u) << "fresh token from the cache";

  // Within the skew before expiry the refresh grant runs; a refused refresh falls back to the grant.
  endpoint.bodies = {R"({"access_token":"t1"})", R"({"error":"invalid_grant"})", R"({"access_token":"t2"})"};
  now += std::chrono::seconds(300) - oauth::expirySkew;
  cache.get("k", auth, text::Language::en, false, endpoint.fetch(), collect);
  ASSERT_EQ(endpoint.seen.size(), 3u);
  EXPECT_THAT(form(endpoint.seen[1]), HasSubstr("grant_type=refresh_token&refresh_token=r1"));
  EXPECT_THAT(form(endpoint.seen[2]), HasSubstr("grant_type=client_credentials"));
  EXPECT_EQ(got.back(), "t2");

  cache.clear("k");
  EXPECT_FALSE(cache.peek("k", auth));
  cache.get("other", oauthSettings(""), text::Language::en, false, endpoint.fetch(), collect);
  EXPECT_EQ(got.back(), "OAuth 2.0: no token URL is set.");
  EXPECT_EQ(endpoint.seen.size(), 3u);
}

// A fetch cancelled while its answer is on the way: that answer, when it comes, goes to nobody,
// not to the callers of the fetch started after the cancel.
TEST(OAuthTokenCache, ACancelledFetchsLateAnswerIsNotTheNextFetchs) {
  auto tokens = std::make_shared<oauth::TokenCache>();
  FakeEndpoint endpoint{{R"({"error":"access_denied"})", R"({"access_token":"t2"})"}};
  endpoint.hold = true;
  const auto auth = oauthSettings("http://x/token");
  std::vector<std::string> got;
  const auto collect = collectInto(got);
  tokens->get("k", auth, text::Language::en, false, endpoint.fetch(), collect);
  tokens->cancel("k", text::Language::en);
  tokens->get("k", auth, text::Language::en, false, endpoint.fetch(), collect);
  ASSERT_EQ(endpoint.held.size(), 2u);
  endpoint.held[0]({});
  EXPECT_EQ(got, (std::vector<std::string>{"OAuth 2.0: cancelled."}));
  endpoint.held[1]({});
  EXPECT_EQ(got, (std::vector<std::string>{"OAuth 2.0: cancelled.", "t2"}));
}

// A token saved in the settings serves while it is fresh; a stale one is renewed through its
// refresh token, and once renewed (or cleared) the saved one is not taken again.
TEST(OAuthTokenCache, ASavedTokenServesUntilItIsStale) {
  auto now = oauth::Clock::now();
  auto tokens = std::make_shared<oauth::TokenCache>([&now] { return now; });
  FakeEndpoint endpoint{{R"({"access_token":"t2","expires_in":300})"}};
  auto auth = oauthSettings("http://x/token");
  const oauth::Token saved{"saved-1", "Bearer", "r-saved", "", now + std::chrono::seconds(120)};
  auth.oauth2 = oauth::withSavedToken(auth.oauth2, saved);
  EXPECT_EQ(oauth::fromUtcText(auth.oauth2.expiresAt), std::chrono::time_point_cast<std::chrono::seconds>(*saved.expiresAt));
  std::vector<std::string> got;
  const auto collect = collectInto(got);
  tokens->get("k", auth, text::Language::en, false, endpoint.fetch(), collect);
  EXPECT_EQ(got, std::vector<std::string>{"saved-1"});
  EXPECT_TRUE(endpoint.seen.empty());

  now += std::chrono::seconds(100);
  tokens->get("k", auth, text::Language::en, false, endpoint.fetch(), collect);
  EXPECT_EQ(got.back(), "t2");
  ASSERT_EQ(endpoint.seen.size(), 1u);
  EXPECT_THAT(form(endpoint.seen[0]), HasSubstr("grant_type=refresh_token&refresh_token=r-saved"));

  tokens->clear("k");
  EXPECT_FALSE(tokens->peek("k", auth)) << "a cleared token is not taken back from the settings";

  // Times that do not read count as expired; a token without a time never expires.
  for (const char* bad : {"", "2027-01-04 19:45:00", "2027-01-04T19:45:00+01:00", "soon"})
    EXPECT_EQ(oauth::fromUtcText(bad), std::nullopt) << bad;
  auth.oauth2.expiresAt = "tomorrow";
  auth.oauth2.accessToken = "saved-2";
  EXPECT_EQ(oauth::savedToken(auth.oauth2)->expiresAt, oauth::Clock::time_point{});
  auth.oauth2.expiresAt.clear();
  EXPECT_EQ(oauth::savedToken(auth.oauth2)->expiresAt, std::nullopt);
  EXPECT_EQ(oauth::utcText(oauth::Clock::time_point{} + std::chrono::hours(24 * 365)), "1971-01-01T00:00:00Z");
}

// Sends against the peer's authorization server and a resource server that wants its token.
struct OAuthSending : ::testing::Test {
  void SetUp() override {
    const test_support::OAuthServer::Setup setup{VELMORA_SOURCE_DIR "/tests/peers"};
    if (!test_support::OAuthServer::installed(setup.peers))
      GTEST_SKIP() << "npm oauth2-mock-server is not installed (scripts/bootstrap.sh)";
    oauthServer = std::make_unique<test_support::OAuthServer>(folder.path(), setup);
  }
  test_support::TempDir folder;
  std::unique_ptr<test_support::OAuthServer> oauthServer;
  net::HttpClient http;
  std::atomic<int> unauthorizedLeft{0};  // the resource's next answers that are 401
  LoopbackServer resource{[this](const ServedRequest&) {
    if (unauthorizedLeft > 0) {
      --unauthorizedLeft;
      return ServedResponse{401, "", {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}}, ""};
    }
    return ServedResponse{200, "", {}, "ok"};
  }};
  std::shared_ptr<oauth::TokenCache> tokens = std::make_shared<oauth::TokenCache>();
  SendDependencies deps{&http, nullptr, text::Language::en, tokens, "project/env"};
  execution::ExpansionSnapshot snapshot;

  Exchange rest(const model::AuthSettings& auth) {
    model::RestRequest request;
    request.endpoint = resource.url("");
    auto done = std::make_shared<std::promise<Exchange>>();
    auto future = done->get_future();
    sendRestRequest("GET", "/orders", request, auth, snapshot, deps, nullptr,
                    [done](Exchange exchange) { done->set_value(std::move(exchange)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no exchange within 30 s";
      return {};
    }
    return future.get();
  }
  std::vector<std::string> bearers() const {
    std::vector<std::string> out;
    for (const auto& request : resource.requests())
      for (const auto& value : request.values("Authorization")) out.push_back(value);
    return out;
  }
  nlohmann::json tokenRequests() {
    net::HttpRequest request{"GET", oauthServer->url("/test/requests"), {}, std::nullopt, 10000, {}};
    std::promise<net::HttpOutcome> done;
    net::httpRequest(http, request, [&done](net::HttpOutcome outcome) { done.set_value(std::move(outcome)); });
    auto outcome = done.get_future().get();
    return nlohmann::json::parse(std::get<net::HttpResponse>(outcome).body);
  }
};

TEST_F(OAuthSending, ClientCredentialsTokenGoesAlongAndIsFetchedOnce) {
  snapshot.scopes["Project"] = {{"secret", "s3cret"}, {"url", oauthServer->url()}};
  auto auth = oauthSettings("${#Project#url}");
  auth.oauth2.clientSecret = "${#Project#secret}";
  auth.oauth2.scope = "read";
  for (int i = 0; i < 2; ++i) {
    const auto exchange = rest(auth);
    ASSERT_FALSE(exchange.error) << *exchange.error;
    EXPECT_EQ(exchange.response->status, 200);
    EXPECT_EQ(exchange.sent->auth, "OAuth 2.0 token (Client credentials)");
  }
  const auto sent = bearers();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[0], ::testing::StartsWith("Bearer ey"));
  EXPECT_EQ(sent[0], sent[1]);
  const auto claims = oauth::jwtClaims(sent[0].substr(7));
  ASSERT_TRUE(claims);
  EXPECT_EQ(nlohmann::json::parse(*claims)["scope"], "read");
  const auto seen = tokenRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["clientAuth"], "basic");
}

// ${#OAuth2#…}: headers, parameters and project properties read the token the send uses (or,
// for a request without OAuth 2.0 of its own, the project's); the sent record and the cURL
// export show "***" in its place; the token is fetched once.
TEST_F(OAuthSending, TextsReadTheCurrentTokenThroughTheOAuth2Scope) {
  auto sendWith = [&](std::optional<model::AuthSettings> auth, std::vector<model::HeaderEntry> headers) {
    model::RestRequest request;
    request.endpoint = resource.url("");
    request.headers = std::move(headers);
    request.params = {{"type", "${#OAuth2#tokenType}", model::ParamStyle::query, false}};
    auto done = std::make_shared<std::promise<Exchange>>();
    auto future = done->get_future();
    sendRestRequest("GET", "/orders", request, auth, snapshot, deps, nullptr,
                    [done](Exchange exchange) { done->set_value(std::move(exchange)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  };
  const auto auth = oauthSettings(oauthServer->url());
  auto exchange = sendWith(auth, {{"X-Token", "${#OAuth2#accessToken}", true}});
  ASSERT_FALSE(exchange.error) << *exchange.error;
  auto served = resource.requests();
  ASSERT_EQ(served.size(), 1u);
  const std::string token = served[0].values("Authorization").at(0).substr(7);
  EXPECT_EQ(served[0].values("X-Token"), std::vector<std::string>{token});
  EXPECT_EQ(served[0].target, "/orders?type=Bearer");
  EXPECT_THAT(exchange.sent->headers, ::testing::Contains(std::pair<std::string, std::string>{"X-Token", "***"}));
  EXPECT_THAT(exportCurl(*exchange.sent, text::Language::en), Not(HasSubstr(token)));
  EXPECT_TRUE(exchange.unresolved.empty());

  // A 401 renews the token; the header that read it goes out with the new one as well.
  unauthorizedLeft = 1;
  exchange = sendWith(auth, {{"X-Token", "${#OAuth2#accessToken}", true}});
  ASSERT_FALSE(exchange.error) << *exchange.error;
  served = resource.requests();
  ASSERT_EQ(served.size(), 3u);
  EXPECT_EQ(served[1].values("X-Token"), std::vector<std::string>{token});
  EXPECT_NE(served[2].values("Authorization").at(0), "Bearer " + token);
  EXPECT_EQ("Bearer " + served[2].values("X-Token").at(0), served[2].values("Authorization").at(0));
  EXPECT_EQ(tokenRequests().size(), 2u);

  // Without OAuth 2.0 of its own the request reads the project's token, from a project property;
  // a fresh cache fetches it once.
  tokens = std::make_shared<oauth::TokenCache>();
  deps.tokens = tokens;
  deps.projectAuth = auth;
  snapshot.scopes["Project"] = {{"bearer", "Bearer ${#OAuth2#accessToken}"}};
  exchange = sendWith(std::nullopt, {{"Authorization", "${#Project#bearer}", true}});
  ASSERT_FALSE(exchange.error) << *exchange.error;
  served = resource.requests();
  ASSERT_EQ(served.size(), 4u);
  const auto sentAuthorization = served[3].values("Authorization");
  ASSERT_EQ(sentAuthorization.size(), 1u);
  EXPECT_THAT(sentAuthorization[0], ::testing::StartsWith("Bearer ey"));
  EXPECT_THAT(exchange.sent->headers, ::testing::Contains(std::pair<std::string, std::string>{"Authorization", "Bearer ***"}));
  EXPECT_EQ(tokenRequests().size(), 3u);

  // A token that cannot be had: nothing is sent.
  tokens = std::make_shared<oauth::TokenCache>();
  deps.tokens = tokens;
  auto wrong = auth;
  wrong.oauth2.clientSecret = "wrong-secret";
  deps.projectAuth = wrong;
  exchange = sendWith(std::nullopt, {{"X-Token", "${#OAuth2#accessToken}", true}});
  ASSERT_TRUE(exchange.error);
  EXPECT_THAT(*exchange.error, HasSubstr("client id or client secret not accepted"));
  EXPECT_THAT(*exchange.error, HasSubstr("The request was not sent."));
  EXPECT_EQ(resource.requests().size(), 4u);

  // Without any OAuth 2.0 settings the scope is simply unresolved.
  deps.projectAuth.reset();
  exchange = sendWith(std::nullopt, {{"X-Token", "${#OAuth2#accessToken}", true}});
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(exchange.unresolved, (std::vector<std::string>{"#OAuth2#tokenType", "#OAuth2#accessToken"}));
}

// A token saved in the project goes out as it is while it is valid; a saved one that has expired
// (without a refresh token) is fetched anew from the server.
TEST_F(OAuthSending, ASavedTokenIsUsedAndAnExpiredOneRenewed) {
  auto auth = oauthSettings(oauthServer->url());
  auth.oauth2.accessToken = "saved-token-value";
  auth.oauth2.expiresAt = oauth::utcText(oauth::Clock::now() + std::chrono::hours(1));
  auto exchange = rest(auth);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(bearers(), std::vector<std::string>{"Bearer saved-token-value"});
  EXPECT_EQ(tokenRequests().size(), 0u);

  tokens = std::make_shared<oauth::TokenCache>();
  deps.tokens = tokens;
  auth.oauth2.expiresAt = "2020-01-01T00:00:00Z";
  exchange = rest(auth);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  ASSERT_EQ(bearers().size(), 2u);
  EXPECT_THAT(bearers()[1], ::testing::StartsWith("Bearer ey"));
  EXPECT_EQ(tokenRequests().size(), 1u);
}

TEST_F(OAuthSending, PasswordGrantWithTheSecretInTheBody) {
  auto auth = oauthSettings(oauthServer->url());
  auth.oauth2.grant = "password";
  auth.oauth2.clientAuth = "body";
  auth.username = "anna";
  auth.password = "pw";
  const auto exchange = rest(auth);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(exchange.sent->auth, "OAuth 2.0 token (Password (resource owner))");
  const auto claims = oauth::jwtClaims(bearers().at(0).substr(7));
  EXPECT_EQ(nlohmann::json::parse(claims.value_or("{}"))["sub"], "anna");
  const auto seen = tokenRequests();
  EXPECT_EQ(seen.at(0)["clientAuth"], "body");
  EXPECT_EQ(seen.at(0)["body"]["grant_type"], "password");
}

TEST_F(OAuthSending, A401RenewsTheTokenOnceAndSendsAgain) {
  const auto auth = oauthSettings(oauthServer->url());
  unauthorizedLeft = 1;
  auto exchange = rest(auth);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(exchange.response->status, 200);
  EXPECT_EQ(resource.requests().size(), 2u);
  EXPECT_EQ(tokenRequests().size(), 2u);

  // A server that keeps refusing: one renewal, then its 401 is the answer.
  unauthorizedLeft = 5;
  exchange = rest(auth);
  EXPECT_EQ(exchange.response->status, 401);
  EXPECT_EQ(resource.requests().size(), 4u);
  EXPECT_EQ(tokenRequests().size(), 3u);
}

TEST_F(OAuthSending, WrongSecretOrUserSendsNothing) {
  auto auth = oauthSettings(oauthServer->url());
  auth.oauth2.clientSecret = "wrong-secret";
  auto exchange = rest(auth);
  ASSERT_TRUE(exchange.error);
  EXPECT_EQ(*exchange.error,
            "The authorization server refused the token: client id or client secret not accepted (invalid_client: "
            "Client authentication failed). The request was not sent.");
  EXPECT_FALSE(exchange.response);

  auth.oauth2.clientSecret = "s3cret";
  auth.oauth2.grant = "password";
  auth.username = "anna";
  auth.password = "nope-nope";
  deps.language = text::Language::de;
  exchange = rest(auth);
  ASSERT_TRUE(exchange.error);
  EXPECT_THAT(*exchange.error, HasSubstr("Benutzer, Passwort oder Refresh-Token nicht akzeptiert"));
  EXPECT_THAT(*exchange.error, Not(HasSubstr("nope-nope")));
  EXPECT_TRUE(resource.requests().empty());
}

// A token endpoint that answers wrongly: HTML, nothing, JSON without a token. Each answer has a
// path of its own, so the server's thread only reads what was fixed before it started.
TEST_F(OAuthSending, BadTokenEndpointsNeverLetTheRequestOut) {
  const std::map<std::string, ServedResponse> answers{
      {"/html", {200, "", {{"Content-Type", "text/html"}}, "<html><body>Sign in</body></html>"}},
      {"/empty", {200, "", {}, ""}},
      {"/no-token", {200, "", {{"Content-Type", "application/json"}}, R"({"token_type":"Bearer"})"}},
  };
  LoopbackServer endpoint{[answers](const ServedRequest& request) {
    const auto it = answers.find(request.target);
    return it != answers.end() ? it->second : ServedResponse{404, "", {}, ""};
  }};
  const std::pair<std::string, std::string> cases[] = {
      {"/html", "other than JSON (text/html)"},
      {"/empty", "answered 200 with an empty body"},
      {"/no-token", "without an access_token"},
  };
  for (const auto& [path, expected] : cases) {
    const auto exchange = rest(oauthSettings(endpoint.url(path)));
    ASSERT_TRUE(exchange.error) << expected;
    EXPECT_THAT(*exchange.error, HasSubstr(expected));
  }
  EXPECT_TRUE(resource.requests().empty());
  EXPECT_EQ(endpoint.requests().size(), 3u);
}

// An issuer without a token URL: the token URL comes from its OpenID configuration.
TEST_F(OAuthSending, TheIssuersDiscoveryDocumentNamesTheTokenUrl) {
  auto auth = oauthSettings("");
  auth.oauth2.issuer = oauthServer->url("/");
  const auto exchange = rest(auth);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(bearers().size(), 1u);

  auth.oauth2.issuer = resource.url("/nowhere");
  tokens = std::make_shared<oauth::TokenCache>();
  deps.tokens = tokens;
  const auto refused = rest(auth);
  ASSERT_TRUE(refused.error);
  EXPECT_THAT(*refused.error, HasSubstr("/nowhere/.well-known/openid-configuration answered 200 without an OpenID configuration."));
  EXPECT_EQ(bearers().size(), 1u);
}

TEST(OAuthDiscovery, DocumentsWithoutATokenEndpointAreRefused) {
  EXPECT_EQ(oauth::discoveryUrl(" https://id.example/realms/a/ "), "https://id.example/realms/a/.well-known/openid-configuration");
  auto found = oauth::readDiscovery(answer(200, R"({"token_endpoint":"https://id.example/t","authorization_endpoint":"https://id.example/a"})"),
                                    "https://id.example", text::Language::en);
  ASSERT_TRUE(std::holds_alternative<oauth::Discovered>(found));
  EXPECT_EQ(std::get<oauth::Discovered>(found).authorizationEndpoint, "https://id.example/a");
  found = oauth::readDiscovery(answer(200, R"({"issuer":"x"})"), "https://id.example", text::Language::en);
  EXPECT_EQ(std::get<std::string>(found), "The OpenID configuration https://id.example/.well-known/openid-configuration names no token_endpoint.");
  found = oauth::readDiscovery(answer(404, "<html/>", "text/html"), "https://id.example", text::Language::en);
  EXPECT_THAT(std::get<std::string>(found), HasSubstr("answered 404 without an OpenID configuration"));
}

TEST(OAuthPkce, S256OfThePublishedVerifierAndTheAuthorizationRequest) {
  EXPECT_EQ(net::auth::pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const auto pkce = net::auth::makePkce();
  EXPECT_EQ(pkce.verifier.size(), 43u);
  EXPECT_NE(pkce.verifier, net::auth::makePkce().verifier);
  auto auth = oauthSettings("https://id.example/token");
  auth.oauth2.authorizationUrl = "https://id.example/authorize?prompt=login";
  auth.oauth2.scope = "openid profile";
  EXPECT_EQ(oauth::authorizationRequestUrl(auth, "http://127.0.0.1:5/callback", "st", "ch"),
            "https://id.example/authorize?prompt=login&response_type=code&client_id=velmora-test"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback&scope=openid%20profile&state=st&code_challenge=ch"
            "&code_challenge_method=S256");
}

// The value of `name` in the query of `url`, percent-decoded (enough for the addresses here).
std::string queryValue(const std::string& url, const std::string& name) {
  const auto at = url.find("&" + name + "=");
  if (at == std::string::npos) return "";
  std::string raw = url.substr(at + name.size() + 2, url.find('&', at + 1) - at - name.size() - 2), out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// The browser stands in as an HTTP client that follows the authorization server's redirect
// back to the listener; another one forges the redirect with a wrong state.
TEST_F(OAuthSending, AuthorizationCodeWithPkceThroughTheBrowser) {
  std::vector<std::string> opened;
  std::mutex openedMutex;
  auto browser = [this, &opened, &openedMutex](const std::string& url) {
    std::lock_guard lock(openedMutex);
    opened.push_back(url);
    net::httpRequest(http, {"GET", url, {}, std::nullopt, 10000, {}}, [](net::HttpOutcome) {});
  };
  tokens = std::make_shared<oauth::TokenCache>([] { return oauth::Clock::now(); }, browser);
  deps.tokens = tokens;
  auto auth = oauthSettings("");
  auth.oauth2.issuer = oauthServer->url("/");  // names both endpoints
  auth.oauth2.grant = "authorizationCode";
  auth.oauth2.scope = "openid";
  const auto exchange = rest(auth);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(exchange.sent->auth, "OAuth 2.0 token (Authorization code (PKCE, browser))");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0], HasSubstr("code_challenge_method=S256"));
  EXPECT_THAT(queryValue(opened[0], "redirect_uri"), ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/callback"));
  const auto seen = tokenRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"]["grant_type"], "authorization_code");
  EXPECT_EQ(seen[0]["body"]["code_verifier"].get<std::string>().size(), 43u);
  EXPECT_EQ(bearers().size(), 1u);

  auto forger = [this](const std::string& url) {
    const std::string back = queryValue(url, "redirect_uri") + "?code=stolen&state=forged";
    net::httpRequest(http, {"GET", back, {}, std::nullopt, 10000, {}}, [](net::HttpOutcome) {});
  };
  tokens = std::make_shared<oauth::TokenCache>([] { return oauth::Clock::now(); }, forger);
  deps.tokens = tokens;
  const auto forged = rest(auth);
  ASSERT_TRUE(forged.error);
  EXPECT_THAT(*forged.error, HasSubstr("does not belong to this sign-in (state differs)"));

  tokens = std::make_shared<oauth::TokenCache>([] { return oauth::Clock::now(); }, [](const std::string&) {},
                                               std::chrono::milliseconds(200));
  deps.tokens = tokens;
  const auto abandoned = rest(auth);
  ASSERT_TRUE(abandoned.error);
  EXPECT_THAT(*abandoned.error, HasSubstr("No answer from the browser"));
  EXPECT_EQ(bearers().size(), 1u);
  EXPECT_EQ(tokenRequests().size(), 1u);

  // Cancelled while the browser is open: answered at once, the loopback listener closes.
  std::promise<std::string> openedAt;
  tokens = std::make_shared<oauth::TokenCache>([] { return oauth::Clock::now(); },
                                               [&openedAt](const std::string& url) { openedAt.set_value(url); });
  std::promise<oauth::TokenResult> answered;
  tokens->get("browser", auth, text::Language::en, false, oauth::fetchOver(http),
              [&answered](oauth::TokenResult result) { answered.set_value(std::move(result)); });
  auto url = openedAt.get_future();
  ASSERT_EQ(url.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const std::string callback = queryValue(url.get(), "redirect_uri");
  tokens->cancel("browser", text::Language::en);
  auto result = answered.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(std::get<std::string>(result.get()), "OAuth 2.0: cancelled.");
  std::promise<net::HttpOutcome> reply;
  net::httpRequest(http, {"GET", callback + "?code=late&state=x", {}, std::nullopt, 2000, {}},
                   [&reply](net::HttpOutcome outcome) { reply.set_value(std::move(outcome)); });
  EXPECT_TRUE(std::holds_alternative<net::Failure>(reply.get_future().get()))
      << "the listener still answers after the cancellation";
  EXPECT_EQ(tokenRequests().size(), 1u);
}

// The device grant against a small fixture: the user is told where to enter the code, the
// token endpoint says "pending" once, then gives the token; a refusal ends the polling.
TEST_F(OAuthSending, DeviceCodeIsShownAndPolledUntilTheUserIsDone) {
  std::atomic<int> polls{0};
  std::atomic<bool> deny{false};
  LoopbackServer endpoint{[&](const ServedRequest& request) {
    const auto json = ServedResponse{200, "", {{"Content-Type", "application/json"}}, ""};
    auto answer = json;
    if (request.target == "/device") {
      answer.body = R"({"device_code":"dc-1","user_code":"WDJB-MJHT","verification_uri":"https://id.example/device","interval":0,"expires_in":30})";
    } else if (deny) {
      answer.status = 400;
      answer.body = R"({"error":"access_denied"})";
    } else if (polls++ == 0) {
      answer.status = 400;
      answer.body = R"({"error":"authorization_pending"})";
    } else {
      answer.body = R"({"access_token":"device-token","expires_in":60})";
    }
    return answer;
  }};
  std::vector<std::string> told;
  std::mutex toldMutex;
  tokens = std::make_shared<oauth::TokenCache>([] { return oauth::Clock::now(); }, [](const std::string&) {},
                                               oauth::authorizationTimeout, [&](const std::string& message) {
                                                 std::lock_guard lock(toldMutex);
                                                 told.push_back(message);
                                               });
  deps.tokens = tokens;
  auto auth = oauthSettings(endpoint.url("/token"));
  auth.oauth2.grant = "deviceCode";
  auth.oauth2.deviceAuthorizationUrl = endpoint.url("/device");
  const auto exchange = rest(auth);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(bearers(), std::vector<std::string>{"Bearer device-token"});
  EXPECT_EQ(told, std::vector<std::string>{"To sign in, open https://id.example/device and enter the code WDJB-MJHT"});
  EXPECT_EQ(polls.load(), 2);
  const auto requests = endpoint.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_THAT(requests[1].body, HasSubstr("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dc-1"));

  deny = true;
  tokens->clear(oauth::cacheKey("project/env", auth));
  const auto denied = rest(auth);
  ASSERT_TRUE(denied.error);
  EXPECT_THAT(*denied.error, HasSubstr("refused the token: error (access_denied)"));
  EXPECT_EQ(bearers().size(), 1u);
}

// A window shows the code itself (the prompt instead of the line of text); cancelling answers
// the waiting callers at once and stops the polling.
TEST_F(OAuthSending, ADeviceGrantShownInAWindowStopsPollingWhenCancelled) {
  std::atomic<int> polls{0};
  LoopbackServer endpoint{[&](const ServedRequest& request) {
    ServedResponse answer{400, "", {{"Content-Type", "application/json"}}, R"({"error":"authorization_pending"})"};
    if (request.target == "/device") {
      answer.status = 200;
      answer.body = R"({"device_code":"dc-2","user_code":"QX-42","verification_uri":"https://id.example/device",)"
                    R"("verification_uri_complete":"https://id.example/device?user_code=QX-42","interval":0,"expires_in":60})";
    } else if (request.target == "/token") {
      ++polls;
    }
    return answer;
  }};
  auto auth = oauthSettings(endpoint.url("/token"));
  auth.oauth2.grant = "deviceCode";
  auth.oauth2.deviceAuthorizationUrl = endpoint.url("/device");
  std::promise<oauth::DevicePrompt> shown;
  std::promise<oauth::TokenResult> answered;
  tokens->get("k", auth, text::Language::en, false, oauth::fetchOver(http),
              [&](oauth::TokenResult result) { answered.set_value(std::move(result)); },
              [&](const oauth::DevicePrompt& prompt) { shown.set_value(prompt); });
  auto prompt = shown.get_future();
  ASSERT_EQ(prompt.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto device = prompt.get();
  EXPECT_EQ(device.userCode, "QX-42");
  EXPECT_EQ(device.verificationUri, "https://id.example/device");
  EXPECT_EQ(device.verificationUriComplete, "https://id.example/device?user_code=QX-42");
  EXPECT_GT(device.expiresAt, oauth::Clock::now() + std::chrono::seconds(50));
  // Interval 0: it polls as fast as the server answers until cancelled.
  const auto pollingBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (polls < 2 && std::chrono::steady_clock::now() < pollingBy) std::this_thread::yield();
  ASSERT_GE(polls.load(), 2);

  tokens->cancel("k", text::Language::en);
  auto result = answered.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(std::get<std::string>(result.get()), "OAuth 2.0: cancelled.");
  // At most the poll already under way still arrives, however many answers go by meanwhile
  // (a poller that went on at interval 0 would ask again after each).
  const int atCancel = polls;
  for (int i = 0; i < 20; ++i) {
    std::promise<net::HttpOutcome> later;
    net::httpRequest(http, {"GET", endpoint.url("/marker"), {}, std::nullopt, 5000, {}},
                     [&](net::HttpOutcome outcome) { later.set_value(std::move(outcome)); });
    later.get_future().wait();
  }
  EXPECT_LE(polls.load(), atCancel + 1);
  EXPECT_FALSE(tokens->peek("k", auth));
}

// A send shows no code itself: the window's notices show its grant under a flow id and end it
// when the token comes; cancelling that flow ends the send without sending anything.
TEST_F(OAuthSending, ADeviceGrantOfASendIsANoticeUntilItEnds) {
  std::atomic<bool> approved{false};
  LoopbackServer endpoint{[&](const ServedRequest& request) {
    ServedResponse answer{200, "", {{"Content-Type", "application/json"}}, R"({"access_token":"device-token","expires_in":60})"};
    if (request.target == "/device") {
      answer.body = R"({"device_code":"dc-3","user_code":"NT-7","verification_uri":"https://id.example/device","interval":0,"expires_in":60})";
    } else if (!approved) {
      answer.status = 400;
      answer.body = R"({"error":"authorization_pending"})";
    }
    return answer;
  }};
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    void add(std::string event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
      changed.notify_all();
    }
    std::vector<std::string> waitFor(std::size_t count) {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
      return events;
    }
  };
  auto seen = std::make_shared<Seen>();
  auto notices = std::make_shared<oauth::DeviceNotices>();
  notices->shown = [seen](const std::string& flow, const oauth::DevicePrompt& prompt) {
    seen->add("shown " + flow + " " + prompt.userCode + " " + prompt.verificationUri);
  };
  notices->ended = [seen](const std::string& flow) { seen->add("ended " + flow); };
  tokens->noticeDevices(notices);
  auto auth = oauthSettings(endpoint.url("/token"));
  auth.oauth2.grant = "deviceCode";
  auth.oauth2.deviceAuthorizationUrl = endpoint.url("/device");

  auto sending = std::async(std::launch::async, [&] { return rest(auth); });
  EXPECT_EQ(seen->waitFor(1), std::vector<std::string>{"shown device-1 NT-7 https://id.example/device"});
  approved = true;
  const auto exchange = sending.get();
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_EQ(bearers(), std::vector<std::string>{"Bearer device-token"});
  EXPECT_EQ(seen->waitFor(2).back(), "ended device-1");

  approved = false;
  tokens->clear(oauth::cacheKey("project/env", auth));
  sending = std::async(std::launch::async, [&] { return rest(auth); });
  ASSERT_EQ(seen->waitFor(3).back(), "shown device-2 NT-7 https://id.example/device");
  tokens->cancelFlow("device-1", text::Language::en);  // ended already: nothing happens
  tokens->cancelFlow("device-2", text::Language::en);
  const auto cancelled = sending.get();
  ASSERT_TRUE(cancelled.error);
  EXPECT_EQ(*cancelled.error, "OAuth 2.0: cancelled. The request was not sent.");
  EXPECT_EQ(seen->waitFor(4).back(), "ended device-2");
  EXPECT_EQ(bearers().size(), 1u);
}

TEST_F(OAuthSending, SoapSendsAndTheCurlExportNameTheTokenWithoutIt) {
  model::SoapRequest request;
  request.endpoint = resource.url("/svc");
  request.body = "<e/>";
  SoapSettings settings{"1.1", "urn:a", oauthSettings(oauthServer->url())};
  auto done = std::make_shared<std::promise<Exchange>>();
  auto future = done->get_future();
  sendSoapRequest(request, settings, snapshot, deps, nullptr, [done](Exchange e) { done->set_value(std::move(e)); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto exchange = future.get();
  ASSERT_FALSE(exchange.error) << *exchange.error;
  ASSERT_EQ(bearers().size(), 1u);
  const std::string curl = exportCurl(*exchange.sent, text::Language::en);
  EXPECT_THAT(curl, HasSubstr("# Velmora adds the authentication when sending: OAuth 2.0 token (Client credentials)"));
  EXPECT_THAT(curl, Not(HasSubstr(bearers()[0].substr(7, 20))));
  EXPECT_THAT(curl, Not(HasSubstr("s3cret")));
}

}  // namespace
}  // namespace velmora::requests
