#pragma once
// Ports on 127.0.0.1 for servers that tests start as separate programs.
#include <cstdint>

namespace velmora::testing {

// A port that was free a moment ago (the kernel's choice for port 0).
std::uint16_t freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:port right now.
bool acceptsOnLoopback(std::uint16_t port);

}  // namespace velmora::testing
