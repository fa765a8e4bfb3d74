// The NTLM handshake through the real HTTP client against a local server that accepts ONE
// connection, runs the three messages on it and verifies the AUTHENTICATE message.
#include "net/auth/handshakes.h"
#include "net/auth/ntlm.h"
#include "net/base64.h"
#include "net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace velmora::net::auth {
namespace {

using namespace std::chrono_literals;

// What readRequest() kept of one request. An empty authorization means the header was absent, and
// answer() then takes the request for a first try without credentials.
struct SeenRequest {
  std::string method;
  std::string authorization;
  std::string body;
};

// Reads a payload through its eight-byte descriptor at `at`: a little-endian length, two bytes
// that are skipped, and a four-byte offset from the start of the message. Descriptor bytes 30 00
// 30 00 40 00 00 00 give 48 bytes from offset 64.
std::string fieldOf(std::string_view message, std::size_t at) {
  auto u16 = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(message[i]) | static_cast<unsigned char>(message[i + 1]) << 8);
  };
  std::size_t length = u16(at), offset = u16(at + 4) | u16(at + 6) << 16;
  // The offset is checked first, so the subtraction cannot wrap below zero. A field reaching past
  // the end comes back empty.
  if (offset > message.size() || length > message.size() - offset) return {};
  return std::string(message.substr(offset, length));
}

// Keeps the low byte of each pair, so the result is only right for ASCII names: 43 00 4F 00
// becomes "CO". An odd last byte is dropped.
std::string fromUtf16(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(bytes[i]);
  return out;
}

// Serves the handshake on the first connection only, then closes it.
class NtlmServer {
 public:
  // The socket listens before the constructor returns, so a client may connect at once, even
  // before the thread reaches accept().
  explicit NtlmServer(std::string password) : password_(std::move(password)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // The address asked for port 0, so the kernel picked a free one, and getsockname() reported
    // which.
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the listener, and answer() the password and challenge_.
    thread_ = std::thread([this] { serve(); });
  }
  ~NtlmServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Not joinable when the test already called join(); joining a second time would throw.
    if (thread_.joinable()) thread_.join();
  }

  // Waits until the handshake on the connection is over; `seen` and `verdict` are read after it.
  void join() {
    // The end of the thread orders its writes to `seen` and `verdict` before the caller's reads,
    // which is why they need no mutex.
    if (thread_.joinable()) thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ntlm"; }
  std::vector<SeenRequest> seen;
  std::string verdict;  // what the server concluded about the AUTHENTICATE message

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // Lives across the legs: bytes received beyond one request are the start of the next.
    std::string buffer;
    // Three legs leave room for a first try without credentials before NEGOTIATE and AUTHENTICATE.
    for (int leg = 0; leg < 3; ++leg) {
      auto request = readRequest(fd, buffer);
      if (!request) break;
      seen.push_back(*request);
      std::string reply = answer(*request);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      // A verdict exists only once an AUTHENTICATE message was checked, so the handshake is over
      // even if a leg is left.
      if (!verdict.empty()) break;
    }
    ::close(fd);
  }

  // Picks the reply from the request alone: no NTLM header gets the offer, message type 1 gets the
  // challenge, and any other type is checked as AUTHENTICATE. The check relies on challenge_,
  // filled in by the type 1 leg.
  std::string answer(const SeenRequest& request) {
    const Challenge8 serverChallenge{1, 2, 3, 4, 5, 6, 7, 8};
    if (request.authorization.rfind("NTLM ", 0) != 0) return http(401, "WWW-Authenticate: NTLM\r\n", "");
    auto message = decodeBase64(request.authorization.substr(5));
    // Twelve bytes cover the signature (8) and the message type (4), whose lowest byte is read
    // next.
    if (!message || message->size() < 12) return http(400, "", "bad token");
    if ((*message)[8] == 1) {
      // CHALLENGE: server challenge plus AV pairs naming domain and computer.
      std::string info = std::string("\x02\x00\x08\x00", 4) + std::string("C\0O\0R\0P\0", 8) +
                         std::string("\x01\x00\x04\x00", 4) + std::string("S\0V\0", 4) + std::string(4, '\0');
      // The fixed part adds up to 48 bytes: signature and type 12, empty target name 8, flags 4,
      // server challenge 8, reserved 8, target info descriptor 8. Both offsets of 0x30 depend on
      // that sum.
      std::string challenge = std::string("NTLMSSP\0\x02\0\0\0", 12) + std::string("\0\0\0\0\x30\0\0\0", 8) +
                              std::string("\x05\x82\x89\x00", 4) +
                              std::string(reinterpret_cast<const char*>(serverChallenge.data()), 8) + std::string(8, '\0');
      // The length is 24 here (4 + 8 + 4 + 4 + 4) and is written as one low byte and a zero, so
      // `info` must stay below 256 bytes.
      challenge += static_cast<char>(info.size());
      challenge += '\0';
      challenge += static_cast<char>(info.size());
      challenge += '\0';
      challenge += std::string("\x30\0\0\0", 4) + info;  // no version: the AV pairs start at 48
      // The same flags as the bytes 05 82 89 00 above, read as little-endian. What is stored here
      // must match what was sent, or the recomputed response differs.
      challenge_.flags = 0x00898205;
      challenge_.serverChallenge = serverChallenge;
      challenge_.targetInfo = info;
      // NTLM stands second in the list, so the client has to find its token behind another scheme.
      return http(401, "WWW-Authenticate: Negotiate, NTLM " + base64(challenge) + "\r\n", "challenge follows");
    }
    // AUTHENTICATE: recompute the NTLMv2 response from the blob the client sent.
    std::string domain = fromUtf16(fieldOf(*message, 28)), user = fromUtf16(fieldOf(*message, 36));
    // The descriptors sit at fixed places: NT response 20, domain 28, user 36, workstation 44.
    std::string station = fromUtf16(fieldOf(*message, 44)), nt = fieldOf(*message, 20);
    // The loop below reads up to index 39, so this bound must come first.
    if (nt.size() < 48) return http(401, "", "short response");
    Challenge8 client{};
    std::uint64_t timestamp = 0;
    for (int i = 0; i < 8; ++i) {
      client[i] = static_cast<std::uint8_t>(nt[32 + i]);
      // After the 16-byte proof and 8 bytes of blob header come the timestamp, little-endian at
      // 24, and the client's challenge at 32. With both taken from the message, the computation
      // can be repeated exactly.
      timestamp |= std::uint64_t(static_cast<unsigned char>(nt[24 + i])) << (8 * i);
    }
    auto expected = ntlmV2Responses(ntowfV2(password_, user, domain), challenge_, client, timestamp);
    // Compares the whole response, proof and blob, so a differing password, server challenge or
    // target info shows up here.
    bool ok = expected.ntResponse == nt;
    verdict = (ok ? "valid " : "invalid ") + domain + "\\" + user + "@" + station;
    return ok ? http(200, "", "hello " + user) : http(401, "WWW-Authenticate: NTLM\r\n", "denied");
  }

  // Content-Length is always sent, even for an empty body: the connection stays open between legs,
  // so the client cannot take its end as the end of the body.
  static std::string http(int status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  // Takes one request off the front of `buffer`, receiving more as needed. Gives nullopt when the
  // peer closes, an error occurs or 10 s pass without data.
  static std::optional<SeenRequest> readRequest(int fd, std::string& buffer) {
    auto fill = [&]() {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    };
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    SeenRequest request;
    request.method = head.substr(0, head.find(' '));
    std::size_t contentLength = 0;
    // Starts at the end of the request line, so the first line looked at is the first header. The
    // last header has no line break after it and runs to the end of `head`.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
      std::size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The name is matched in the lowered copy but the value is cut from the original, since
      // Base64 is case-sensitive.
      if (lower.rfind("authorization: ", 0) == 0) request.authorization = line.substr(15);
      if (lower.rfind("content-length: ", 0) == 0) contentLength = std::stoul(line.substr(16));
      at = next;
    }
    while (buffer.size() < contentLength)
      if (!fill()) return std::nullopt;
    request.body = buffer.substr(0, contentLength);
    buffer.erase(0, contentLength);
    return request;
  }

  std::string password_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  NtlmChallenge challenge_;
};

// Blocks until the exchange reports its result. A callback that does not come within 20 s becomes
// a Failure instead of a hanging test.
ExchangeResult runExchange(const std::string& url, const HostAuth& auth) {
  HttpClient shared;
  std::promise<ExchangeResult> finished;
  ntlmExchange(shared, PreparedRequest{"POST", url, {{"Content-Type", "text/xml"}}, std::string("<ping/>"), 10000}, auth,
               [&finished](ExchangeResult result) { finished.set_value(std::move(result)); });
  // Taking the future after the start is fine: the promise keeps a result that was set earlier.
  auto future = finished.get_future();
  if (future.wait_for(20s) != std::future_status::ready) return Failure{"no answer"};
  return future.get();
}

TEST(NtlmAgainstALocalServer, ThreeLegsOnOneConnectionWithAValidAuthenticateMessage) {
  NtlmServer server("Secret1");
  // The domain comes inside the user name and no workstation is given; the verdict below shows the
  // name split and "VELMORA" filled in.
  ExchangeResult result = runExchange(server.url(), HostAuth{"ntlm", "CORP\\alice", "Secret1", "", "", ""});
  server.join();
  ASSERT_TRUE(std::holds_alternative<RawResponse>(result)) << std::get<Failure>(result).text;
  EXPECT_EQ(std::get<RawResponse>(result).status, 200);
  EXPECT_EQ(std::get<RawResponse>(result).body, "hello alice");
  EXPECT_EQ(server.verdict, "valid CORP\\alice@VELMORA");
  // Two requests carry the client's two messages; the CHALLENGE is the reply to the first. A try
  // without credentials would make it three.
  ASSERT_EQ(server.seen.size(), 2u);
  for (const auto& request : server.seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "<ping/>");  // the body goes with every leg
  }
}

// The refusal must come back as a response, not as a Failure. Domain, user and workstation travel
// readable in the message, so the verdict names them although the proof does not match.
TEST(NtlmAgainstALocalServer, WrongPasswordReturnsTheServersFinal401) {
  NtlmServer server("Secret1");
  ExchangeResult result = runExchange(server.url(), HostAuth{"ntlm", "alice", "nope", "CORP", "PC7", ""});
  server.join();
  ASSERT_TRUE(std::holds_alternative<RawResponse>(result)) << std::get<Failure>(result).text;
  EXPECT_EQ(std::get<RawResponse>(result).status, 401);
  EXPECT_EQ(server.verdict, "invalid CORP\\alice@PC7");
}

}  // namespace
}  // namespace velmora::net::auth
