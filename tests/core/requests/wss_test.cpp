// WS-Security headers: the envelope read back with libxml2's XPath, the digest recomputed here
// with OpenSSL's EVP interface and its own base64, sending against a real local server.
#include "core/requests/soap.h"
#include "core/requests/wss.h"
#include "net/http_client.h"
#include "support/loopback_server.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace velmora::requests {
namespace {

using ::testing::HasSubstr;

constexpr const char* soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* soap12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string fixedNonce = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\xff\x00", 16);
// 2027-01-04T16:45:53.250Z
const auto fixedTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1799081153250LL));

WssSources fixedSources() {
  auto counter = std::make_shared<int>(0);
  return {[] { return fixedNonce; }, [] { return fixedTime; },
          [counter] { return "id-" + std::to_string(++*counter); }};
}

std::string independentDigest(const std::string& nonce, const std::string& created, const std::string& password) {
  const std::string joined = nonce + created + password;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha1(), nullptr);
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(encoded), n);
}

// The envelope parsed once; values by XPath with the usual prefixes.
class Parsed {
 public:
  explicit Parsed(const std::string& text)
      : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "sent.xml", nullptr, XML_PARSE_NONET), xmlFreeDoc),
        context_(doc_ ? xmlXPathNewContext(doc_.get()) : nullptr, xmlXPathFreeContext) {
    if (!context_) return;
    const std::pair<const char*, std::string> prefixes[] = {
        {"s11", soap11}, {"s12", soap12}, {"wsse", std::string(wsseNamespace)},
        {"wsu", std::string(wsuNamespace)}, {"wsa", std::string(wsaNamespace)}};
    for (const auto& [prefix, href] : prefixes)
      xmlXPathRegisterNs(context_.get(), reinterpret_cast<const xmlChar*>(prefix), reinterpret_cast<const xmlChar*>(href.c_str()));
  }
  bool ok() const { return doc_ != nullptr; }
  std::string text(const std::string& path) const {
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(("string(" + path + ")").c_str()), context_.get()),
        xmlXPathFreeObject);
    return result && result->stringval ? reinterpret_cast<const char*>(result->stringval) : "";
  }
  double count(const std::string& path) const { return std::stod(text("count(" + path + ")")); }

 private:
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context_;
};

model::WssSettings usernameToken(std::string passwordType = "digest") {
  model::WssSettings w;
  w.username = "anna";
  w.password = "s3cr€t<&>";
  w.passwordType = std::move(passwordType);
  w.timestampTtl = "300";
  return w;
}

TEST(WssEnvelope, UsernameTokenAndTimestampInBothSoapVersions) {
  const struct {
    const char* version;
    std::string envelope;
    const char* understood;
  } cases[] = {
      {"s11", std::string("<soapenv:Envelope xmlns:soapenv='") + soap11 + "'><soapenv:Body><x/></soapenv:Body></soapenv:Envelope>", "1"},
      {"s11", std::string("<?xml version='1.0'?>\n<Envelope xmlns='") + soap11 + "'><Header><h/></Header><Body/></Envelope>", "1"},
      {"s12", std::string("<env:Envelope xmlns:env='") + soap12 + "'><env:Body><x/></env:Body></env:Envelope>", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope);
    const Secured secured = secureEnvelope(c.envelope, usernameToken(), {}, text::Language::en, fixedSources());
    ASSERT_EQ(secured.error, "");
    const Parsed sent(secured.envelope);
    ASSERT_TRUE(sent.ok()) << secured.envelope;
    const std::string v = c.version;
    const std::string security = "/" + v + ":Envelope/" + v + ":Header/wsse:Security";
    EXPECT_EQ(sent.count(security), 1);
    EXPECT_EQ(sent.text(security + "/@" + v + ":mustUnderstand"), c.understood);
    EXPECT_EQ(sent.count("/" + v + ":Envelope/" + v + ":Body"), 1);  // the body stays where it was
    EXPECT_EQ(sent.text(security + "/wsu:Timestamp/wsu:Created"), "2027-01-04T16:45:53.250Z");
    EXPECT_EQ(sent.text(security + "/wsu:Timestamp/wsu:Expires"), "2027-01-04T16:50:53.250Z");
    const std::string token = security + "/wsse:UsernameToken";
    EXPECT_EQ(sent.text(token + "/wsse:Username"), "anna");
    EXPECT_EQ(sent.text(token + "/wsse:Password/@Type"),
              "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest");
    EXPECT_EQ(sent.text(token + "/wsse:Nonce"), "AQIDBAUGBwgJCgsMDQ7/AA==");
    const std::string created = sent.text(token + "/wsu:Created");
    EXPECT_EQ(created, "2027-01-04T16:45:53.250Z");
    EXPECT_EQ(sent.text(token + "/wsse:Password"), independentDigest(fixedNonce, created, "s3cr€t<&>"));
    EXPECT_EQ(secured.envelope.rfind("<?xml", 0) == 0, c.envelope.rfind("<?xml", 0) == 0);
  }
  EXPECT_EQ(passwordDigest(fixedNonce, "2027-01-04T16:45:53.250Z", "x"),
            independentDigest(fixedNonce, "2027-01-04T16:45:53.250Z", "x"));
}

// Envelopes are UTF-8 text whatever their declaration names: the body keeps its characters, the
// declaration written is UTF-8's, and a UsernameToken is read with them.
TEST(WssEnvelope, TheDeclaredEncodingOfTheTextIsNotAppliedAgain) {
  auto settings = usernameToken("text");
  settings.username = "jürgen";
  settings.password = "pässwort";
  for (const std::string declaration : {"<?xml version='1.0' encoding='ISO-8859-1'?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"}) {
    SCOPED_TRACE(declaration);
    const std::string envelope =
        declaration + "<e:Envelope xmlns:e='" + soap11 + "'><e:Body><n>Größe</n></e:Body></e:Envelope>";
    const Secured secured = secureEnvelope(envelope, settings, {}, text::Language::en, fixedSources());
    ASSERT_EQ(secured.error, "");
    EXPECT_EQ(secured.envelope.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << secured.envelope;
    const Parsed sent(secured.envelope);
    EXPECT_EQ(sent.text("/s11:Envelope/s11:Body/n"), "Größe");
    EXPECT_EQ(sent.text("//wsse:Username"), "jürgen");

    // What a mock receives: the sender's envelope under the declaration it was written with.
    const std::string received = declaration + secured.envelope.substr(secured.envelope.find("?>") + 2);
    EXPECT_EQ(checkUsernameToken(received, "jürgen", "pässwort", text::Language::en), std::nullopt);
  }
}

TEST(WssEnvelope, TextPasswordWithoutMustUnderstandAndNoTimestamp) {
  auto settings = usernameToken("text");
  settings.timestampTtl.clear();
  settings.mustUnderstand = false;
  const std::string envelope = std::string("<e:Envelope xmlns:e='") + soap11 + "'><e:Body/></e:Envelope>";
  const Secured secured = secureEnvelope(envelope, settings, {}, text::Language::en, fixedSources());
  const Parsed sent(secured.envelope);
  const std::string security = "/s11:Envelope/s11:Header/wsse:Security";
  EXPECT_EQ(sent.text(security + "/wsse:UsernameToken/wsse:Password"), "s3cr€t<&>");
  EXPECT_THAT(sent.text(security + "/wsse:UsernameToken/wsse:Password/@Type"), ::testing::EndsWith("#PasswordText"));
  EXPECT_EQ(sent.count(security + "/@s11:mustUnderstand"), 0);
  EXPECT_EQ(sent.count(security + "/wsu:Timestamp"), 0);
  EXPECT_EQ(sent.count(security + "/wsse:UsernameToken/wsse:Nonce"), 1);
}

TEST(WssEnvelope, AddressingDefaultsAndOwnValues) {
  model::WssSettings settings;
  settings.addressing = true;
  const std::string envelope = std::string("<e:Envelope xmlns:e='") + soap12 + "'><e:Body/></e:Envelope>";
  const WssContext context{"urn:op", "http://127.0.0.1:1/svc"};
  {
    const Parsed sent(secureEnvelope(envelope, settings, context, text::Language::en, fixedSources()).envelope);
    const std::string header = "/s12:Envelope/s12:Header/";
    EXPECT_EQ(sent.text(header + "wsa:Action"), "urn:op");
    EXPECT_EQ(sent.text(header + "wsa:To"), "http://127.0.0.1:1/svc");
    EXPECT_EQ(sent.text(header + "wsa:MessageID"), "urn:uuid:id-1");
    EXPECT_EQ(sent.text(header + "wsa:ReplyTo/wsa:Address"), "http://www.w3.org/2005/08/addressing/anonymous");
    EXPECT_EQ(sent.count(header + "wsse:Security"), 0);  // addressing alone adds no security header
  }
  settings.action = "urn:own";
  settings.to = "urn:to";
  settings.messageId = "urn:uuid:fixed";
  settings.replyTo = "http://reply";
  const Parsed sent(secureEnvelope(envelope, settings, context, text::Language::en, fixedSources()).envelope);
  const std::string header = "/s12:Envelope/s12:Header/";
  EXPECT_EQ(sent.text(header + "wsa:Action"), "urn:own");
  EXPECT_EQ(sent.text(header + "wsa:To"), "urn:to");
  EXPECT_EQ(sent.text(header + "wsa:MessageID"), "urn:uuid:fixed");
  EXPECT_EQ(sent.text(header + "wsa:ReplyTo/wsa:Address"), "http://reply");
}

TEST(WssEnvelope, FaultsAreErrorsAndGiveNoEnvelope) {
  const std::string good = std::string("<e:Envelope xmlns:e='") + soap11 + "'><e:Body/></e:Envelope>";
  auto badTtl = usernameToken();
  badTtl.timestampTtl = "5 min";
  auto zeroTtl = usernameToken();
  zeroTtl.timestampTtl = "0";
  const struct {
    std::string envelope;
    model::WssSettings settings;
    const char* error;
  } cases[] = {
      {"<a/>", usernameToken(), "not a SOAP envelope"},
      {"<e:Envelope xmlns:e='urn:other'><e:Body/></e:Envelope>", usernameToken(), "not a SOAP envelope"},
      {"<e:Envelope xmlns:e='", usernameToken(), "not a SOAP envelope"},
      {good, badTtl, "“5 min”"},
      {good, zeroTtl, "“0”"},
  };
  for (const auto& c : cases) {
    const Secured secured = secureEnvelope(c.envelope, c.settings, {}, text::Language::en, fixedSources());
    EXPECT_THAT(secured.error, HasSubstr(c.error)) << c.envelope;
    EXPECT_THAT(secured.error, HasSubstr("Nothing was sent"));
    EXPECT_EQ(secured.envelope, "");
  }
}

TEST(WssEffective, OwnProjectAndDisabled) {
  model::WssSettings project = usernameToken();
  model::WssSettings own;
  own.addressing = true;
  model::WssSettings off;
  off.disabled = true;
  model::WssSettings empty;
  EXPECT_EQ(effectiveWss(std::nullopt, project), project);
  EXPECT_EQ(effectiveWss(own, project), own);
  EXPECT_EQ(effectiveWss(off, project), std::nullopt);
  EXPECT_EQ(effectiveWss(std::nullopt, off), std::nullopt);
  EXPECT_EQ(effectiveWss(empty, project), std::nullopt);  // a record that asks for nothing
  EXPECT_EQ(effectiveWss(std::nullopt, std::nullopt), std::nullopt);
}

struct WssSending : ::testing::Test {
  net::HttpClient http;
  test_support::LoopbackServer server{[](const test_support::ServedRequest&) { return test_support::ServedResponse{200, "", {}, "ok"}; }};
  execution::ExpansionSnapshot snapshot;
  SendDependencies deps{&http, nullptr, text::Language::en};
  WssSources sources = fixedSources();

  WssSending() { snapshot.scopes["Project"] = {{"user", "anna"}, {"pass", "geheim"}, {"ttl", "60"}, {"host", server.url("")}}; }

  Exchange send(const model::SoapRequest& request, SoapSettings settings) {
    settings.wssSources = &sources;
    auto done = std::make_shared<std::promise<Exchange>>();
    auto future = done->get_future();
    sendSoapRequest(request, settings, snapshot, deps, nullptr, [done](Exchange e) { done->set_value(std::move(e)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no exchange within 30 s";
      return {};
    }
    return future.get();
  }
};

TEST_F(WssSending, PlaceholdersInTheSettingsAndTheSentEnvelopeIsWhatArrives) {
  model::SoapRequest request;
  request.endpoint = "${#Project#host}/svc";
  request.body = std::string("<e:Envelope xmlns:e='") + soap12 + "'><e:Body><op/></e:Body></e:Envelope>";
  model::WssSettings wss;
  wss.username = "${#Project#user}";
  wss.password = "${#Project#pass}";
  wss.timestampTtl = "${#Project#ttl}";
  wss.addressing = true;
  wss.replyTo = "${#Project#host}/reply";
  const Exchange exchange = send(request, {"1.2", "urn:op", std::nullopt, wss});
  ASSERT_FALSE(exchange.error) << *exchange.error;
  const auto served = server.requests();
  ASSERT_EQ(served.size(), 1u);
  ASSERT_TRUE(exchange.sent);
  EXPECT_EQ(exchange.sent->body, served[0].body);
  const Parsed sent(served[0].body);
  const std::string security = "/s12:Envelope/s12:Header/wsse:Security";
  EXPECT_EQ(sent.text(security + "/wsse:UsernameToken/wsse:Username"), "anna");
  EXPECT_EQ(sent.text(security + "/wsse:UsernameToken/wsse:Password"),
            independentDigest(fixedNonce, "2027-01-04T16:45:53.250Z", "geheim"));
  EXPECT_EQ(sent.text(security + "/wsu:Timestamp/wsu:Expires"), "2027-01-04T16:46:53.250Z");
  EXPECT_EQ(sent.text("/s12:Envelope/s12:Header/wsa:To"), server.url("/svc"));
  EXPECT_EQ(sent.text("/s12:Envelope/s12:Header/wsa:ReplyTo/wsa:Address"), server.url("/reply"));
  EXPECT_EQ(sent.text("/s12:Envelope/s12:Body/op"), "");
  EXPECT_EQ(sent.count("/s12:Envelope/s12:Body/op"), 1);
}

TEST_F(WssSending, AFaultySettingSendsNothing) {
  model::SoapRequest request;
  request.endpoint = "${#Project#host}/svc";
  request.body = "<not-an-envelope/>";
  const Exchange exchange = send(request, {"1.1", "", std::nullopt, usernameToken()});
  ASSERT_TRUE(exchange.error);
  EXPECT_THAT(*exchange.error, HasSubstr("not a SOAP envelope"));
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(exchange.sent);
  EXPECT_EQ(exchange.sent->body, "<not-an-envelope/>");
}

}  // namespace
}  // namespace velmora::requests
