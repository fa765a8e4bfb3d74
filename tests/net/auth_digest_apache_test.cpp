// The Digest handshake against a real server: Apache httpd with mod_auth_digest, started on a
// loopback port with a generated configuration; libcurl's easy interface sends each leg.
#include "call.h"
#include "net/auth/handshakes.h"
#include "net/http_request.h"
#include "support/apache_server.h"
#include "support/curl_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

namespace velmora::net::auth {
namespace {

using namespace std::chrono_literals;

// Runs Digest logins against a live httpd that each fixture-based test starts for itself. Some
// tests drive runDigest through a libcurl sender that records every Authorization value, so they
// can check how many legs were needed and what each carried. Others go through httpRequest on an
// HttpClient and wait for the outcome on a future. The realm below goes into both the password
// file and the server configuration: the stored hash covers it, so the two must agree or even the
// right password fails. The last test only checks the request target and needs no server.
constexpr const char* kRealm = "velmora digest";

// EVP_Digest stores the digest length in n, which is 16 for MD5, so the result has 32 lower-case
// hex digits.
std::string md5Hex(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), out, &n, EVP_md5(), nullptr);
  std::string hex;
  // Two hex digits plus the terminating zero that snprintf writes.
  char buffer[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", out[i]);
    hex += buffer;
  }
  return hex;
}

// httpd serving /secret/ behind Digest (user "Mufasa", password "Circle Of Life") and
// /open.txt without.
class DigestApache {
 public:
  DigestApache() {
    const auto& folder = dir_.path();
    ::chmod(folder.c_str(), 0755);  // the server's own user reads the files
    std::filesystem::create_directories(folder / "www" / "secret");
    std::ofstream(folder / "www" / "secret" / "hello.txt") << "behind digest\n";
    std::ofstream(folder / "www" / "open.txt") << "in the open\n";
    std::ofstream(folder / "digest.pw") << "Mufasa:" << kRealm << ":" << md5Hex(std::string("Mufasa:") + kRealm + ":Circle Of Life")
                                        << "\n";
    std::string location = std::string("<Location \"/secret/\">\n") + "  AuthType Digest\n  AuthName \"" + kRealm +
                           "\"\n  AuthDigestProvider file\n" + "  AuthUserFile \"" + (folder / "digest.pw").string() +
                           "\"\n  Require valid-user\n</Location>\n";
    try {
      server_.emplace(test_support::ApacheServer::Setup{
          folder, folder / "www", std::nullopt, {"authn_core", "authn_file", "authz_user", "auth_digest"}, location});
    } catch (const std::exception& error) {
      failure_ = error.what();
    }
  }

  bool running() const { return server_.has_value(); }
  std::string url(const std::string& target) const { return server_ ? server_->url(target) : ""; }
  // When the server never started, the reason for that takes the place of its log.
  std::string log() const { return server_ ? server_->log() : failure_; }

 private:
  velmora::test_support::TempDir dir_;
  std::optional<test_support::ApacheServer> server_;
  std::string failure_;
};

// Each leg is one plain libcurl request; the Authorization value goes out as a header of its own.
SendLeg curlLeg(const PreparedRequest& request, std::vector<std::optional<std::string>>* sent) {
  return [request, sent](std::optional<std::string> authorization, ExchangeDone done) {
    sent->push_back(authorization);
    std::vector<std::string> lines;
    for (const auto& [name, value] : request.headers) lines.push_back(name + ": " + value);
    if (authorization) lines.push_back("Authorization: " + *authorization);
    test_support::CurlAnswer answer = test_support::curlRequest(request.method, request.url, lines, request.body);
    if (!answer.error.empty()) return done(Failure{answer.error});
    done(RawResponse{static_cast<int>(answer.status), answer.headers, std::move(answer.body)});
  };
}

struct DigestAgainstApache : ::testing::Test {
  void SetUp() override {
    if (!test_support::ApacheServer::installed()) GTEST_SKIP() << "apache2 is not installed (scripts/bootstrap.sh installs it)";
    ASSERT_TRUE(apache.running()) << apache.log();
  }

  // The callback fills result by reference while runDigest is still running, which works because
  // curlLeg answers synchronously. If no answer comes, the caller gets a Failure instead of an
  // empty optional.
  ExchangeResult run(const std::string& target, const std::string& password) {
    PreparedRequest request{"GET", apache.url(target), {{"Accept", "text/plain"}}, std::nullopt, 10000};
    std::optional<ExchangeResult> result;
    runDigest(request, HostAuth{"digest", "Mufasa", password, "", "", ""}, curlLeg(request, &sent),
              [&](ExchangeResult r) { result = std::move(r); });
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in this
    // function.
    EXPECT_TRUE(result);
    return result ? std::move(*result) : ExchangeResult{Failure{"never answered"}};
  }

  DigestApache apache;
  // Each test gets a new fixture, so the count of legs starts at zero.
  std::vector<std::optional<std::string>> sent;
};

TEST_F(DigestAgainstApache, RightPasswordGetsThroughWithTheQueryInTheUri) {
  ExchangeResult result = run("/secret/hello.txt?lang=de&x=1", "Circle Of Life");
  ASSERT_TRUE(std::holds_alternative<RawResponse>(result)) << std::get<Failure>(result).text;
  const auto& response = std::get<RawResponse>(result);
  EXPECT_EQ(response.status, 200) << apache.log();
  EXPECT_EQ(response.body, "behind digest\n");
  // Must be an ASSERT, since the lines below index both entries.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0]);
  EXPECT_NE(sent[1]->find("uri=\"/secret/hello.txt?lang=de&x=1\""), std::string::npos) << *sent[1];
}

TEST_F(DigestAgainstApache, WrongPasswordEndsWithTheServersSecond401) {
  ExchangeResult result = run("/secret/hello.txt", "wrong");
  ASSERT_TRUE(std::holds_alternative<RawResponse>(result));
  EXPECT_EQ(std::get<RawResponse>(result).status, 401);
  // Two legs and no third: the refusal of the answer ends the handshake.
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(DigestAgainstApache, UnprotectedPathNeedsOneRequest) {
  ExchangeResult result = run("/open.txt", "Circle Of Life");
  ASSERT_TRUE(std::holds_alternative<RawResponse>(result));
  EXPECT_EQ(std::get<RawResponse>(result).status, 200) << apache.log();
  EXPECT_EQ(std::get<RawResponse>(result).body, "in the open\n");
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0]) << "no credentials go out unasked";
}

// The legs on both paths of the client (libcurl, and the lean path for plain http://).
struct DigestOnClient : DigestAgainstApache, ::testing::WithParamInterface<bool> {
  static HttpClient::Options options() { return {.plainHttp = GetParam()}; }
};
INSTANTIATE_TEST_SUITE_P(Paths, DigestOnClient, ::testing::Values(false, true), pathName);

// The whole path the page takes: http_request with `digest` credentials on the shared client.
TEST_P(DigestOnClient, HttpRequestRunsTheHandshakeOnTheSharedClient) {
  HttpClient client(options());
  auto answer = [&](const std::string& password) {
    std::promise<HttpOutcome> promise;
    auto future = promise.get_future();
    httpRequest(client, HttpRequest{"get", apache.url("/secret/hello.txt"), {}, std::nullopt, 10000,
                                    HostAuth{"digest", "Mufasa", password, "", "", ""}},
                [&promise](HttpOutcome outcome) { promise.set_value(std::move(outcome)); });
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  };
  HttpOutcome right = answer("Circle Of Life");
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(right)) << std::get<Failure>(right).text;
  EXPECT_EQ(std::get<HttpResponse>(right).status, 200) << apache.log();
  EXPECT_EQ(std::get<HttpResponse>(right).body, "behind digest\n");
  HttpOutcome wrong = answer("wrong");
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(wrong));
  EXPECT_EQ(std::get<HttpResponse>(wrong).status, 401);
}

// The digest's uri must be the target as the client sends it, blanks and umlauts percent-encoded:
// Apache answers 400 when they differ, and with a matching uri gets as far as the missing file.
TEST_P(DigestOnClient, UriIsTheEncodedTargetThatIsSent) {
  HttpClient client(options());
  std::promise<HttpOutcome> promise;
  auto future = promise.get_future();
  httpRequest(client,
              HttpRequest{"GET", apache.url("/secret/gr\xC3\xBC\xC3\x9F" "e welt.txt?q=\xC3\xA4"), {}, std::nullopt, 10000,
                          HostAuth{"digest", "Mufasa", "Circle Of Life", "", "", ""}},
              [&promise](HttpOutcome outcome) { promise.set_value(std::move(outcome)); });
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  HttpOutcome outcome = future.get();
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome)) << std::get<Failure>(outcome).text;
  EXPECT_EQ(std::get<HttpResponse>(outcome).status, 404) << apache.log();
}

TEST(DigestRequestUri, IsTheTargetAsSent) {
  // The blank becomes %20, the two bytes of the umlaut %c3%a4 and each quote %22, so the target
  // cannot end the quoted uri value early. The query stays.
  auto target = requestTarget("http://h/a b/\xC3\xA4?x=\"1\"");
  ASSERT_TRUE(std::holds_alternative<std::string>(target));
  EXPECT_EQ(std::get<std::string>(target), "/a%20b/%c3%a4?x=%221%22");
  // A URL without a path still needs a target, the root. The unclosed IPv6 bracket below gives an
  // error instead.
  EXPECT_EQ(std::get<std::string>(requestTarget("http://h")), "/");
  EXPECT_TRUE(std::holds_alternative<TransportError>(requestTarget("http://[::1/x")));
}

}  // namespace
}  // namespace velmora::net::auth
