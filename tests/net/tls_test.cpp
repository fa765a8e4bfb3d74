// Certificate verification against servers with certificates made for the test.
#include "call.h"
#include "support/apache_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace velmora::net {
namespace {

using test_support::CertificateSpec;
using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

ServedResponse hello(const ServedRequest&) { return {200, "", {{"Content-Type", "text/plain"}}, "secure hello"}; }

class TlsTest : public TransportPaths {
 protected:
  test_support::TempDir folder;
  test_support::TestCertificates certificates{folder.path()};

  LoopbackServer serverWith(const CertificateSpec& spec, const std::string& name) {
    return LoopbackServer(hello, certificates.issue(name, spec));
  }
  // The tests call this before they create the client that is meant to trust the authority.
  void trustTheTestAuthority() { set("SSL_CERT_FILE", certificates.authorityFile().string()); }
};
// https stays on libcurl on both paths; a plain http:// hop to it goes over the lean one.
INSTANTIATE_TEST_SUITE_P(Paths, TlsTest, ::testing::Values(false, true), pathName);

TEST_P(TlsTest, AnAuthorityNamedBySslCertFileIsTrustedBesideTheSystemStore) {
  LoopbackServer server(hello, certificates.issue("trusted"));
  {
    HttpClient client(options());
    std::string text = failure(call(client, get(server.url())));
    EXPECT_THAT(text, AllOf(StartsWith("Zertifikat nicht vertrauenswürdig: "),
                            HasSubstr("\n  → invalid peer certificate: UnknownIssuer")));
  }
  trustTheTestAuthority();
  HttpClient client(options());
  int before = server.connections();
  HttpResponse response = ok(call(client, get(server.url())));
  EXPECT_EQ(response.body, "secure hello");
  ok(call(client, get(server.url())));
  EXPECT_EQ(server.connections(), before + 1);  // the TLS connection is kept and reused
}

TEST_P(TlsTest, AnAuthorityFolderNamedBySslCertDirIsTrusted) {
  LoopbackServer server(hello, certificates.issue("trusted-dir"));
  auto dir = folder / "authorities";
  std::filesystem::create_directory(dir);
  // OpenSSL looks certificates up in a folder by the subject name's hash.
  std::string hashName;
  {
    FILE* pipe = ::popen(("openssl x509 -noout -subject_hash -in " + certificates.authorityFile().string()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe)) hashName = std::string(line).substr(0, 8);
    ::pclose(pipe);
  }
  ASSERT_EQ(hashName.size(), 8u);
  std::filesystem::copy_file(certificates.authorityFile(), dir / (hashName + ".0"));
  set("SSL_CERT_DIR", dir.string());
  HttpClient client(options());
  EXPECT_EQ(ok(call(client, get(server.url()))).body, "secure hello");
}

TEST_P(TlsTest, RejectedCertificatesNameTheVerifiersReason) {
  trustTheTestAuthority();
  struct Case {
    const char* name;
    CertificateSpec spec;
    const char* reason;
  };
  const Case cases[] = {
      {"self-signed", {{"DNS:localhost", "IP:127.0.0.1"}, std::chrono::hours(-1), std::chrono::hours(24), true},
       "UnknownIssuer"},
      {"expired", {{"DNS:localhost", "IP:127.0.0.1"}, std::chrono::hours(-48), std::chrono::hours(-24), false},
       "Expired"},
      {"not-yet-valid", {{"DNS:localhost", "IP:127.0.0.1"}, std::chrono::hours(24), std::chrono::hours(48), false},
       "NotValidYet"},
      {"wrong-name", {{"DNS:other.example"}, std::chrono::hours(-1), std::chrono::hours(24), false},
       "NotValidForName"},
  };
  HttpClient client(options());
  for (const auto& c : cases) {
    LoopbackServer server = serverWith(c.spec, c.name);
    std::string text = failure(call(client, get(server.url())));
    EXPECT_THAT(text, StartsWith("Zertifikat nicht vertrauenswürdig: ")) << c.name;
    EXPECT_THAT(text, HasSubstr(std::string("\n  → invalid peer certificate: ") + c.reason)) << c.name;
    EXPECT_TRUE(server.requests().empty()) << c.name;
  }
}

TEST_P(TlsTest, RedirectFromHttpToHttpsIsFollowed) {
  trustTheTestAuthority();
  LoopbackServer secure(hello, certificates.issue("redirect-target"));
  LoopbackServer plain([&](const ServedRequest&) {
    return ServedResponse{301, "", {{"Location", secure.url("/landed")}}, ""};
  });
  HttpClient client(options());
  HttpResponse response = ok(call(client, get(plain.url("/start"))));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "secure hello");
  ASSERT_EQ(secure.requests().size(), 1u);
  EXPECT_EQ(secure.requests()[0].target, "/landed");
}

TEST_P(TlsTest, Http2IsUsedWhenTheServerOffersItByAlpn) {
  if (!test_support::ApacheServer::installed()) GTEST_SKIP() << "apache2 is not installed";
  trustTheTestAuthority();
  // httpd's workers may run as another user: they must be able to read the served folder.
  ::chmod(folder.path().c_str(), 0755);
  auto root = folder / "www";
  std::filesystem::create_directory(root);
  ::chmod(root.c_str(), 0755);
  std::ofstream(root / "hello.txt") << "over h2";
  ::chmod((root / "hello.txt").c_str(), 0644);
  auto apacheFolder = folder / "httpd";
  std::filesystem::create_directory(apacheFolder);
  ::chmod(apacheFolder.c_str(), 0777);
  test_support::ApacheServer apache(apacheFolder, certificates.issue("h2"), root);
  HttpClient client(options());
  // Several concurrent calls share the one multiplexed connection.
  std::vector<std::future<HttpOutcome>> answers;
  for (int i = 0; i < 4; ++i)
    answers.push_back(std::async(std::launch::async, [&] { return call(client, get(apache.url("/hello.txt"))); }));
  for (auto& answer : answers) {
    HttpResponse response = ok(answer.get());
    EXPECT_EQ(response.body, "over h2");
    EXPECT_THAT(response.headers, ::testing::Contains(::testing::Pair("x-http2", "on")));
  }
  HttpClient http1(options({.http1Only = true}));
  HttpResponse response = ok(call(http1, get(apache.url("/hello.txt"))));
  EXPECT_THAT(response.headers, ::testing::Not(::testing::Contains(::testing::Pair("x-http2", "on"))));
}

}  // namespace
}  // namespace velmora::net
