#pragma once
// Proof Key for Code Exchange (RFC 7636, S256) and the random `state` of an authorization
// request: fresh randomness from OpenSSL for every authorization.
#include <string>

namespace velmora::net::auth {

struct Pkce {
  std::string verifier;   // 43 characters of base64url
  std::string challenge;  // base64url(SHA-256(verifier)), no padding
};

Pkce makePkce();
// The S256 challenge of `verifier`.
std::string pkceChallenge(const std::string& verifier);
// 32 random bytes as base64url.
std::string randomState();

}  // namespace velmora::net::auth
