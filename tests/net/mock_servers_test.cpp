#include "net/mock/mock_servers.h"
#include "net/mock_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <thread>

namespace velmora::net::mock {
namespace {

using namespace std::chrono_literals;
using test_support::canConnect;
using test_support::ClientResponse;
using test_support::OpenConnection;
using test_support::curlRequest;
using test_support::rawExchange;
using test_support::RecordingConsumer;
using test_support::runCurlProgram;

// Limits small enough to be reached quickly: 300 ms for a reply, 500 ms for reading, 8 KiB of head
// and 64 KiB of body. The oversized requests further down are built to exceed these values.
MockLimits shortLimits() {
  MockLimits limits;
  limits.replyTimeout = 300ms;
  limits.readTimeout = 500ms;
  limits.maxHeadBytes = 8 * 1024;
  limits.maxBodyBytes = 64 * 1024;
  return limits;
}

// consumer is declared before servers and therefore outlives it, which matters because servers
// refers to it. The pointer set in the constructor goes the other way and lets the consumer send
// replies itself.
struct MockServersTest : ::testing::Test {
  explicit MockServersTest(MockLimits limits = MockLimits{}) : servers(consumer, limits) { consumer.servers = &servers; }

  // Port 0 lets the system choose a free port, which is then returned. On failure the check is
  // recorded and 0 comes back, so the test goes on with a port that cannot work.
  std::uint16_t startOrFail(const std::string& id, std::uint16_t port = 0, bool isPublic = false) {
    StartResult result = servers.start(id, port, isPublic);
    EXPECT_TRUE(result.port) << result.error;
    return result.port.value_or(0);
  }

  std::string url(std::uint16_t port, const std::string& target) {
    return "http://127.0.0.1:" + std::to_string(port) + target;
  }

  RecordingConsumer consumer;
  MockServers servers;
};

struct ShortLimits : MockServersTest {
  ShortLimits() : MockServersTest(shortLimits()) {}
};

MockReply echoPath(const MockRequestEvent& event) { return {200, {{"Content-Type", "text/plain"}}, event.path}; }

TEST_F(MockServersTest, StartStopAndRunningKeepTheListenerTable) {
  std::uint16_t port = startOrFail("m1");
  EXPECT_NE(port, 0);
  EXPECT_EQ(servers.running(), (std::map<std::string, std::uint16_t>{{"m1", port}}));

  // A second start under the same id is refused even though port 0 would find a free port, and the
  // first listener keeps its place in the table.
  StartResult again = servers.start("m1", 0, false);
  EXPECT_FALSE(again.port);
  EXPECT_EQ(again.error, "Der Mock läuft bereits");
  EXPECT_EQ(servers.running().at("m1"), port);

  // A new id does not help when the port is taken. The message ends with the system's error text,
  // and m2 must not enter the table.
  StartResult clash = servers.start("m2", port, false);
  EXPECT_FALSE(clash.port);
  EXPECT_EQ(clash.error, "Port " + std::to_string(port) + " lässt sich nicht öffnen: Address already in use");

  servers.stop("m1");
  servers.stop("m1");          // not running: nothing happens
  servers.stop("never-there");  // same
  EXPECT_TRUE(servers.running().empty());
  EXPECT_FALSE(canConnect("127.0.0.1", port));
}

TEST_F(MockServersTest, RequestBecomesAnEventAndTheReplyReachesTheClient) {
  std::uint16_t port = startOrFail("orders");
  // The client blocks until its answer arrives, so it runs in a thread of its own while this
  // thread takes the consumer's part and replies.
  auto answered = std::async(std::launch::async, [&] {
    return curlRequest("POST", url(port, "/a/b?x=1&y=2"), {"X-Two: 1", "X-One: only", "x-two: 2", "Content-Type: text/plain"},
                       "Gr\xC3\xBC\xC3\x9F\xFF");
  });
  auto events = consumer.waitFor(1);
  ASSERT_EQ(events.size(), 1u);
  const MockRequestEvent& event = events[0];
  EXPECT_EQ(event.mockId, "orders");
  // Request ids start at 0, so 0 is a real id and cannot serve as a sign for "none".
  EXPECT_EQ(event.requestId, 0u);
  EXPECT_EQ(event.method, "POST");
  EXPECT_EQ(event.path, "/a/b");
  EXPECT_EQ(event.query, "x=1&y=2");
  EXPECT_EQ(event.body, "Gr\xC3\xBC\xC3\x9F\xEF\xBF\xBD");  // the invalid byte became U+FFFD
  // rfind with position 0 tests for a prefix. The client's port differs from run to run and is
  // left out.
  EXPECT_EQ(event.remote.rfind("127.0.0.1:", 0), 0u) << event.remote;
  // Values of one name stand together, names in lower case, in the order names first occur.
  std::vector<std::string> names;
  for (const auto& [name, value] : event.headers) names.push_back(name + "=" + value);
  // curl adds headers of its own, so the test looks for the first x-two and checks only its
  // neighbours. x-two=2 was sent after x-one but has to move up beside x-two=1.
  auto two1 = std::find(names.begin(), names.end(), "x-two=1");
  ASSERT_NE(two1, names.end());
  EXPECT_EQ(*(two1 + 1), "x-two=2");
  EXPECT_EQ(*(two1 + 2), "x-one=only");

  servers.respond(event.requestId, {201, {{"X-Rep", "a"}, {"X-Rep", "b"}, {"Content-Type", "text/plain"}}, "Antwort ä"});
  ClientResponse response = answered.get();
  EXPECT_EQ(response.error, "");
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "Antwort ä");
  EXPECT_EQ(std::count_if(response.headers.begin(), response.headers.end(),
                          [](const auto& h) { return h.first == "x-rep"; }),
            2);
  // The length counts bytes: "Antwort " has 8 and the "ä" has 2.
  EXPECT_EQ(response.header("content-length"), "10");

  servers.respond(event.requestId, {500, {}, "late"});  // already answered: nothing happens
}

// The app runs with the user's locale (GTK sets it); a German one must not reach the Date header.
TEST_F(MockServersTest, DateHeaderIsTheEnglishImfDateUnderAGermanLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is missing: run scripts/bootstrap.sh";
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("dated");
  ClientResponse response = curlRequest("GET", url(port, "/x"), {}, std::nullopt);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(response.status, 200);
  const std::regex imfFixdate(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d{2}:\d{2}:\d{2} GMT)");
  EXPECT_TRUE(std::regex_match(response.header("date"), imfFixdate)) << response.header("date");
}

TEST_F(MockServersTest, TargetWithoutQueryOrPath) {
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("m");
  EXPECT_EQ(curlRequest("GET", url(port, "/")).body, "/");
  // An address without a path still arrives as "/", so the event's path is not empty.
  EXPECT_EQ(curlRequest("GET", url(port, "")).body, "/");
  // Absolute-form target, as proxies send it.
  std::string raw = rawExchange(port, {"GET http://example.test/abs?q=1 HTTP/1.1\r\nHost: example.test\r\n"
                                       "Connection: close\r\n\r\n"});
  // The body must begin with the path straight after the blank line, so scheme and host were
  // removed from the target.
  EXPECT_NE(raw.find("\r\n\r\n/abs"), std::string::npos) << raw;
  auto events = consumer.waitFor(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].query, "");
  EXPECT_EQ(events[2].query, "q=1");
}

TEST_F(MockServersTest, RawBytesInTheTargetReachTheEventAsUtf8) {
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("m");
  std::string raw = rawExchange(port, {"GET /caf\xE9?q=\xFF HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"});
  EXPECT_NE(raw.find("HTTP/1.1 200"), std::string::npos) << raw;
  auto events = consumer.waitFor(1);
  ASSERT_EQ(events.size(), 1u);
  // E9 and FF are sent unescaped and are not valid UTF-8 on their own, so each becomes U+FFFD; the
  // request is served and not refused.
  EXPECT_EQ(events[0].path, "/caf\xEF\xBF\xBD");
  EXPECT_EQ(events[0].query, "q=\xEF\xBF\xBD");
}

TEST_F(MockServersTest, RepliesAreCheckedAndFramed) {
  struct Case {
    const char* name;
    MockReply reply;
    long status;
    std::string body;  // a prefix of the expected body
  };
  // Statuses outside the valid range fall back to 200, while 1xx would leave the client waiting
  // for a final answer and therefore becomes a 500. Bad header names and values also turn the
  // whole reply into a 500. Framing headers supplied by the reply must still give the client a
  // readable body.
  const Case cases[] = {
      {"status 0 goes out as 200", {0, {}, "zero"}, 200, "zero"},
      {"status 1000 goes out as 200", {1000, {}, "big"}, 200, "big"},
      {"unusual status kept", {599, {}, "x"}, 599, "x"},
      {"100 is interim, not an answer", {100, {}, "x"}, 500, "Ungültige Antwort: "},
      {"199 is interim, not an answer", {199, {}, "x"}, 500, "Ungültige Antwort: "},
      {"header name with a space", {200, {{"Bad Name", "v"}}, "x"}, 500, "Ungültige Antwort: "},
      {"header value with a line break", {200, {{"X-Ok", "a\r\nInjected: yes"}}, "x"}, 500, "Ungültige Antwort: "},
      {"empty header name", {200, {{"", "v"}}, "x"}, 500, "Ungültige Antwort: "},
      {"tab and UTF-8 in a value are fine", {200, {{"X-Ok", "a\tä"}}, "fine"}, 200, "fine"},
      {"the reply's own chunked framing", {200, {{"Transfer-Encoding", "chunked"}}, "chunky"}, 200, "chunky"},
      {"the reply's own length", {200, {{"Content-Length", "4"}}, "four"}, 200, "four"},
  };
  std::uint16_t port = startOrFail("m");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The consumer keeps its events across the cases, so the count taken before sending tells when
    // this case's request has arrived as the last one.
    std::size_t before = consumer.count();
    auto answered = std::async(std::launch::async, [&] { return curlRequest("GET", url(port, "/r")); });
    auto events = consumer.waitFor(before + 1);
    ASSERT_EQ(events.size(), before + 1);
    servers.respond(events.back().requestId, c.reply);
    ClientResponse response = answered.get();
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body.rfind(c.body, 0), 0u) << response.body;
    // No case asks for 500 itself, so this status means that the server replaced the reply by its
    // own error text, with its own content type.
    if (c.status == 500) EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    // The line break in the X-Ok value must not turn into a header of its own. In the other cases
    // the header is absent anyway.
    EXPECT_EQ(response.header("injected"), "");
  }
}

TEST_F(MockServersTest, HeadAndNoContentRepliesCarryNoBody) {
  std::uint16_t port = startOrFail("m");
  consumer.answerWith([](const MockRequestEvent& event) {
    return MockReply{static_cast<std::uint16_t>(event.path == "/none" ? 204 : 200), {}, "twelve bytes"};
  });
  // Two requests on one persistent connection: the framing of the first must not spill over.
  std::string raw = rawExchange(port, {"HEAD /head HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "GET /none HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"});
  // Neither a HEAD nor a 204 answer may carry the body that the reply supplied. Bytes sent after
  // the first head would be taken for the start of the second response.
  EXPECT_EQ(raw.find("twelve"), std::string::npos) << raw;
  EXPECT_NE(raw.find("HTTP/1.1 200 OK"), std::string::npos) << raw;
  // HEAD still announces the length that the body would have had: "twelve bytes" is 12 bytes long.
  EXPECT_NE(raw.find("Content-Length: 12"), std::string::npos) << raw;
  EXPECT_NE(raw.find("HTTP/1.1 204"), std::string::npos) << raw;
}

TEST_F(MockServersTest, UndeliverableRequestIsAnswered500) {
  // The consumer turns the event down, so no reply can ever come and the client gets its error at
  // once instead of waiting for the time-out.
  consumer.accept = false;
  std::uint16_t port = startOrFail("m");
  ClientResponse response = curlRequest("GET", url(port, "/"));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "Velmora ist nicht bereit");
  EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(ShortLimits, UnansweredRequestTimesOutWith504AndALateReplyDoesNothing) {
  std::uint16_t port = startOrFail("m");
  ClientResponse response = curlRequest("GET", url(port, "/slow"));
  EXPECT_EQ(response.status, 504);
  EXPECT_EQ(response.body, "Velmora hat nicht rechtzeitig geantwortet");
  auto events = consumer.waitFor(1);
  ASSERT_EQ(events.size(), 1u);
  // The id has expired with the 504, so this reply must be dropped without disturbing the
  // listener.
  servers.respond(events[0].requestId, {200, {}, "too late"});
  // The listener goes on serving.
  consumer.answerWith(echoPath);
  EXPECT_EQ(curlRequest("GET", url(port, "/next")).body, "/next");
}

TEST_F(MockServersTest, HundredParallelRequestsAnsweredOutOfOrder) {
  constexpr int kCount = 100;
  std::uint16_t portA = startOrFail("a");
  std::uint16_t portB = startOrFail("b");
  std::vector<std::future<ClientResponse>> clients;
  for (int i = 0; i < kCount; ++i)
    clients.push_back(std::async(std::launch::async, [&, i] {
      // Odd numbers go to listener a and even ones to b, which the x-mock check at the end
      // repeats.
      return curlRequest("GET", url(i % 2 ? portA : portB, "/item/" + std::to_string(i)));
    }));
  auto events = consumer.waitFor(kCount, 30s);
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kCount));
  std::set<std::uint64_t> ids;
  for (const auto& event : events) ids.insert(event.requestId);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCount));  // never the same id twice, across listeners
  // A hundred different ids whose largest is 99 can only be 0 to 99, so both listeners draw from
  // one counter without gaps.
  EXPECT_EQ(*ids.rbegin(), kCount - 1u);
  // Answer in reverse order of arrival, each with its own path.
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    servers.respond(it->requestId, {200, {{"X-Mock", it->mockId}}, it->path});
  for (int i = 0; i < kCount; ++i) {
    ClientResponse response = clients[i].get();
    EXPECT_EQ(response.status, 200);
    // Replies were sent in reverse order, so a client gets its own path only if the reply is
    // matched by id and not by order of arrival.
    EXPECT_EQ(response.body, "/item/" + std::to_string(i));
    EXPECT_EQ(response.header("x-mock"), i % 2 ? "a" : "b");
  }
}

TEST_F(MockServersTest, PortCanBeBoundAgainRightAfterStopEvenWhileARequestWaits) {
  std::uint16_t port = startOrFail("m");
  auto waiting = std::async(std::launch::async, [&] { return curlRequest("GET", url(port, "/wait")); });
  // The request must have reached the consumer before the listener stops; otherwise the test might
  // close the port before the client has connected.
  auto events = consumer.waitFor(1);
  ASSERT_EQ(events.size(), 1u);
  // stop() closes the listening socket only. The accepted connection lives on, and the port must
  // still be free to bind again at once.
  servers.stop("m");
  EXPECT_FALSE(canConnect("127.0.0.1", port));
  EXPECT_EQ(startOrFail("again", port), port);
  // The waiting request still gets its answer through the open connection.
  servers.respond(events[0].requestId, {202, {}, "still here"});
  ClientResponse response = waiting.get();
  EXPECT_EQ(response.status, 202);
  EXPECT_EQ(response.body, "still here");
  consumer.answerWith([](const MockRequestEvent& event) { return MockReply{200, {}, event.mockId}; });
  // A new connection reaches the new listener, as the mock id in the answer shows.
  EXPECT_EQ(curlRequest("GET", url(port, "/")).body, "again");
}

TEST_F(MockServersTest, LoopbackListenerIsNotReachableOnOtherAddresses) {
  consumer.answerWith(echoPath);
  std::uint16_t local = startOrFail("local", 0, false);
  std::uint16_t everywhere = startOrFail("public", 0, true);
  // 127.0.0.2 is another address of this machine: only a listener on all interfaces answers there.
  EXPECT_FALSE(canConnect("127.0.0.2", local));
  EXPECT_TRUE(canConnect("127.0.0.2", everywhere));
  EXPECT_EQ(curlRequest("GET", "http://127.0.0.2:" + std::to_string(everywhere) + "/pub").body, "/pub");
  EXPECT_EQ(curlRequest("GET", url(local, "/loc")).body, "/loc");
}

TEST_F(MockServersTest, CurlProgramWithExpectContinueAndKeepAlive) {
  consumer.answerWith([](const MockRequestEvent& event) { return MockReply{200, {}, event.method + ":" + event.body}; });
  std::uint16_t port = startOrFail("m");
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The client waits for the interim 100 Continue before it sends the body.
  std::string out = runCurlProgram("-H 'Expect: 100-continue' --expect100-timeout 5 --data-binary 'payload' -i " +
                                   base + "/c");
  EXPECT_NE(out.find("HTTP/1.1 100 Continue"), std::string::npos) << out;
  EXPECT_NE(out.find("POST:payload"), std::string::npos) << out;
  // Two addresses on one command line reuse the connection.
  out = runCurlProgram("-v " + base + "/one " + base + "/two");
  // The first and the last match differ only if "GET:" occurs at least twice, so both addresses
  // were answered. The colon is followed by an empty body.
  EXPECT_NE(out.find("GET:"), out.rfind("GET:")) << out;
  EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
}

TEST_F(MockServersTest, Http10ClosesAfterTheAnswer) {
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("m");
  // No Connection header: HTTP/1.0 closes after the answer (the default read time-out is far longer
  // than the limit here).
  bool closed = false;
  std::string raw = rawExchange(port, {"GET /old HTTP/1.0\r\n\r\n"}, 0ms, 5s, "127.0.0.1", &closed);
  // The status line answers in the client's own protocol version, not in HTTP/1.1.
  EXPECT_EQ(raw.rfind("HTTP/1.0 200 OK", 0), 0u) << raw;
  EXPECT_NE(raw.find("/old"), std::string::npos);
  EXPECT_TRUE(closed) << "the server kept the HTTP/1.0 connection open";
}

TEST_F(ShortLimits, HostileClientsGetAnAnswerOrAreDroppedAndTheListenerGoesOn) {
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("m");
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;  // a prefix of what the client reads; "" when it is just dropped
  };
  // 10000 bytes in one header exceed the head limit of 8192.
  const std::string bigHead = "GET / HTTP/1.1\r\nX-Big: " + std::string(10000, 'a') + "\r\n\r\n";
  // The declared length is refused from the head alone, before any body is sent. The chunk size
  // 10001 is hexadecimal for 65537, one byte over the 65536 allowed. The last three cases leave a
  // request incomplete or never begin one, so the server ends the connection without an answer.
  const Case cases[] = {
      {"garbage", {"\x01\x02 this is no HTTP\r\n\r\n"}, "HTTP/1.1 400 Bad Request"},
      {"bad request line", {"GET\r\n\r\n"}, "HTTP/1.1 400 Bad Request"},
      {"head too large", {bigHead}, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"declared body too large", {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n"},
       "HTTP/1.1 413 Payload Too Large"},
      {"chunked body too large",
       {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", "10001\r\n" + std::string(65537, 'b')},
       "HTTP/1.1 413 Payload Too Large"},
      {"bad chunk", {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
       "HTTP/1.1 400 Bad Request"},
      {"disconnect mid-body", {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nshort"}, ""},
      {"silent client", {}, ""},
      {"slow head never finished", {"GET / HT", "TP/1.1\r\n"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Long past the read time-out: a server that holds the connection instead of dropping it fails.
    bool closed = false;
    std::string raw = rawExchange(port, c.pieces, 100ms, 10s, "127.0.0.1", &closed);
    EXPECT_TRUE(closed) << "the server did not end the connection";
    // A dropped client must read nothing at all, not even an error status.
    if (c.expected.empty()) EXPECT_EQ(raw, "");
    else EXPECT_EQ(raw.rfind(c.expected, 0), 0u) << raw;
  }
  // A bad chunk after the head was read is a body that cannot be read.
  std::string raw = rawExchange(port, {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"});
  EXPECT_NE(raw.find("Body nicht lesbar: "), std::string::npos) << raw;
  EXPECT_EQ(consumer.count(), 0u);  // none of these reached the consumer
  // After all these cases the same listener still serves an ordinary request.
  EXPECT_EQ(curlRequest("GET", url(port, "/fine")).body, "/fine");
}

// The head limit counts every byte of the head, however the client's writes cut it.
TEST_F(MockServersTest, HeadLimitHoldsHoweverTheHeadArrives) {
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("m");
  auto manyHeaders = [](std::size_t total) {
    std::string head = "GET /many HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    for (int i = 0; head.size() < total; ++i) head += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    return head + "\r\n";
  };
  auto tinyHeaders = [](std::size_t total) {
    std::string head = "POST /tiny HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n";
    while (head.size() < total) head += "a: b\r\n";
    return head + "\r\n";
  };
  auto trailers = [](std::size_t total) {
    std::string fields;
    while (fields.size() < total) fields += "t: v\r\n";
    return fields + "\r\n";
  };
  auto pieces = [](const std::string& head, std::size_t size) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < head.size(); at += size) out.push_back(head.substr(at, size));
    return out;
  };
  const std::string tooLarge = "HTTP/1.1 431 Request Header Fields Too Large";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause;
    std::string expected;
  };
  const Case cases[] = {
      {"200 KB of headers in one write", {manyHeaders(200'000)}, 0ms, tooLarge},
      {"one 200 KB header in one write", {"GET / HTTP/1.1\r\nX-Big: " + std::string(200'000, 'a') + "\r\n\r\n"}, 0ms,
       tooLarge},
      {"a 200 KB target in one write", {"GET /" + std::string(200'000, 'p') + " HTTP/1.1\r\nHost: x\r\n\r\n"}, 0ms,
       tooLarge},
      {"70 KB in slow pieces", pieces(manyHeaders(70'000), 7'000), 20ms, tooLarge},
      {"200 KB of tiny headers in one write", {tinyHeaders(200'000)}, 0ms, tooLarge},
      {"200 KB of tiny headers with a body", {tinyHeaders(200'000) + "body"}, 0ms, tooLarge},
      {"200 KB of chunk trailers",
       {"POST /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\na\r\n0\r\n" +
        trailers(200'000)}, 0ms, tooLarge},
      {"70 KB of chunk trailers in slow pieces",
       pieces("POST /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\na\r\n0\r\n" +
              trailers(70'000), 7'000), 20ms, tooLarge},
      {"70 KB of chunk extensions in slow pieces",
       pieces("POST /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1;" +
              std::string(70'000, 'e') + "\r\na\r\n0\r\n\r\n", 7'000), 20ms, tooLarge},
      {"200 KB of chunk extensions",
       {"POST /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1;" +
        std::string(200'000, 'e') + "\r\na\r\n0\r\n\r\n"}, 0ms, tooLarge},
      {"60 KB in one write", {manyHeaders(60'000)}, 0ms, "HTTP/1.1 200 OK"},
      {"60 KB in slow pieces", pieces(manyHeaders(60'000), 6'000), 20ms, "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = rawExchange(port, c.pieces, c.pause, 5s);
    EXPECT_EQ(raw.rfind(c.expected, 0), 0u) << raw.substr(0, 200);
  }
}

// Floods against the limits across connections; the limits are small here so the floods are too.
MockLimits floodLimits() {
  MockLimits limits;
  limits.replyTimeout = 10s;
  limits.readTimeout = 10s;
  limits.maxBodyBytes = 1024 * 1024;
  limits.maxBufferedBytes = 256 * 1024;
  limits.maxConnections = 16;
  return limits;
}

struct Floods : MockServersTest {
  Floods() : MockServersTest(floodLimits()) {}

  std::vector<std::unique_ptr<OpenConnection>> open(std::uint16_t port, int count, const std::string& send = {}) {
    std::vector<std::unique_ptr<OpenConnection>> connections;
    for (int i = 0; i < count; ++i) {
      connections.push_back(std::make_unique<OpenConnection>(port));
      EXPECT_TRUE(connections.back()->connected());
      if (!send.empty()) EXPECT_TRUE(connections.back()->send(send));
    }
    return connections;
  }
};

TEST_F(Floods, UnfinishedLargeBodiesAreAnswered503AndANormalRequestStillGetsItsAnswer) {
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("m");
  // Eight bodies of 200 KB, each half sent: far beyond the 256 KB that all bodies together may hold.
  const std::string half = "POST /flood HTTP/1.1\r\nHost: x\r\nContent-Length: 204800\r\n\r\n" + std::string(102400, 'f');
  auto flood = open(port, 8, half);
  ClientResponse normal = curlRequest("POST", url(port, "/normal"), {}, std::string(1000, 'n'));
  EXPECT_EQ(normal.status, 200) << normal.error;
  EXPECT_EQ(normal.body, "/normal");
  int busy = 0;
  for (auto& connection : flood) {
    std::string answer = connection->read(2s);
    if (answer.rfind("HTTP/1.1 503 Service Unavailable", 0) == 0 && answer.find(kBusy) != std::string::npos) ++busy;
  }
  // What is left fits the budget: one 200 KB body, at most two halves.
  EXPECT_GE(busy, 6);
  EXPECT_EQ(consumer.count(), 1u);  // only the normal request was handed over
}

TEST_F(Floods, IdleConnectionsGiveWayToANewRequest) {
  consumer.answerWith(echoPath);
  std::uint16_t port = startOrFail("m");
  auto idle = open(port, 40);
  ClientResponse normal = curlRequest("GET", url(port, "/normal"));
  EXPECT_EQ(normal.status, 200) << normal.error;
  EXPECT_EQ(normal.body, "/normal");
  // The oldest idle ones were closed to stay within 16 connections.
  int closed = 0;
  for (int round = 0; round < 50 && closed < 25; ++round) {
    closed = 0;
    for (auto& connection : idle) {
      bool gone = false;
      connection->read(round == 0 ? 0ms : 10ms, &gone);
      closed += gone;
    }
  }
  EXPECT_GE(closed, 25);
  EXPECT_LE(closed, 40 - 15);  // the newest idle ones are still there
}

TEST_F(Floods, BeyondTheConnectionLimitWithEveryConnectionBusyTheNewestIsAnswered503) {
  std::uint16_t port = startOrFail("m");
  auto waiting = open(port, 16, "GET /waiting HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(consumer.waitFor(16).size(), 16u);
  bool closed = false;
  std::string answer = rawExchange(port, {"GET /one-more HTTP/1.1\r\nHost: x\r\n\r\n"}, 0ms, 5s, "127.0.0.1", &closed);
  EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable", 0), 0u) << answer;
  EXPECT_NE(answer.find(kBusy), std::string::npos);
  EXPECT_TRUE(closed);
  EXPECT_EQ(consumer.count(), 16u);
}

// Linux keeps one entry per thread of the process in this directory, so counting the entries
// counts the threads.
std::size_t threadCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator()));
}

TEST(MockServersLifetime, DestroyingWithWaitingRequestsAndOpenConnectionsEndsCleanly) {
  // A thread made and gone first: a sanitizer's runtime may start a thread of its own then.
  std::thread([] {}).join();
  const std::size_t threadsBefore = threadCount();
  // Stays outside the block so that it outlives the servers. It is given no answer to send, so the
  // request is still waiting when they are destroyed.
  RecordingConsumer consumer;
  std::future<ClientResponse> waiting;
  std::uint16_t port = 0;
  {
    MockServers servers(consumer);
    StartResult started = servers.start("m", 0, false);
    ASSERT_TRUE(started.port);
    port = *started.port;
    waiting = std::async(std::launch::async, [&] {
      return curlRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/");
    });
    // Ensures that a request is pending before the block ends and the destructor runs; without it
    // the test might destroy an idle server.
    ASSERT_EQ(consumer.waitFor(1).size(), 1u);
  }
  // The client sees its connection end instead of hanging.
  ClientResponse response = waiting.get();
  EXPECT_NE(response.error, "");
  EXPECT_FALSE(canConnect("127.0.0.1", port));
  // No listener thread is left behind (the client's thread may take a moment to exit).
  for (int i = 0; i < 100 && threadCount() > threadsBefore; ++i) std::this_thread::sleep_for(20ms);
  // The loop above allows up to 100 rounds of 20 ms, about 2 seconds, and a thread still running
  // after that fails the test.
  EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
}  // namespace velmora::net::mock
