#pragma once
// The Digest and NTLM handshakes: which request goes out with which Authorization value, and
// which response is the final one. Written against one seam, `SendLeg`, so the drivers know
// nothing of the HTTP client; `digestExchange` and `ntlmExchange` plug them into it.
#include "net/authentication.h"
#include "net/http_types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora::net::auth {

// Sends the call's complete request once more (method, address, all headers, body, time-out),
// with `authorization` appended after the request's own headers when given, and calls `done`
// once with the whole response or the classified failure text.
using SendLeg = std::function<void(std::optional<std::string> authorization, ExchangeDone done)>;

// Randomness and time of a handshake; tests fix them.
struct HandshakeSources {
  std::function<std::string()> cnonce;                       // Digest client nonce
  std::function<std::array<std::uint8_t, 8>()> clientChallenge;  // NTLMv2 client challenge
  std::function<std::uint64_t()> timestamp;                  // NTLMv2 time, FILETIME ticks
};
HandshakeSources defaultSources();

// Digest: a first leg without credentials; on a 401 with a Digest challenge a second leg with
// the computed answer, whose response is final. Anything else ends after the first leg.
void runDigest(const PreparedRequest& request, const HostAuth& auth, SendLeg send, ExchangeDone done,
               HandshakeSources sources = defaultSources());

// NTLM: NEGOTIATE, then (on 401) AUTHENTICATE answering the server's CHALLENGE; all legs must
// use one connection of a client of the call's own.
void runNtlm(const HostAuth& auth, SendLeg send, ExchangeDone done, HandshakeSources sources = defaultSources());

// The two schemes as exchanges of the transport (same shape as `AuthExchange`): Digest over the
// shared client, NTLM over a fresh HTTP/1.1 client with one idle connection, dropped at the end.
void digestExchange(HttpClient& shared, PreparedRequest request, const HostAuth& auth, ExchangeDone done);
void ntlmExchange(HttpClient& shared, PreparedRequest request, const HostAuth& auth, ExchangeDone done);

}  // namespace velmora::net::auth
