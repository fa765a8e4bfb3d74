// The client's own edges: the response size bound, a reused transfer handle, a peer that breaks
// off mid-body, and shutting down with sends queued and in flight.
#include "net/http_client.h"

#include "call.h"
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace velmora::net {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Every case runs on both paths of the client: libcurl, and the lean path for plain http://.
class HttpClientTest : public TransportPaths {};
INSTANTIATE_TEST_SUITE_P(Paths, HttpClientTest, ::testing::Values(false, true), pathName);

// Sends below the level of call() and returns the bare transport result. A timeout comes back as a
// TransportError, without failing the test itself, so callers must check which alternative they
// hold.
SendResult sendRaw(HttpClient& client, PreparedRequest request) {
  auto promise = std::make_shared<std::promise<SendResult>>();
  auto future = promise->get_future();
  client.send(std::move(request), std::nullopt, [promise](SendResult result) { promise->set_value(std::move(result)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return TransportError{TransportError::Kind::other, "no answer within 30 s", {}};
  return future.get();
}

std::string gzip(const std::string& text) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own, as Content-Encoding: gzip requires.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound() covers the worst case, so a single deflate() with Z_FINISH completes and no
  // output loop is needed. The string is cut to the bytes really written afterwards.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A TCP peer on 127.0.0.1 that answers each connection with fixed bytes, then closes it
// normally or with a reset. For answers a well-behaved server would never give.
class ScriptedPeer {
 public:
  enum class End { close, reset };

  ScriptedPeer(std::string answer, End end) : answer_(std::move(answer)), end_(end) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("scripted peer: no listener");
    // The zeroed address asked for port 0; this is the free port the kernel chose.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag must be set before the join, or the thread would go on until its polls run out. The
  // listener is closed only after the thread has ended, so serve() never polls a closed
  // descriptor.
  ~ScriptedPeer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    // Bounded: the test's calls come within seconds; a stop ends the wait within 50 ms.
    for (int polls = 0; !stop_ && polls < 600; ++polls) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // The request is read before the answer goes out because closing a socket with unread input
      // makes the kernel send a reset, which would blur the difference between End::close and
      // End::reset.
      readRequestHead(connection);
      [[maybe_unused]] auto sent = ::send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      if (end_ == End::reset) {
        // Lingering switched on with a time of zero makes close() drop the connection with a reset
        // instead of the normal shutdown.
        linger hard{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      ::close(connection);
    }
  }

  // Reads up to the blank line and ignores any body, which suits the GET requests sent here. On a
  // timeout or an early close it just returns, and serve() sends the answer anyway.
  static void readRequestHead(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd ready{connection, POLLIN, 0};
      if (::poll(&ready, 1, 5000) <= 0) return;
      ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
  }

  std::string answer_;
  End end_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the destructor sets it on the test's thread while serve() reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_P(HttpClientTest, BodiesBeyondTheLimitFailWithTheLimitNamed) {
  constexpr std::uint64_t limit = 64 * 1024;
  const std::string exact(limit, 'x');
  const std::string over(limit + 1, 'x');
  LoopbackServer server([&](const ServedRequest& request) -> ServedResponse {
    if (request.target == "/exact") return {200, "", {}, exact};
    if (request.target == "/over") return {200, "", {}, over};
    // Small on the wire, beyond the limit once decoded.
    if (request.target == "/inflating") return {200, "", {{"Content-Encoding", "gzip"}}, gzip(over)};
    return {200, "", {}, "small"};
  });
  // Without a length, the body only shows its size while it arrives.
  std::string chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 20; ++i) chunks += "1000\r\n" + std::string(4096, 'c') + "\r\n";
  chunks += "0\r\n\r\n";
  ScriptedPeer chunked(chunks, ScriptedPeer::End::close);

  HttpClient client(options({.maxBodyBytes = limit}));
  struct Case {
    std::string url;
    bool fits;
  };
  const Case cases[] = {
      {server.url("/exact"), true},
      {server.url("/over"), false},
      {server.url("/inflating"), false},
      {chunked.url(), false},
  };
  for (const auto& [url, fits] : cases) {
    SCOPED_TRACE(url);
    HttpOutcome outcome = call(client, get(url));
    if (fits) {
      EXPECT_EQ(ok(outcome).body.size(), limit);
      continue;
    }
    EXPECT_EQ(failure(outcome), "Fehler: error sending request for url (" + url + ")\n  → response body larger than 64 KiB");
    // The client is not spoiled for the next call.
    EXPECT_EQ(ok(call(client, get(server.url("/small")))).body, "small");
  }
  EXPECT_EQ(defaultMaxBodyBytes, std::uint64_t{1} << 30);
}

TEST_P(HttpClientTest, AReusedTransferCarriesNothingOverFromTheRequestBefore) {
  LoopbackServer server([](const ServedRequest& request) -> ServedResponse {
    return {200, "", {{"Content-Type", "text/plain"}}, "answer to " + request.method};
  });
  // One loop: every send reuses the handle (or connection) the one before gave back.
  HttpClient client(options({.eventThreads = 1}));
  struct Step {
    PreparedRequest request;
    std::string answer;  // the body the client must show
  };
  const std::string url = server.url("/thing");
  const Step steps[] = {
      {{"POST", url, {{"X-First", "1"}, {"Content-Type", "text/xml"}}, "<a>1</a>", 0}, "answer to POST"},
      {{"DELETE", url, {}, std::nullopt, 0}, "answer to DELETE"},
      {{"HEAD", url, {}, std::nullopt, 0}, ""},
      {{"GET", url, {}, std::nullopt, 0}, "answer to GET"},
      {{"PUT", url, {}, "", 0}, "answer to PUT"},
      {{"OPTIONS", url, {}, std::nullopt, 0}, "answer to OPTIONS"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.request.method);
    SendResult result = sendRaw(client, step.request);
    ASSERT_TRUE(std::holds_alternative<RawResponse>(result)) << std::get<TransportError>(result).causes.back();
    EXPECT_EQ(std::get<RawResponse>(result).status, 200);
    EXPECT_EQ(std::get<RawResponse>(result).body, step.answer);
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(steps));
  EXPECT_EQ(seen[0].body, "<a>1</a>");
  for (std::size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].method);
    EXPECT_EQ(seen[i].method, steps[i].request.method);
    EXPECT_THAT(seen[i].body, IsEmpty());
    EXPECT_THAT(seen[i].values("X-First"), IsEmpty());
    EXPECT_THAT(seen[i].values("Content-Type"), IsEmpty());
  }
  EXPECT_THAT(seen[1].values("Content-Length"), IsEmpty()) << "a DELETE without a body announces none";
  EXPECT_EQ(seen[4].values("Content-Length"), std::vector<std::string>{"0"}) << "an empty body is still a body";
}

TEST_P(HttpClientTest, APeerBreakingOffMidBodyIsAFailureAndTheNextCallWorks) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  struct Case {
    const char* name;
    std::string answer;
    ScriptedPeer::End end;
  };
  const Case cases[] = {
      {"reset after part of a sized body", head + "Content-Length: 100000\r\n\r\n" + std::string(1000, 'p'), ScriptedPeer::End::reset},
      {"closed after part of a sized body", head + "Content-Length: 100000\r\n\r\n" + std::string(1000, 'p'), ScriptedPeer::End::close},
      {"closed inside a chunk", head + "Transfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(100, 'c'), ScriptedPeer::End::close},
      {"reset between chunks", head + "Transfer-Encoding: chunked\r\n\r\n10\r\n" + std::string(16, 'c') + "\r\n", ScriptedPeer::End::reset},
  };
  LoopbackServer healthy([](const ServedRequest&) { return ServedResponse{200, "", {}, "fine"}; });
  HttpClient client(options());
  for (const auto& [name, answer, end] : cases) {
    SCOPED_TRACE(name);
    ScriptedPeer peer(answer, end);
    std::string text = failure(call(client, get(peer.url())));
    EXPECT_THAT(text, AnyOf(StartsWith("Verbindung fehlgeschlagen: error sending request for url (" + peer.url() + ")"),
                            StartsWith("Fehler: error sending request for url (" + peer.url() + ")")));
    EXPECT_THAT(text, HasSubstr("\n  → "));
    EXPECT_EQ(ok(call(client, get(healthy.url("/")))).body, "fine");
  }
}

// Faults of the answer itself are no connection failure: the text names what was wrong.
TEST_P(HttpClientTest, AFaultyAnswerIsAnErrorThatNamesItsCause) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  std::string manyHeaders;
  for (int i = 0; i < 400; ++i) manyHeaders += "X-H" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  struct Case {
    const char* name;
    std::string answer;
    std::string cause;
  } const cases[] = {
      {"an invalid chunk", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "chunk"},
      {"too large headers", head + manyHeaders + "\r\n", "Too large response headers"},
      {"a 10 MB header line", head + "X-Big: " + std::string(10 << 20, 'b') + "\r\n\r\n", "response header line longer than 100 KiB"},
  };
  HttpClient client(options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.answer, ScriptedPeer::End::close);
    const std::string text = failure(call(client, get(peer.url())));
    EXPECT_THAT(text, StartsWith("Fehler: error sending request for url (" + peer.url() + ")"));
    EXPECT_THAT(text, HasSubstr(c.cause));
    EXPECT_THAT(text, Not(HasSubstr("Out of memory")));
  }
}

// A password written in the address never appears in an error text.
TEST_P(HttpClientTest, APasswordInTheAddressIsMaskedInErrorTexts) {
  ScriptedPeer peer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ScriptedPeer::End::close);
  const std::string withPassword = "http://alice:secret@127.0.0.1:" + peer.url().substr(17);
  HttpClient client(options());
  const struct {
    std::string url, shown;
  } cases[] = {
      {withPassword, "http://alice:••••••@127.0.0.1:"},
      {"http://alice:secret@[::1/x", "http://alice:••••••@[::1/x"},
      {"ftp://alice:secret@host/", "ftp://alice:••••••@host/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string text = failure(call(client, get(c.url)));
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    EXPECT_THAT(text, HasSubstr(c.shown));
  }
}

// Processor time of the whole process in milliseconds, over all its threads. A client loop
// spinning in the background is counted even while the test's thread sleeps.
double processCpuMs() {
  timespec spent{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
  return static_cast<double>(spent.tv_sec) * 1000 + static_cast<double>(spent.tv_nsec) / 1e6;
}

TEST_P(HttpClientTest, AConnectionThePeerClosesWhileIdleIsDroppedAndTheNextCallConnectsAnew) {
  // The answer allows reuse, so the connection waits in the pool when the peer closes it.
  ScriptedPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", ScriptedPeer::End::close);
  HttpClient client(options({.eventThreads = 1}));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    HttpOutcome outcome = call(client, get(peer.url()));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome)) << std::get<Failure>(outcome).text;
    EXPECT_EQ(std::get<HttpResponse>(outcome).body, "ok");
    // The close reaches the idle socket once; a loop that kept waking for it would burn the wait.
    // A second of waiting against a quarter second of CPU: a spinning thread exceeds it even with
    // half a busy core, an idle client stays far below.
    const double before = processCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(processCpuMs() - before, 250.0);
  }
}

// Linux lists one directory entry per thread of the process here; the default-constructed iterator
// marks the end.
std::size_t threadCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// A listener that takes connections and never answers; the sends to it stay in flight.
struct SilentListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  // Owned by this struct: the connections stay open until the destructor closes them, so no send
  // ends early because the peer went away.
  std::vector<int> accepted;

  SilentListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The kernel completes connections into the backlog by itself, so a send can be connected
    // before accept() has taken it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("silent listener: no socket");
    port = ntohs(address.sin_port);
  }
  ~SilentListener() {
    for (int connection : accepted) ::close(connection);
    ::close(fd);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Waits (at most 10 s) for `count` connections.
  void accept(std::size_t count) {
    // `count` is the total held, not the number of new ones. Running out of polls is not reported,
    // so the caller has to check accepted.size().
    for (int polls = 0; accepted.size() < count && polls < 200; ++polls) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 50) > 0)
        if (int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0) accepted.push_back(connection);
    }
  }
};

TEST_P(HttpClientTest, DestroyingTheClientAnswersEverySendAndLeavesNoThread) {
  SilentListener silent;
  // A client made and gone first: a sanitizer's runtime may start a thread of its own then.
  { HttpClient warmUp(options({.eventThreads = 1})); }
  const std::size_t threadsBefore = threadCount();
  std::mutex mutex;
  std::vector<std::string> outcomes;  // one per callback, in any order
  std::atomic<int> chainedCalls{0};
  auto record = [&](const SendResult& result) {
    std::lock_guard lock(mutex);
    auto* error = std::get_if<TransportError>(&result);
    outcomes.push_back(error ? error->description : "status " + std::to_string(std::get<RawResponse>(result).status));
  };
  constexpr int sends = 24;
  {
    HttpClient client(options({.eventThreads = 2}));
    EXPECT_EQ(threadCount(), threadsBefore + (GetParam() ? 4 : 2));  // the lean path has threads of its own
    for (int i = 0; i < sends; ++i) {
      // Every other callback goes on with one more send, as a chained step would.
      client.send({"GET", silent.url("/" + std::to_string(i)), {}, std::nullopt, 0}, std::nullopt, [&, i](SendResult result) {
        record(result);
        if (i % 2 == 0)
          client.send({"GET", silent.url("/chained"), {}, std::nullopt, 0}, std::nullopt, [&](SendResult chained) {
            ++chainedCalls;
            record(chained);
          });
      });
    }
    // Some sends are connected and waiting for an answer when the client goes.
    silent.accept(2);
    EXPECT_EQ(silent.accepted.size(), 2u);
  }
  EXPECT_EQ(threadCount(), threadsBefore);
  EXPECT_EQ(chainedCalls, sends / 2);
  ASSERT_EQ(outcomes.size(), std::size_t{sends + sends / 2});
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome, "client shut down");
}

}  // namespace
}  // namespace velmora::net
