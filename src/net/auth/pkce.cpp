#include "net/auth/pkce.h"

#include "base/random.h"
#include "net/base64.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace velmora::net::auth {
namespace {

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (!base::fillRandom({reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()}))
    throw std::runtime_error("no randomness for the authorization request");
  return bytes;
}

}  // namespace

std::string pkceChallenge(const std::string& verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

Pkce makePkce() {
  Pkce pkce;
  pkce.verifier = base64Url(randomBytes(32));
  pkce.challenge = pkceChallenge(pkce.verifier);
  return pkce;
}

std::string randomState() { return base64Url(randomBytes(32)); }

}  // namespace velmora::net::auth
