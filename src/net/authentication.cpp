/*
 * Maps a credential kind to the function that runs the call's exchange. Basic and bearer build an
 * Authorization value and, like the fallback without credentials, finish in one sendAndClassify
 * call; digest and NTLM plug in their handshakes through the same signature. The request and the
 * done callback are passed by value and moved along.
 */
#include "net/authentication.h"

#include "net/auth/handshakes.h"
#include "net/base64.h"
#include "net/transport_error.h"

#include <utility>

namespace velmora::net {
namespace {

void withoutCredentials(HttpClient& shared, PreparedRequest request, const HostAuth&, ExchangeDone done) {
  sendAndClassify(shared, std::move(request), std::nullopt, std::move(done));
}

// Preemptive: the credentials go with the one request, no challenge is awaited.
void basic(HttpClient& shared, PreparedRequest request, const HostAuth& auth, ExchangeDone done) {
  sendAndClassify(shared, std::move(request), "Basic " + base64(auth.username + ":" + auth.password), std::move(done));
}

void bearer(HttpClient& shared, PreparedRequest request, const HostAuth& auth, ExchangeDone done) {
  sendAndClassify(shared, std::move(request), "Bearer " + auth.token, std::move(done));
}

struct Scheme {
  std::string_view kind;
  AuthExchange exchange;
};

// A new kind needs only a row here, with a function that matches AuthExchange.
constexpr Scheme schemes[] = {
    {"basic", basic},
    {"bearer", bearer},
    {"digest", auth::digestExchange},
    {"ntlm", auth::ntlmExchange},
};

}  // namespace

void sendAndClassify(HttpClient& client, PreparedRequest request, std::optional<std::string> authorization,
                     ExchangeDone done) {
  // The callback takes over done, as the result may arrive after this function returned. Only a
  // TransportError becomes a Failure; a response goes on whatever its status.
  sendOnce(client, std::move(request), std::move(authorization), [done = std::move(done)](SendResult result) {
    if (auto* error = std::get_if<TransportError>(&result)) done(Failure{classifyError(*error)});
    else done(std::move(std::get<RawResponse>(result)));
  });
}

AuthExchange authExchangeFor(std::string_view kind) {
  for (const auto& scheme : schemes)
    if (scheme.kind == kind) return scheme.exchange;
  return withoutCredentials;
}

}  // namespace velmora::net
