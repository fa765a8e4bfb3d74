#pragma once
// Ports on 127.0.0.1 for servers that tests start as separate programs.
#include <sys/types.h>

#include <cstdint>

namespace velmora::test_support {

// A port that was free a moment ago (the kernel's choice for port 0). Another program may take it
// before it is used: start the server with it, check `listensOn`, and try another one if not.
std::uint16_t freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:port right now.
bool acceptsOnLoopback(std::uint16_t port);

// Whether process `pid` itself listens on TCP `port` (not some other program that took it).
bool listensOn(pid_t pid, std::uint16_t port);

// A port on 127.0.0.1 bound but never listening: a connection to it is refused, and no other
// program can take it while this lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace velmora::test_support
