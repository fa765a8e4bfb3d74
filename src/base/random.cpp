#include "base/random.h"

#include <openssl/rand.h>

#include <limits>

namespace velmora::base {

bool fillRandom(std::span<unsigned char> out) {
  if (out.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace velmora::base
