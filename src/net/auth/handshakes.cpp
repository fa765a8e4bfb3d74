/*
 * Drives Digest and NTLM logins as chains of callbacks. A driver sends a first leg through
 * SendLeg, looks at the response in a continuation, and either passes the result to the caller's
 * done or sends one more leg with the computed Authorization value. That second leg gets done
 * itself as its continuation, so a handshake never exceeds two legs. Errors from parsing and
 * computing become Failure texts on the way. The two exchange functions supply the SendLeg and
 * differ in whose HTTP client carries the legs.
 */
#include "net/auth/handshakes.h"

#include "net/auth/digest.h"
#include "net/auth/ntlm.h"
#include "net/base64.h"
#include "net/http_client.h"
#include "net/transport_error.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

namespace velmora::net::auth {

namespace {

constexpr const char* kNoNtlmOffered = "Der Server bietet kein NTLM an (WWW-Authenticate enthält keine NTLM-Challenge)";
// Also serves as the beginning of the longer message for invalid base64.
constexpr const char* kUnreadableNtlmChallenge = "NTLM-Challenge nicht lesbar";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// WWW-Authenticate values in order, without those that carry bytes outside visible ASCII and tab.
std::vector<std::string_view> challenges(const RawResponse& response) {
  // The views point into the response's headers, so the response must stay alive and unmoved while
  // they are used.
  std::vector<std::string_view> out;
  for (const auto& [name, value] : response.headers) {
    // Prefix match plus a length of 16 amounts to comparing the whole name without regard to case.
    if (!startsWithIgnoringCase(name, "www-authenticate") || name.size() != 16) continue;
    // One unreadable value is dropped as a whole; the others still count.
    bool readable = std::all_of(value.begin(), value.end(), [](char c) {
      auto b = static_cast<unsigned char>(c);
      return b == '\t' || (b >= 32 && b <= 126);
    });
    if (readable) out.emplace_back(value);
  }
  return out;
}

// The digest's request-URI: exactly the target the client sends (path and query as encoded).
std::variant<std::string, Failure> requestUri(const std::string& url) {
  auto target = requestTarget(url);
  // The first listed cause is preferred to the general description when there is one.
  if (auto* error = std::get_if<TransportError>(&target))
    return Failure{"Ungültige Adresse: " + (error->causes.empty() ? error->description : error->causes.front())};
  return std::get<std::string>(target);
}

// Answers the first Digest challenge of a 401, or says why it cannot.
std::variant<std::string, Failure> answerDigest(const RawResponse& response, const PreparedRequest& request,
                                                const HostAuth& auth, const HandshakeSources& sources, bool* offered) {
  auto values = challenges(response);
  auto chosen = std::find_if(values.begin(), values.end(),
                             [](std::string_view v) { return startsWithIgnoringCase(trim(v), "digest"); });
  *offered = chosen != values.end();
  // The empty Failure is a mere placeholder. The caller has to look at offered before it looks at
  // the returned variant.
  if (!*offered) return Failure{};
  auto uri = requestUri(request.url);
  if (auto* failure = std::get_if<Failure>(&uri)) return *failure;
  auto challenge = parseDigestChallenge(*chosen);
  if (auto* error = std::get_if<DigestError>(&challenge))
    return Failure{"Digest-Challenge nicht lesbar: " + error->description};
  // The fields follow the declaration order of DigestCredentials. The nonce count is 1 because a
  // handshake answers the nonce it was just given once, with a newly drawn cnonce.
  DigestCredentials credentials{auth.username, auth.password, request.method, std::get<std::string>(uri),
                                request.body, sources.cnonce(), 1};
  auto header = digestAuthorization(std::get<DigestChallenge>(challenge), credentials);
  if (auto* error = std::get_if<DigestError>(&header))
    return Failure{"Digest-Anmeldung fehlgeschlagen: " + error->description};
  return std::get<std::string>(header);
}

// The NTLM token of a 401: the first ", "-separated piece of any value that begins with "NTLM ".
std::optional<std::string_view> ntlmToken(const RawResponse& response) {
  for (std::string_view value : challenges(response)) {
    // Several schemes may share one value: "Negotiate, NTLM abcd" is cut into "Negotiate" and
    // "NTLM abcd", and the token is "abcd".
    for (std::size_t start = 0;;) {
      std::size_t end = value.find(", ", start);
      std::string_view piece = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      // The space belongs to the prefix, so a bare "NTLM" offer without a token does not match and
      // the search goes on.
      if (startsWithIgnoringCase(piece, "NTLM ")) return trim(piece.substr(5));
      if (end == std::string_view::npos) break;
      start = end + 2;
    }
  }
  return std::nullopt;
}

// Goes from header text to bytes to parsed challenge to AUTHENTICATE message, and stops with a
// Failure at the first step that does not work out.
std::variant<std::string, Failure> answerNtlm(const RawResponse& response, const NtlmIdentity& identity,
                                              const HandshakeSources& sources) {
  auto token = ntlmToken(response);
  if (!token) return Failure{kNoNtlmOffered};
  auto bytes = decodeBase64(*token);
  if (!bytes) return Failure{std::string(kUnreadableNtlmChallenge) + ": invalid base64 text"};
  auto challenge = parseNtlmChallenge(*bytes);
  if (!challenge) return Failure{kUnreadableNtlmChallenge};
  // Client challenge and time are drawn here, after the server's challenge has been read, so
  // failed parsing uses up neither.
  auto message = ntlmAuthenticate(identity, *challenge, sources.clientChallenge(), sources.timestamp());
  if (auto* error = std::get_if<NtlmError>(&message)) return Failure{"NTLM: " + error->description};
  return "NTLM " + base64(std::get<Bytes>(message));
}

}  // namespace

// Holds the functions, not their results: each value is produced when an answer needs it. The
// order must match the members of HandshakeSources.
HandshakeSources defaultSources() { return {randomCnonce, randomClientChallenge, ntlmTimestampNow}; }

void runDigest(const PreparedRequest& request, const HostAuth& auth, SendLeg send, ExchangeDone done,
               HandshakeSources sources) {
  // Request, credentials and send are copied into the continuation, because the caller's
  // references may be gone when the response arrives. It is mutable so that done can be moved out.
  auto first = [request, auth, send, done = std::move(done), sources = std::move(sources)](ExchangeResult result) mutable {
    auto* response = std::get_if<RawResponse>(&result);
    // A transport failure or a status other than 401 is final and is passed on unchanged.
    if (!response || response->status != 401) return done(std::move(result));
    bool offered = false;
    auto answer = answerDigest(*response, request, auth, sources, &offered);
    // The response pointer looks into result, so result may be moved only now that the answer has
    // been computed.
    if (!offered) return done(std::move(result));  // a 401 without a Digest challenge is the result
    if (auto* failure = std::get_if<Failure>(&answer)) return done(std::move(*failure));
    // Passing done directly makes the second response final: another 401, for instance after a
    // wrong password, reaches the caller instead of starting a new round.
    send(std::move(std::get<std::string>(answer)), std::move(done));
  };
  auto firstLeg = send;
  firstLeg(std::nullopt, std::move(first));
}

void runNtlm(const HostAuth& auth, SendLeg send, ExchangeDone done, HandshakeSources sources) {
  // Resolved once, so that both messages carry the same workstation name.
  NtlmIdentity identity = ntlmIdentity(auth.username, auth.password, auth.domain, auth.workstation);
  auto negotiate = ntlmNegotiate(identity.workstation);
  // A workstation name too long for its field ends the call here, before anything has been sent.
  if (auto* error = std::get_if<NtlmError>(&negotiate)) return done(Failure{"NTLM: " + error->description});
  auto second = [identity, send, done = std::move(done), sources = std::move(sources)](ExchangeResult result) mutable {
    auto* response = std::get_if<RawResponse>(&result);
    if (!response || response->status != 401) return done(std::move(result));
    auto answer = answerNtlm(*response, identity, sources);
    if (auto* failure = std::get_if<Failure>(&answer)) return done(std::move(*failure));
    // The server ties its challenge to the connection it was sent on, so this leg has to reuse the
    // one from the first leg.
    send(std::move(std::get<std::string>(answer)), std::move(done));
  };
  auto firstLeg = send;
  firstLeg("NTLM " + base64(std::get<Bytes>(negotiate)), std::move(second));
}

void digestExchange(HttpClient& shared, PreparedRequest request, const HostAuth& auth, ExchangeDone done) {
  // Shared by the copies of the SendLeg, so the request stays alive until the last leg no longer
  // needs it.
  auto prepared = std::make_shared<const PreparedRequest>(std::move(request));
  // The client is captured by reference and must outlive the whole exchange.
  SendLeg send = [&shared, prepared](std::optional<std::string> authorization, ExchangeDone legDone) {
    sendAndClassify(shared, *prepared, std::move(authorization), std::move(legDone));
  };
  runDigest(*prepared, auth, std::move(send), std::move(done));
}

void ntlmExchange(HttpClient&, PreparedRequest request, const HostAuth& auth, ExchangeDone done) {
  // The client's last owner may be its own thread (the final callback runs there), and its
  // destructor joins that thread: so it is always destroyed on a short-lived thread of its own.
  std::shared_ptr<HttpClient> client;
  try {
    // HTTP/1.1 with a single idle connection lets the second leg pick up the connection of the
    // first, which NTLM depends on since it authenticates a connection and not a request.
    client.reset(new HttpClient(HttpClient::Options{.http1Only = true, .maxIdleConnections = 1, .eventThreads = 1}), [](HttpClient* finished) {
      // Detached, so the thread releasing the last reference does not wait for the destructor's
      // join.
      std::thread([owned = std::unique_ptr<HttpClient>(finished)]() mutable { owned.reset(); }).detach();
    });
  } catch (const std::exception& e) {
    // A client that cannot be created is reported like a failed connection, through done and not
    // as an exception.
    return done(Failure{classifyError(TransportError{TransportError::Kind::connect, e.what(), {}})});
  }
  auto prepared = std::make_shared<const PreparedRequest>(std::move(request));
  // Each copy of the SendLeg owns a share of the client as well, which covers the time between the
  // legs.
  SendLeg send = [client, prepared](std::optional<std::string> authorization, ExchangeDone legDone) {
    sendAndClassify(*client, *prepared, std::move(authorization), std::move(legDone));
  };
  // The final callback keeps the client alive until the last leg has been answered.
  runNtlm(auth, std::move(send), [client, done = std::move(done)](ExchangeResult result) { done(std::move(result)); });
}

}  // namespace velmora::net::auth
