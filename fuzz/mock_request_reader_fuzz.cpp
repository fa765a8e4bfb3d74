// The mock listener's request reader on arbitrary bytes from a client: the bytes are written to a
// running mock over loopback and the writing side closed; every request read is answered at
// once, and the listener must end the connection by itself (an answer, an error answer or a
// close) without crashing.
#include "net/mock/mock_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

using namespace velmora::net::mock;
using namespace std::chrono_literals;

struct Answering : MockConsumer {
  MockServers* servers = nullptr;
  void deliver(const MockRequestEvent& event, DeliveryReport report) override {
    report(true);
    servers->respond(event.requestId, MockReply{200, {{"Content-Type", "text/plain"}}, event.method + " " + event.path});
  }
};

MockLimits shortLimits() {
  MockLimits limits;
  limits.replyTimeout = 2s;
  limits.readTimeout = 2s;
  limits.maxHeadBytes = 8 * 1024;
  limits.maxBodyBytes = 64 * 1024;
  limits.threads = 2;
  return limits;
}

struct Listener {
  Answering consumer;
  MockServers servers{consumer, shortLimits()};
  std::uint16_t port = 0;
  Listener() {
    consumer.servers = &servers;
    const StartResult started = servers.start("fuzz", 0, false);
    if (!started.port) {
      std::fprintf(stderr, "the mock does not start: %s\n", started.error.c_str());
      std::abort();
    }
    port = *started.port;
  }
};

// libFuzzer's timeout alarm interrupts whatever call the harness is in: every wait resumes on
// EINTR, or the alarm itself would look like a listener that did not answer.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the listener may answer and close early
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Waits for `events` on `fd` until `deadline`; false when the time is up first.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, events, 0};
    const int result = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (result > 0) return true;
    if (result < 0 && errno != EINTR) std::abort();
  }
}

// Thousands of connections a second leave as many TIME_WAIT entries on the client's side; the
// system reuses a loopback port's entry after a second (tcp_tw_reuse), so they stay at about one
// per port. Where it does not, connect runs out of ports for a moment: it waits and tries again.
int connectTo(std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // Interrupted, the connect goes on by itself.
    int error = errno;
    socklen_t length = sizeof error;
    if (error == EINTR && waitFor(fd, POLLOUT, deadline)) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0) return fd;
    ::close(fd);
    if (error != EADDRNOTAVAIL || std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "cannot connect to the listener: %s\n", std::strerror(error));
      std::abort();
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Sends `bytes`, ends the writing side and reads until the listener closes; false when it has
// not closed by `limit`. `answer` gets what it sent.
bool exchange(std::uint16_t port, std::string_view bytes, std::chrono::milliseconds limit, std::string& answer) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int fd = connectTo(port, deadline);
  writeAll(fd, bytes);
  ::shutdown(fd, SHUT_WR);
  char buffer[16384];
  bool closed = false;
  while (!closed && waitFor(fd, POLLIN, deadline)) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
    closed = got == 0 || (got < 0 && errno != EINTR);
  }
  ::close(fd);
  return closed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Listener listener;
  // The listener has the whole request and the end of input: even waiting out its read and
  // reply times it is done long before this (the margin is for a busy machine).
  std::string answer;
  if (exchange(listener.port, std::string_view(reinterpret_cast<const char*>(data), size), 20s, answer)) return 0;
  std::string probe;
  const bool served = exchange(listener.port, "GET /probe HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 5s, probe);
  std::fprintf(stderr, "the listener kept the connection open after the client's end (answered so far: %zu bytes: %.200s); "
               "a fresh request %s: %.100s\n", answer.size(), answer.c_str(), served ? "was answered" : "was not answered either",
               probe.c_str());
  std::abort();
}
