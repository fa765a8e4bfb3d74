#pragma once
// HTTP Digest access authentication (RFC 7616, answering RFC 2617 servers too): reading a
// challenge and computing the Authorization value. Plain functions, checked against the RFC examples.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::net::auth {

// Why a challenge cannot be read or answered (the component's own description).
struct DigestError {
  std::string description;
};

struct DigestChallenge {
  std::string realm;
  std::string nonce;
  std::optional<std::string> opaque;
  std::optional<std::string> algorithm;  // as sent; absent means MD5
  std::vector<std::string> qop;          // offered quality-of-protection values, empty: none (RFC 2069 style)
  bool userhash = false;
};

// Reads one WWW-Authenticate value that begins with the scheme "Digest" (any case).
// Fails with a description when the value is no readable Digest challenge.
std::variant<DigestChallenge, DigestError> parseDigestChallenge(std::string_view headerValue);

struct DigestCredentials {
  std::string username;
  std::string password;
  std::string method;                // e.g. GET
  std::string uri;                   // the request-URI: path, and "?query" when there is one
  std::optional<std::string> body;   // for qop auth-int
  std::string cnonce;                // fresh per call
  unsigned nonceCount = 1;
};

// The Authorization header value ("Digest username=..., response=..."), or why it cannot be
// computed (an algorithm or qop that is not supported). Prefers qop auth over auth-int.
std::variant<std::string, DigestError> digestAuthorization(const DigestChallenge& challenge,
                                                        const DigestCredentials& credentials);

// A fresh random client nonce.
std::string randomCnonce();

}  // namespace velmora::net::auth
