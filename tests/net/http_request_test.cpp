#include "net/http_request.h"

#include "call.h"
#include "support/loopback_server.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace velmora::net {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// Compresses in a single deflate call. That works because the output buffer is sized for the worst
// case up front, so Z_FINISH can complete without a loop that drains the buffer.
std::string gzip(const std::string& text) {
  z_stream stream{};
  // Window bits of 15 select the largest window, and adding 16 makes zlib write a gzip header and
  // trailer instead of its own format, which is what Content-Encoding gzip needs.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound depends on the parameters set by deflateInit2, so it has to come after that call.
  // The 32 extra bytes are slack on top of the bound.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  // zlib declares next_in without const by default, but deflate only reads from it, so the
  // caller's string stays unchanged.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // The encoder uses size in both directions: it holds the buffer capacity on entry and the
  // compressed length on return, which the resize below relies on.
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Decodes Base64 with OpenSSL and corrects the length, because EVP_DecodeBlock counts three bytes
// for each group of four characters, padding included. For "YWIAY2Q=" it reports 6, and the one
// "=" brings the result down to the real 5 bytes.
std::string unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  // A readable marker instead of an exception: the comparison in the test then fails and shows
  // why.
  if (n < 0) return "<invalid base64>";
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Builds a 200 answer for handlers where only the body and perhaps the content type matter. The
// empty second field leaves the reason phrase unspecified.
ServedResponse text(std::string body, std::string contentType = "text/plain") {
  return {200, "", {{"Content-Type", std::move(contentType)}}, std::move(body)};
}

// Every case runs on both paths of the client: libcurl, and the lean path for plain http://.
class HttpRequestTest : public TransportPaths {};
INSTANTIATE_TEST_SUITE_P(Paths, HttpRequestTest, ::testing::Values(false, true), pathName);

TEST_P(HttpRequestTest, PlainGetWithTheClientsDefaultHeaders) {
  LoopbackServer server([](const ServedRequest&) { return text("hello"); });
  HttpClient client(options());
  HttpResponse response = ok(call(client, get(server.url("/hello?x=1"))));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.statusText, "OK");
  EXPECT_EQ(response.body, "hello");
  EXPECT_EQ(response.size, 5u);
  EXPECT_FALSE(response.bodyBase64);
  EXPECT_LT(response.timeMs, 10'000u);
  EXPECT_THAT(response.headers, ::testing::Contains(Pair("content-type", "text/plain")));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/hello?x=1");
  EXPECT_THAT(seen[0].values("User-Agent"), ElementsAre("Velmora/1.1.0"));
  EXPECT_THAT(seen[0].values("Accept"), ElementsAre("*/*"));
  EXPECT_THAT(seen[0].values("Accept-Encoding"), ElementsAre("gzip,deflate,br"));
}

TEST_P(HttpRequestTest, MethodsAreUpperCasedAndExtensionMethodsPass) {
  LoopbackServer server([](const ServedRequest&) { return text("ok"); });
  HttpClient client(options());
  HttpRequest post{"post", server.url("/p"), {{"Content-Type", "text/xml"}}, "<a>\xC3\xA4</a>", 0, {}};
  ok(call(client, post));
  ok(call(client, HttpRequest{"PROPFIND", server.url("/"), {}, std::nullopt, 0, {}}));
  ok(call(client, HttpRequest{"put", server.url("/"), {}, "x", 0, {}}));
  ok(call(client, HttpRequest{"Delete", server.url("/"), {}, std::nullopt, 0, {}}));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "<a>\xC3\xA4</a>");
  EXPECT_THAT(seen[0].values("Content-Type"), ElementsAre("text/xml"));
  EXPECT_THAT(seen[0].values("Expect"), ElementsAre());
  EXPECT_EQ(seen[1].method, "PROPFIND");
  EXPECT_EQ(seen[2].method, "PUT");
  EXPECT_EQ(seen[2].body, "x");
  EXPECT_THAT(seen[2].values("Content-Type"), ElementsAre());  // no form type made up by the client
  EXPECT_EQ(seen[3].method, "DELETE");
}

TEST_P(HttpRequestTest, InvalidMethodsFailWithoutSending) {
  LoopbackServer server([](const ServedRequest&) { return text("ok"); });
  HttpClient client(options());
  struct Case {
    std::string method, text;
  };
  const Case cases[] = {{"", "Ungültige HTTP-Methode: "},
                        {"ge t", "Ungültige HTTP-Methode: GE T"},
                        {"g\xC3\xA9t", "Ungültige HTTP-Methode: G\xC3\x89T"},
                        {"GET\r\n", "Ungültige HTTP-Methode: GET\r\n"}};
  for (const auto& c : cases)
    EXPECT_EQ(failure(call(client, HttpRequest{c.method, server.url(), {}, std::nullopt, 0, {}})), c.text);
  EXPECT_EQ(upperCaseMethod("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_TRUE(server.requests().empty());
}

TEST_P(HttpRequestTest, HeadersAreAppendedNeverReplaced) {
  LoopbackServer server([](const ServedRequest&) { return text("ok"); });
  HttpClient client(options());
  HttpRequest request = get(server.url());
  request.headers = {{"X-Rep", "1"},     {"X-Rep", "2"},          {"User-Agent", "mine/1"},
                     {"X-Umlaut", "Gr\xC3\xBC\xC3\x9F" "e"}, {"X-Empty", ""}, {"X-Tab", "a\tb"}};
  ok(call(client, request));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].values("X-Rep"), ElementsAre("1", "2"));
  EXPECT_THAT(seen[0].values("User-Agent"), ElementsAre("mine/1"));
  EXPECT_THAT(seen[0].values("X-Umlaut"), ElementsAre("Gr\xC3\xBC\xC3\x9F" "e"));
  EXPECT_THAT(seen[0].values("X-Empty"), ElementsAre(""));
  EXPECT_THAT(seen[0].values("X-Tab"), ElementsAre("a\tb"));
}

TEST_P(HttpRequestTest, SpacesAndNonAsciiInTheAddressArePercentEncoded) {
  LoopbackServer server([](const ServedRequest&) { return text("ok"); });
  HttpClient client(options());
  ok(call(client, get(server.url("/a b/gr\xC3\xBC\xC3\x9F" "e?q=\xC3\xA4 x&already=%41#fragment"))));
  ASSERT_EQ(server.requests().size(), 1u);
  // curl writes the hex digits it encodes in lower case; both forms mean the same.
  EXPECT_EQ(server.requests()[0].target, "/a%20b/gr%c3%bc%c3%9fe?q=%c3%a4%20x&already=%41");
  // An address with nothing to escape goes out as written.
  ok(call(client, get(server.url("/plain/path.txt?q=1&r=%41#fragment"))));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].target, "/plain/path.txt?q=1&r=%41");
}

TEST_P(HttpRequestTest, BadAddressesAndHeadersAreInvalidRequestsAndSendNothing) {
  LoopbackServer server([](const ServedRequest&) { return text("ok"); });
  HttpClient client(options());
  const std::vector<HttpRequest> cases = {
      HttpRequest{"GET", server.url(), {{"X-Bad", "line\r\nX-Injected: 1"}}, std::nullopt, 0, {}},
      HttpRequest{"GET", server.url(), {{"X-Bad", std::string("nul\0", 4)}}, std::nullopt, 0, {}},
      HttpRequest{"GET", server.url(), {{"X-Bad", "del\x7F"}}, std::nullopt, 0, {}},
      HttpRequest{"GET", server.url(), {{"Bad Name", "v"}}, std::nullopt, 0, {}},
      HttpRequest{"GET", server.url(), {{"", "v"}}, std::nullopt, 0, {}},
      HttpRequest{"GET", server.url(), {{"X-\xC3\xA4", "v"}}, std::nullopt, 0, {}},
      get("/relative/path"),
      get("not an address"),
      get("http://"),
      get("ftp://127.0.0.1/file"),
      get("file:///etc/hostname"),
  };
  for (const auto& request : cases)
    EXPECT_THAT(failure(call(client, request)), StartsWith("Ungültiger Request: ")) << request.url;
  HttpRequest bearer = get(server.url());
  bearer.auth = {"bearer", "", "", "", "", "tok\nen"};
  EXPECT_THAT(failure(call(client, bearer)), StartsWith("Ungültiger Request: "));
  EXPECT_TRUE(server.requests().empty());
}

TEST_P(HttpRequestTest, ErrorStatusesAreAnswersWithStandardPhrases) {
  LoopbackServer server([](const ServedRequest& request) -> ServedResponse {
    if (request.target == "/missing") return {404, "Nope", {}, "no"};
    if (request.target == "/broken") return {500, "", {}, "boom"};
    if (request.target == "/odd") return {299, "Odd", {}, ""};
    return {200, "Alles Bestens", {}, "fine"};
  });
  HttpClient client(options());
  struct Case {
    std::string path;
    int status;
    std::string statusText;
  };
  const Case cases[] = {{"/missing", 404, "Not Found"}, {"/broken", 500, "Internal Server Error"},
                        {"/odd", 299, ""}, {"/", 200, "OK"}};
  for (const auto& c : cases) {
    HttpResponse response = ok(call(client, get(server.url(c.path))));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.statusText, c.statusText);
  }
}

TEST_P(HttpRequestTest, ResponseHeadersAreGroupedByNameInLowerCase) {
  LoopbackServer server([](const ServedRequest&) {
    return ServedResponse{200, "", {{"Set-Cookie", "a=1"}, {"X-One", "1"}, {"set-cookie", "b=2"}, {"X-Latin", "\xE4"}}, ""};
  });
  HttpClient client(options());
  HttpResponse response = ok(call(client, get(server.url())));
  Headers mine;
  for (const auto& header : response.headers)
    if (header.first == "set-cookie" || header.first.starts_with("x-")) mine.push_back(header);
  EXPECT_THAT(mine, ElementsAre(Pair("set-cookie", "a=1"), Pair("set-cookie", "b=2"), Pair("x-one", "1"),
                                Pair("x-latin", "\xEF\xBF\xBD")));
}

TEST(GroupHeaders, EachNameTakesItsValuesInArrivalOrderWhereItFirstCame) {
  const Headers raw{{"B", "1"}, {"a", "2"}, {"b", "3"}, {"C", "4"}, {"A", "5"}, {"b", "6"}};
  // The name b arrives first, as "B", so its later values 3 and 6 move up beside 1, ahead of the 2
  // that belongs to a. Within a group the order of arrival stays.
  EXPECT_THAT(groupHeaders(raw), ElementsAre(Pair("b", "1"), Pair("b", "3"), Pair("b", "6"), Pair("a", "2"),
                                             Pair("a", "5"), Pair("c", "4")));
  EXPECT_TRUE(groupHeaders({}).empty());
}

TEST_P(HttpRequestTest, BodiesAreDecodedByCharsetAndByteOrderMark) {
  LoopbackServer server([](const ServedRequest& request) -> ServedResponse {
    if (request.target == "/latin1") return text("\xE4", "text/plain; charset=\"ISO-8859-1\"");
    if (request.target == "/bom") return text("\xEF\xBB\xBF\xC3\xA4", "text/plain; charset=\"ISO-8859-1\"");
    if (request.target == "/utf16") return text(std::string("\xFF\xFE\xE4\x00", 4), "text/xml");
    return text("\xC3\xA4", "application/json");
  });
  HttpClient client(options());
  struct Case {
    std::string path, body;
    std::uint64_t size;
    bool base64;
  };
  const Case cases[] = {{"/latin1", "\xC3\xA4", 1, true},
                        {"/bom", "\xC3\xA4", 5, false},
                        {"/utf16", "\xC3\xA4", 4, true},
                        {"/utf8", "\xC3\xA4", 2, false}};
  for (const auto& c : cases) {
    HttpResponse response = ok(call(client, get(server.url(c.path))));
    EXPECT_EQ(response.body, c.body) << c.path;
    EXPECT_EQ(response.size, c.size) << c.path;
    EXPECT_EQ(response.bodyBase64.has_value(), c.base64) << c.path;
  }
}

TEST_P(HttpRequestTest, BinaryBodiesCarryTheirBytesInBase64UpToTwoMebibytes) {
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20);
  const std::string zero("ab\0cd", 5);
  std::string large(bodyBase64Limit + 1000, 'x');
  large[0] = '\xFF';
  large[bodyBase64Limit - 1] = 'L';
  LoopbackServer server([&](const ServedRequest& request) -> ServedResponse {
    if (request.target == "/png") return {200, "", {{"Content-Type", "image/png"}}, png};
    if (request.target == "/zero") return text(zero);
    return {200, "", {{"Content-Type", "application/octet-stream"}}, large};
  });
  HttpClient client(options());
  HttpResponse image = ok(call(client, get(server.url("/png"))));
  EXPECT_EQ(image.size, png.size());
  ASSERT_TRUE(image.bodyBase64);
  EXPECT_EQ(unbase64(*image.bodyBase64), png);
  EXPECT_THAT(image.body, HasSubstr("\xEF\xBF\xBDPNG"));

  HttpResponse withZero = ok(call(client, get(server.url("/zero"))));
  EXPECT_EQ(withZero.body, zero);
  ASSERT_TRUE(withZero.bodyBase64);
  EXPECT_EQ(*withZero.bodyBase64, "YWIAY2Q=");

  HttpResponse cut = ok(call(client, get(server.url("/large"))));
  EXPECT_EQ(cut.size, large.size());
  ASSERT_TRUE(cut.bodyBase64);
  std::string bytes = unbase64(*cut.bodyBase64);
  EXPECT_EQ(bytes.size(), bodyBase64Limit);
  EXPECT_EQ(bytes, large.substr(0, bodyBase64Limit));
}

TEST_P(HttpRequestTest, CompressedBodiesAreDecoded) {
  const std::string plain = "<answer>" + std::string(2000, 'z') + "</answer>";
  LoopbackServer server([&](const ServedRequest& request) -> ServedResponse {
    if (request.target == "/gzip") return {200, "", {{"Content-Encoding", "gzip"}}, gzip(plain)};
    if (request.target == "/br") return {200, "", {{"Content-Encoding", "br"}}, brotli(plain)};
    return {200, "", {{"Content-Encoding", "gzip"}}, "definitely not gzip"};
  });
  HttpClient client(options());
  for (const char* path : {"/gzip", "/br"}) {
    HttpResponse response = ok(call(client, get(server.url(path))));
    EXPECT_EQ(response.body, plain) << path;
    EXPECT_EQ(response.size, plain.size()) << path;
  }
  EXPECT_THAT(failure(call(client, get(server.url("/bad")))), StartsWith("Fehler: "));
}

TEST_P(HttpRequestTest, RedirectsAreFollowedUpToTen) {
  LoopbackServer server([](const ServedRequest& request) -> ServedResponse {
    int left = std::stoi(request.target.substr(std::string("/hop/").size()));
    if (left == 0) return text("arrived");
    return {302, "", {{"Location", "/hop/" + std::to_string(left - 1)}}, ""};
  });
  HttpClient client(options());
  HttpResponse response = ok(call(client, get(server.url("/hop/10"))));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrived");
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_THAT(failure(call(client, get(server.url("/hop/11")))), StartsWith("Fehler: "));
}

TEST_P(HttpRequestTest, TimeOutOnlyWhenAsked) {
  LoopbackServer server([](const ServedRequest& request) -> ServedResponse {
    auto delay = std::chrono::milliseconds(request.target == "/slow" ? 3000 : 300);
    return {200, "", {}, "late", delay};
  });
  HttpClient client(options());
  HttpRequest bounded = get(server.url("/slow"));
  bounded.timeoutMs = 200;
  std::string text = failure(call(client, bounded));
  EXPECT_THAT(text, StartsWith("Zeitüberschreitung: "));
  EXPECT_THAT(text, HasSubstr("\n  → "));
  HttpResponse unbounded = ok(call(client, get(server.url("/a-while"))));
  EXPECT_EQ(unbounded.body, "late");
  EXPECT_GE(unbounded.timeMs, 250u);
}

TEST_P(HttpRequestTest, ConnectionFailuresAreClassified) {
  std::string closedAddress;
  {
    LoopbackServer gone([](const ServedRequest&) { return text(""); });
    closedAddress = gone.url("/");
  }
  HttpClient client(options());
  EXPECT_THAT(failure(call(client, get(closedAddress))), StartsWith("Verbindung fehlgeschlagen: "));
  EXPECT_THAT(failure(call(client, get("http://no-such-host.invalid/"))), StartsWith("Verbindung fehlgeschlagen: "));
}

TEST_P(HttpRequestTest, ConcurrentCallsShareTheClientAndReuseConnections) {
  LoopbackServer server([](const ServedRequest& request) {
    return ServedResponse{200, "", {}, request.target, std::chrono::milliseconds(500)};
  });
  HttpClient client(options());
  const int calls = 16;
  std::vector<std::future<HttpOutcome>> answers;
  for (int i = 0; i < calls; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] { return call(client, get(server.url("/" + std::to_string(i)))); }));
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) EXPECT_EQ(ok(answers[i].get()).body, "/" + std::to_string(i));
  // 16 calls of 500 ms each one after the other would take 8 s; side by side far less, even on a
  // busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
  int afterBurst = server.connections();
  for (int i = 0; i < 5; ++i) ok(call(client, get(server.url("/again"))));
  EXPECT_EQ(server.connections(), afterBurst);  // sequential calls ride the pooled connections
}

TEST_P(HttpRequestTest, IdleConnectionsAreClosedAfterTheIdleTime) {
  LoopbackServer server([](const ServedRequest&) { return text("ok"); });
  HttpClient client(options({.idleTimeout = std::chrono::seconds(1)}));
  ok(call(client, get(server.url())));
  ok(call(client, get(server.url())));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.openConnections(), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.openConnections() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server.openConnections(), 0);
  ok(call(client, get(server.url())));
  EXPECT_EQ(server.connections(), 2);
}

TEST_P(HttpRequestTest, ProxiesComeFromTheEnvironment) {
  LoopbackServer proxy([](const ServedRequest& request) { return text("via proxy " + request.target); });
  LoopbackServer direct([](const ServedRequest&) { return text("direct"); });
  const std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy.port());
  {
    set("http_proxy", proxyAddress);
    HttpClient client(options());
    EXPECT_EQ(ok(call(client, get("http://service.invalid/path?q=1"))).body,
              "via proxy http://service.invalid/path?q=1");
  }
  {
    set("NO_PROXY", "127.0.0.1");
    HttpClient client(options());
    EXPECT_EQ(ok(call(client, get(direct.url()))).body, "direct");
    ::unsetenv("NO_PROXY");
  }
  ::unsetenv("http_proxy");
  {
    set("ALL_PROXY", proxyAddress);
    HttpClient client(options());
    EXPECT_EQ(ok(call(client, get("http://other.invalid/"))).body, "via proxy http://other.invalid/");
    ::unsetenv("ALL_PROXY");
  }
  {
    // Inside a CGI program the HTTP_PROXY variable may come from a request header.
    set("HTTP_PROXY", proxyAddress);
    set("REQUEST_METHOD", "GET");
    HttpClient client(options());
    EXPECT_EQ(ok(call(client, get(direct.url()))).body, "direct");
  }
}

TEST_P(HttpRequestTest, BasicAndBearerSendOneRequestWithTheirHeaderLast) {
  LoopbackServer server([](const ServedRequest&) { return ServedResponse{401, "", {{"WWW-Authenticate", "Basic"}}, ""}; });
  HttpClient client(options());
  HttpRequest basic = get(server.url());
  basic.headers = {{"Authorization", "Custom own"}};
  basic.auth.kind = "basic";
  basic.auth.username = "user";
  EXPECT_EQ(ok(call(client, basic)).status, 401);
  HttpRequest bearer = get(server.url());
  bearer.auth = {"bearer", "", "", "", "", "t0k3n"};
  ok(call(client, bearer));
  HttpRequest capitalised = get(server.url());
  capitalised.auth = {"Basic", "user", "pw", "", "", ""};
  ok(call(client, capitalised));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_THAT(seen[0].values("Authorization"), ElementsAre("Custom own", "Basic dXNlcjo="));
  EXPECT_THAT(seen[1].values("Authorization"), ElementsAre("Bearer t0k3n"));
  EXPECT_THAT(seen[2].values("Authorization"), ElementsAre());
}

}  // namespace
}  // namespace velmora::net
