#pragma once
// Bytes from the system's cryptographic generator, for nonces, challenges and ids.
#include <span>

namespace velmora::base {

// Fills `out`; false when the generator failed. Callers report that and never fall back to a
// predictable value.
[[nodiscard]] bool fillRandom(std::span<unsigned char> out);

}  // namespace velmora::base
