// Server challenges are outside input: Digest challenge parsing and answering, NTLM CHALLENGE
// parsing and the AUTHENTICATE message built from whatever parsed.
#include "net/auth/digest.h"
#include "net/auth/ntlm.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace velmora::net::auth;
  auto digest = parseDigestChallenge(input);
  if (auto* challenge = std::get_if<DigestChallenge>(&digest))
    (void)digestAuthorization(*challenge, {"user", "password", "GET", "/", std::string("body"), "cnonce", 1});
  if (auto ntlm = parseNtlmChallenge(input))
    (void)ntlmAuthenticate({"DOMAIN", "user", "password", "VELMORA"}, *ntlm, Challenge8{}, 0);
  return 0;
}
