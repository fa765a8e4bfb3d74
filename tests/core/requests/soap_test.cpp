#include "core/requests/auth.h"
#include "core/requests/soap.h"

#include <gtest/gtest.h>

namespace velmora::requests {
namespace {

TEST(SoapHeaders, PerVersionAndAction) {
  // SOAP 1.1 keeps its SOAPAction header even without an action, as a pair of quotes. In 1.2 the
  // action becomes a parameter of the content type and vanishes when empty.
  EXPECT_EQ(soapTransportHeaders("1.1", ""),
            (net::Headers{{"Content-Type", "text/xml;charset=UTF-8"}, {"SOAPAction", "\"\""}}));
  EXPECT_EQ(soapTransportHeaders("1.1", "urn:x"),
            (net::Headers{{"Content-Type", "text/xml;charset=UTF-8"}, {"SOAPAction", "\"urn:x\""}}));
  EXPECT_EQ(soapTransportHeaders("1.2", ""), (net::Headers{{"Content-Type", "application/soap+xml;charset=UTF-8"}}));
  EXPECT_EQ(soapTransportHeaders("1.2", "urn:x"),
            (net::Headers{{"Content-Type", "application/soap+xml;charset=UTF-8;action=\"urn:x\""}}));
}

constexpr const char* soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* soap12 = "http://www.w3.org/2003/05/soap-envelope";

// The body is inserted as raw markup, so it can use the prefix e for envelope elements, and an
// unclosed tag in it makes the whole document malformed.
std::string envelope(const char* ns, const std::string& body) {
  return std::string("<e:Envelope xmlns:e='") + ns + "'><e:Body>" + body + "</e:Body></e:Envelope>";
}

TEST(SoapFault, FoundInBothVersionsWhateverTheStatus) {
  const struct {
    std::string body;
    const char* code;
    const char* message;
    // A blank detail element must come back as no value, not as an empty string.
    std::optional<std::string> detail;
  } cases[] = {
      {envelope(soap11,
                "<e:Fault><faultcode> e:Server </faultcode><faultstring>boom</faultstring><detail><x>why</x></detail></e:Fault>"),
       "e:Server", "boom", "why"},
      {envelope(soap11, "<e:Fault><faultstring>only text</faultstring><detail> </detail></e:Fault>"), "", "only text",
       std::nullopt},
      {envelope(soap12,
                "<e:Fault><e:Code><e:Value>env:Receiver</e:Value><e:Subcode><e:Value>app:Busy</e:Value></e:Subcode></e:Code>"
                "<e:Reason><e:Text xml:lang='en'> busy </e:Text></e:Reason><e:Detail>d</e:Detail></e:Fault>"),
       "env:Receiver / app:Busy", "busy", "d"},
      {envelope(soap12, "<e:Fault><e:Code><e:Value>env:Sender</e:Value><e:Subcode><e:Value/></e:Subcode></e:Code></e:Fault>"),
       "env:Sender", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Whitespace before the root element must not hide the fault.
    const auto fault = parseSoapFault("\n  " + c.body);
    // Stops here when nothing was parsed, since the next lines dereference the result.
    ASSERT_TRUE(fault) << c.body;
    EXPECT_EQ(fault->code, c.code);
    EXPECT_EQ(fault->message, c.message);
    EXPECT_EQ(fault->detail, c.detail);
  }
}

// The body is decoded text; its declaration's encoding would turn "ü" into "Ã¼" or refuse it.
TEST(SoapFault, DeclaredEncodingOfTheTextIsNotAppliedAgain) {
  for (const std::string declaration : {"<?xml version='1.0' encoding='ISO-8859-1'?>\n", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"}) {
    const auto fault = parseSoapFault(declaration + envelope(soap11, "<e:Fault><faultcode>e:Client</faultcode>"
                                                                     "<faultstring>Ungültige Größe</faultstring></e:Fault>"));
    ASSERT_TRUE(fault) << declaration;
    EXPECT_EQ(fault->message, "Ungültige Größe");
  }
}

TEST(SoapFault, NoneForOtherBodies) {
  const std::string cases[] = {
      "Internal Server Error: Fault",
      "",
      "<Fault/>",
      envelope("urn:other", "<e:Fault><faultcode>x</faultcode></e:Fault>"),
      envelope(soap11, "<Fault xmlns=''><faultcode>x</faultcode></Fault>"),  // not in the envelope namespace
      envelope(soap11, "<e:Fault>"),                                          // not well-formed
      envelope(soap11, "<r>Fault</r>"),
  };
  for (const auto& body : cases) EXPECT_FALSE(parseSoapFault(body)) << body;
}

// Texts not given stay empty; a password has to be assigned afterwards.
model::AuthSettings auth(model::AuthType type, std::string user = "", std::string domain = "", std::string token = "") {
  model::AuthSettings settings;
  settings.type = type;
  settings.username = std::move(user);
  settings.domain = std::move(domain);
  settings.token = std::move(token);
  return settings;
}

TEST(Auth, EffectiveChoiceIncludingInherit) {
  using model::AuthType;
  const auto basic = auth(AuthType::basic, "p");
  const auto none = auth(AuthType::none);
  const auto bearer = auth(AuthType::bearer);
  EXPECT_EQ(effectiveAuth(std::nullopt, basic), basic);     // inherit
  // An inherited none collapses to no value, so it looks the same as having no settings at all.
  EXPECT_EQ(effectiveAuth(std::nullopt, none), std::nullopt);
  EXPECT_EQ(effectiveAuth(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(effectiveAuth(none, basic), std::nullopt);      // own none wins over the project's
  EXPECT_EQ(effectiveAuth(bearer, basic), bearer);
}

TEST(Auth, DescriptionNeverHoldsTheSecret) {
  using model::AuthType;
  auto withPassword = auth(AuthType::basic, "anna");
  withPassword.password = "secret";
  EXPECT_EQ(describeAuth(withPassword, text::Language::en), "Basic as anna");
  EXPECT_EQ(describeAuth(auth(AuthType::ntlm, "anna", "CORP"), text::Language::en), "NTLM as CORP\\anna");
  EXPECT_EQ(describeAuth(auth(AuthType::digest), text::Language::en), "Digest as (no user)");
  // Characters are counted, not bytes: the token has five characters but takes seven bytes in
  // UTF-8.
  EXPECT_EQ(describeAuth(auth(AuthType::bearer, "", "", "tökén"), text::Language::en), "Bearer token (5 characters)");
  EXPECT_EQ(hostAuth(withPassword).kind, "basic");
}

}  // namespace
}  // namespace velmora::requests
