#include "net/mock_test_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <thread>

namespace velmora::net::mock::test_support {

// The mutex is not held while the report and the reply run, so either may call count() or
// answerWith() on this object without deadlocking. The event is recorded even when accept is
// false.
void RecordingConsumer::deliver(const MockRequestEvent& event, DeliveryReport report) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  arrived_.notify_all();
  report(accept);
  // A copy taken under the lock keeps the function intact if answerWith() replaces it during the
  // call.
  std::function<MockReply(const MockRequestEvent&)> reply;
  {
    std::lock_guard lock(mutex_);
    reply = autoReply_;
  }
  if (accept && reply && servers) servers.load()->respond(event.requestId, reply(event));
}

void RecordingConsumer::answerWith(std::function<MockReply(const MockRequestEvent&)> reply) {
  std::lock_guard lock(mutex_);
  autoReply_ = std::move(reply);
}

std::vector<MockRequestEvent> RecordingConsumer::waitFor(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers events that came before this call and spurious wakeups. On timeout the
  // list is simply shorter than count, so callers must check its size.
  arrived_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  return events_;
}

std::size_t RecordingConsumer::count() {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::string runCurlProgram(const std::string& arguments) {
  // The arguments pass through the shell as they are, so callers quote them. Error messages from
  // curl end up in the result too.
  std::string command = "curl --silent --show-error --noproxy '*' --max-time 10 " + arguments + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  return out;
}

namespace {

int connectTo(const std::string& address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string rawExchange(std::uint16_t port, const std::vector<std::string>& pieces, std::chrono::milliseconds pause,
                        std::chrono::milliseconds limit, const std::string& address, bool* closed) {
  if (closed) *closed = false;
  int fd = connectTo(address, port);
  if (fd < 0) return "<no connection>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. Reading still follows, since the peer may have answered before
    // closing.
    if (::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL) < 0) break;
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A remainder of 0.4 ms is cut to 0 and a negative one would make poll wait forever, hence the
    // minimum of 1. Leaving here on timeout keeps closed at false.
    if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) break;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative result covers a reset; both count as closed.
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

OpenConnection::OpenConnection(std::uint16_t port) : fd_(connectTo("127.0.0.1", port)) {}

OpenConnection::~OpenConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool OpenConnection::send(const std::string& bytes) {
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string OpenConnection::read(std::chrono::milliseconds limit, bool* closed) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fd_ >= 0 && !peerClosed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) peerClosed_ = true;
    else out.append(buffer, static_cast<std::size_t>(n));
  }
  if (closed) *closed = peerClosed_;
  return out;
}

bool canConnect(const std::string& address, std::uint16_t port) {
  int fd = connectTo(address, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace velmora::net::mock::test_support
