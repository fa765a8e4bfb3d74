#include "core/execution/worker_channel.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmora::execution {
namespace {

constexpr std::uint32_t maxFrame = 512u * 1024 * 1024;

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL: a dead worker must not take the engine down with SIGPIPE.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size, std::optional<std::chrono::steady_clock::time_point> deadline,
             bool* timedOut) {
  while (size > 0) {
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() < 0) {
        if (timedOut) *timedOut = true;
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready == 0) continue;  // loop re-checks the deadline
    }
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Asks for data again and again for a short while, giving the processor away in between. An
// answer that comes within that while is then read without the sleep and wake-up, which costs
// tens of microseconds when the other side runs on another processor: more than a batch of
// cheap expressions.
void awaitBriefly(int fd) {
  constexpr auto spin = std::chrono::microseconds(100);
  const auto until = std::chrono::steady_clock::now() + spin;
  do {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 0) return;
    ::sched_yield();
  } while (std::chrono::steady_clock::now() < until);
}

}  // namespace

bool writeFrame(int fd, std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  const char header[4] = {static_cast<char>(size & 0xff), static_cast<char>((size >> 8) & 0xff),
                          static_cast<char>((size >> 16) & 0xff), static_cast<char>((size >> 24) & 0xff)};
  return writeAll(fd, header, 4) && writeAll(fd, payload.data(), payload.size());
}

std::optional<std::string> readFrame(int fd, std::optional<std::chrono::steady_clock::time_point> deadline,
                                     bool* timedOut) {
  if (timedOut) *timedOut = false;
  awaitBriefly(fd);
  unsigned char header[4];
  if (!readAll(fd, reinterpret_cast<char*>(header), 4, deadline, timedOut)) return std::nullopt;
  const std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
  if (size > maxFrame) return std::nullopt;
  std::string payload(size, '\0');
  if (!readAll(fd, payload.data(), size, deadline, timedOut)) return std::nullopt;
  return payload;
}

std::string withAttachment(std::string json, std::string_view attachment) {
  json += '\0';
  json += attachment;
  return json;
}

std::pair<std::string_view, std::string_view> splitAttachment(std::string_view payload) {
  const std::size_t separator = payload.find('\0');
  if (separator == std::string_view::npos) return {payload, {}};
  return {payload.substr(0, separator), payload.substr(separator + 1)};
}

}  // namespace velmora::execution
