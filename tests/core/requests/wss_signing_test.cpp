// X.509 signatures of the WS-Security header, verified by the xmlsec1 command; keys and
// certificates made at test time, the PKCS#12 bundle by the openssl command.
#include "core/requests/soap.h"
#include "core/requests/wss.h"
#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

namespace velmora::requests {
namespace {

using ::testing::HasSubstr;

constexpr const char* soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* soap12 = "http://www.w3.org/2003/05/soap-envelope";

std::string envelope(const char* ns) {
  return std::string("<s:Envelope xmlns:s='") + ns + "'><s:Body><o:order xmlns:o='urn:o'>7</o:order></s:Body></s:Envelope>";
}

struct Signing : ::testing::Test {
  test_support::TempDir dir;
  test_support::TestCertificates certificates{dir.path()};
  test_support::TlsFiles client = certificates.issue("client", {.rsa = true});

  static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }

  // xmlsec1 with the certificate's key, the wsu:Id and the Body's Id as ID attributes.
  int verify(const std::string& signedEnvelope, const char* soapNamespace) {
    const std::string file = write("signed.xml", signedEnvelope);
    return run("xmlsec1 --verify --pubkey-cert-pem '" + client.certificate.string() + "' --id-attr:Id '" +
               std::string(wsuNamespace) + ":Timestamp' --id-attr:Id '" + soapNamespace + ":Body' '" + file + "'");
  }

  std::string pkcs12(const std::string& password) {
    const std::string out = (dir / "client.p12").string();
    EXPECT_EQ(run("openssl pkcs12 -export -inkey '" + client.key.string() + "' -in '" + client.certificate.string() +
                  "' -out '" + out + "' -passout 'pass:" + password + "'"),
              0);
    return out;
  }

  model::WssSettings settings() const {
    model::WssSettings w;
    w.timestampTtl = "300";
    w.keyFile = client.key.string();
    w.certFile = client.certificate.string();
    return w;
  }
};

TEST_F(Signing, BodyAndTimestampSignedSoThatXmlsecVerifiesThemInBothVersions) {
  for (const char* ns : {soap11, soap12}) {
    SCOPED_TRACE(ns);
    const Secured secured = secureEnvelope(envelope(ns), settings(), {}, text::Language::en);
    ASSERT_EQ(secured.error, "");
    EXPECT_THAT(secured.envelope, HasSubstr("wsse:BinarySecurityToken"));
    EXPECT_THAT(secured.envelope, HasSubstr("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"));
    EXPECT_THAT(secured.envelope, HasSubstr("http://www.w3.org/2001/10/xml-exc-c14n#"));
    EXPECT_EQ(verify(secured.envelope, ns), 0) << secured.envelope;

    // The check is real: a changed body no longer verifies.
    std::string tampered = secured.envelope;
    tampered.replace(tampered.find(">7<"), 3, ">8<");
    EXPECT_NE(verify(tampered, ns), 0);
  }
}

TEST_F(Signing, APkcs12BundleSignsWithItsPassword) {
  auto w = settings();
  w.keyFile = pkcs12("geheim");
  w.certFile.clear();
  w.keyPassword = "geheim";
  w.username = "anna";
  w.password = "pw";
  const Secured secured = secureEnvelope(envelope(soap11), w, {}, text::Language::en);
  ASSERT_EQ(secured.error, "");
  EXPECT_THAT(secured.envelope, HasSubstr("wsse:UsernameToken"));
  EXPECT_EQ(verify(secured.envelope, soap11), 0) << secured.envelope;
}

TEST_F(Signing, UnusableKeysAreClearErrors) {
  const auto expired = certificates.issue("expired", {.notBefore = std::chrono::hours(-48), .notAfter = std::chrono::hours(-24), .rsa = true});
  const auto elliptic = certificates.issue("elliptic");
  const auto other = certificates.issue("other", {.rsa = true});
  auto wrongPassword = settings();
  wrongPassword.keyFile = pkcs12("geheim");
  wrongPassword.keyPassword = "falsch";
  auto expiredCert = settings();
  expiredCert.keyFile = expired.key.string();
  expiredCert.certFile = expired.certificate.string();
  auto ecKey = settings();
  ecKey.keyFile = elliptic.key.string();
  ecKey.certFile = elliptic.certificate.string();
  auto mismatch = settings();
  mismatch.certFile = other.certificate.string();
  auto missing = settings();
  missing.keyFile = (dir / "none.pem").string();
  auto notAKey = settings();
  notAKey.keyFile = write("junk.pem", "not a key");
  auto noCert = settings();
  noCert.certFile.clear();
  const struct {
    model::WssSettings settings;
    const char* error;
  } cases[] = {
      {wrongPassword, "client.p12 cannot be opened: wrong password?"},
      {expiredCert, "CN=expired expired on"},
      {ecKey, "not an RSA key"},
      {mismatch, "does not belong to the certificate"},
      {missing, "cannot be read"},
      {notAKey, "holds no readable private key"},
      {noCert, "no certificate for the signature"},
  };
  for (const auto& c : cases) {
    const Secured secured = secureEnvelope(envelope(soap11), c.settings, {}, text::Language::en);
    EXPECT_THAT(secured.error, HasSubstr(c.error));
    EXPECT_THAT(secured.error, HasSubstr("Nothing was sent"));
    EXPECT_EQ(secured.envelope, "");
  }
}

TEST_F(Signing, VerifyingASignedAnswer) {
  const Secured secured = secureEnvelope(envelope(soap12), settings(), {}, text::Language::en);
  ASSERT_EQ(secured.error, "");
  const std::string cert = client.certificate.string();
  EXPECT_EQ(verifyWssSignature(secured.envelope, cert, text::Language::en), std::nullopt);

  std::string tampered = secured.envelope;
  tampered.replace(tampered.find(">7<"), 3, ">8<");
  const auto other = certificates.issue("stranger", {.rsa = true});
  auto timestampOnly = secured.envelope;
  // The Body's reference gone: what is left signs the Timestamp alone.
  const std::size_t bodyRef = timestampOnly.find("<Reference URI=\"#Body-");
  ASSERT_NE(bodyRef, std::string::npos) << secured.envelope;
  timestampOnly.erase(bodyRef, timestampOnly.find("</Reference>", bodyRef) + 12 - bodyRef);
  const struct {
    std::string body;
    std::string cert;
    const char* error;
  } cases[] = {
      {tampered, cert, "does not hold"},
      {secured.envelope, other.certificate.string(), "does not hold"},
      {timestampOnly, cert, "does not cover its Body"},
      {envelope(soap12), cert, "carries no signature"},
      {"not xml", cert, "carries no signature"},
      {secured.envelope, (dir / "none.pem").string(), "cannot be read"},
  };
  for (const auto& c : cases) {
    const auto failure = verifyWssSignature(c.body, c.cert, text::Language::en);
    ASSERT_TRUE(failure) << c.error;
    EXPECT_THAT(*failure, HasSubstr(c.error));
  }
}

// A signed answer decoded from its charset still names that charset in its declaration: the
// digests are over the characters, so the text must not be decoded a second time.
TEST_F(Signing, TheDeclaredEncodingOfTheTextIsNotAppliedAgain) {
  const std::string cert = client.certificate.string();
  for (const std::string declaration : {"<?xml version='1.0' encoding='ISO-8859-1'?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"}) {
    SCOPED_TRACE(declaration);
    const std::string text = declaration + "<s:Envelope xmlns:s='" + soap11 +
                             "'><s:Body><o:order xmlns:o='urn:o'>Größe</o:order></s:Body></s:Envelope>";
    const Secured secured = secureEnvelope(text, settings(), {}, text::Language::en);
    ASSERT_EQ(secured.error, "");
    EXPECT_THAT(secured.envelope, HasSubstr(">Größe<"));
    EXPECT_EQ(verify(secured.envelope, soap11), 0) << secured.envelope;
    const std::string answer = declaration + secured.envelope.substr(secured.envelope.find("?>") + 2);
    EXPECT_EQ(verifyWssSignature(answer, cert, text::Language::en), std::nullopt);
  }
}

TEST_F(Signing, AWrongPasswordSendsNothing) {
  net::HttpClient http;
  test_support::LoopbackServer server{[](const test_support::ServedRequest&) { return test_support::ServedResponse{200, "", {}, "ok"}; }};
  auto w = settings();
  w.keyFile = pkcs12("geheim");
  w.keyPassword = "${#Project#p12}";
  execution::ExpansionSnapshot snapshot;
  snapshot.scopes["Project"] = {{"p12", "falsch"}};
  model::SoapRequest request;
  request.endpoint = server.url("/svc");
  request.body = envelope(soap11);
  const SendDependencies deps{&http, nullptr, text::Language::de};
  auto done = std::make_shared<std::promise<Exchange>>();
  auto future = done->get_future();
  sendSoapRequest(request, {"1.1", "", std::nullopt, w}, snapshot, deps, nullptr,
                  [done](Exchange e) { done->set_value(std::move(e)); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Exchange exchange = future.get();
  ASSERT_TRUE(exchange.error);
  EXPECT_THAT(*exchange.error, HasSubstr("falsches Passwort"));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace velmora::requests
