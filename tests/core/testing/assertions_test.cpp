#include "core/testing/assertions.h"

#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "core/paths/jsonpath.h"
#include "core/requests/wss.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using model::Assertion;
using model::AssertionType;
using text::Language;

// Fills in the response and nothing else. No fault is derived from the body, so tests that need
// one assign it themselves.
requests::Exchange answered(std::string body, int status = 200, std::uint64_t timeMs = 10) {
  requests::Exchange exchange;
  net::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.timeMs = timeMs;
  exchange.response = std::move(response);
  return exchange;
}

// One evaluation: the assertion's settings, the body, and the verdict in both languages.
struct Case {
  const char* label;
  Assertion assertion;
  std::string body;
  AssertionStatus status;
  std::string en;
  std::string de;  // empty: the same as English
};

// Starts from the defaults of a new assertion and overrides just the text search fields. The name
// is made here, in English, whatever language the evaluation uses later.
Assertion make(AssertionType type, std::string token = "", bool ignoreCase = false, bool useRegex = false) {
  Assertion a = model::newAssertion(Language::en, type);
  a.token = std::move(token);
  a.ignoreCase = ignoreCase;
  a.useRegex = useRegex;
  return a;
}

// Serves XPath and JSONPath alike; with wildcards off, a star in the expected text is an ordinary
// character.
Assertion pathMatch(AssertionType type, std::string path, std::string expected, bool wildcards = false) {
  Assertion a = model::newAssertion(Language::en, type);
  a.path = std::move(path);
  a.expected = std::move(expected);
  a.allowWildcards = wildcards;
  return a;
}

// GoogleTest builds a new fixture for each test, so the path object is shared between the
// evaluations of one test but not carried into the next.
class Assertions : public ::testing::Test {
 protected:
  paths::JsonPaths jsonPaths;

  // Schema errors default to no value, meaning no schema check took place; an empty list would
  // mean a check without findings.
  AssertionResult eval(const Assertion& a, const requests::Exchange& exchange,
                       const std::optional<std::vector<std::string>>& schemaErrors = std::nullopt,
                       Language language = Language::en) {
    return evaluateAssertion(a, exchange, schemaErrors, jsonPaths, language);
  }

  // Evaluates each row once per language against the same exchange. The expectations don't stop
  // the test, so the remaining rows still run after a mismatch.
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      auto exchange = answered(c.body);
      AssertionResult en = eval(c.assertion, exchange);
      EXPECT_EQ(toText(en.status), toText(c.status)) << c.label;
      EXPECT_EQ(en.message, c.en) << c.label;
      EXPECT_EQ(eval(c.assertion, exchange, std::nullopt, Language::de).message, c.de.empty() ? c.en : c.de) << c.label;
      EXPECT_EQ(en.name, c.assertion.name) << c.label;
      EXPECT_EQ(en.type, std::string(model::toText(c.assertion.type))) << c.label;
    }
  }
};

TEST_F(Assertions, ContainsAndNotContains) {
  using S = AssertionStatus;
  const std::string body = "Status: OK\nline two";
  // A plain token matches anywhere and is taken as typed, so “ OK ” isn't found in “OK”, while an
  // empty token is found even in an empty body. A pattern has to cover the whole body: OK alone
  // fails, .*OK.* stops at the line break, and (?s).*OK.* reaches the end. The x flag is dropped;
  // if it were honoured, the blank in (?mx)line two would vanish from the pattern and the row
  // would fail.
  run({
      {"plain", make(AssertionType::contains, "OK"), body, S::passed, "“OK” found", "„OK“ gefunden"},
      {"plain missing", make(AssertionType::contains, "ok"), body, S::failed, "“ok” not found", "„ok“ nicht gefunden"},
      {"ignore case", make(AssertionType::contains, "ok", true), body, S::passed, "“ok” found", "„ok“ gefunden"},
      {"ignore case beyond ASCII", make(AssertionType::contains, "ÄRGER", true), "kein ärger", S::passed, "“ÄRGER” found",
       "„ÄRGER“ gefunden"},
      {"empty token", make(AssertionType::contains, ""), "", S::passed, "“” found", "„“ gefunden"},
      {"token untrimmed", make(AssertionType::contains, " OK "), "OK", S::failed, "“ OK ” not found", "„ OK “ nicht gefunden"},
      {"regex must match all", make(AssertionType::contains, "OK", false, true), body, S::failed, "Pattern OK not found",
       "Muster OK nicht gefunden"},
      {"regex across lines", make(AssertionType::contains, "(?s).*OK.*", false, true), body, S::passed,
       "Pattern (?s).*OK.* found", "Muster (?s).*OK.* gefunden"},
      {"regex dot stops at lines", make(AssertionType::contains, ".*OK.*", false, true), body, S::failed,
       "Pattern .*OK.* not found", "Muster .*OK.* nicht gefunden"},
      {"inline i", make(AssertionType::contains, "(?i)ok", false, true), "OK", S::passed, "Pattern (?i)ok found",
       "Muster (?i)ok gefunden"},
      {"inline m, x dropped", make(AssertionType::contains, "(?mx)line two", false, true), "line two", S::passed,
       "Pattern (?mx)line two found", "Muster (?mx)line two gefunden"},
      {"ignoreCase and inline i", make(AssertionType::contains, "(?i)ok", true, true), "Ok", S::passed,
       "Pattern (?i)ok found", "Muster (?i)ok gefunden"},
      {"not contains absent", make(AssertionType::notContains, "ERROR"), body, S::passed, "“ERROR” not contained",
       "„ERROR“ nicht enthalten"},
      {"not contains present", make(AssertionType::notContains, "OK"), body, S::failed, "“OK” found but should be missing",
       "„OK“ gefunden, sollte aber fehlen"},
      {"not contains regex", make(AssertionType::notContains, "(?s).*two", false, true), body, S::failed,
       "Pattern (?s).*two found but should be missing", "Muster (?s).*two gefunden, sollte aber fehlen"},
  });
  // The unclosed group can't be compiled. Both kinds must fail then: notContains may not take a
  // broken pattern for absent text and pass.
  for (auto type : {AssertionType::contains, AssertionType::notContains}) {
    AssertionResult bad = eval(make(type, "(", false, true), answered(body));
    EXPECT_EQ(bad.status, S::failed);
    EXPECT_TRUE(bad.message.starts_with("Invalid regular expression: ")) << bad.message;
    EXPECT_GT(bad.message.size(), std::string("Invalid regular expression: ").size());
    EXPECT_TRUE(eval(make(type, "(", false, true), answered(body), std::nullopt, Language::de)
                    .message.starts_with("Ungültiger regulärer Ausdruck: "));
  }
}

TEST_F(Assertions, XPathMatch) {
  using S = AssertionStatus;
  const std::string two = "<r><a>x</a><a>y</a></r>";
  const std::string longText(130, 'e');
  run({
      {"node list", pathMatch(AssertionType::xpath, "//a", "x\r\ny "), two, S::passed, "Value “x\ny” as expected",
       "Wert „x\ny“ wie erwartet"},
      {"count", pathMatch(AssertionType::xpath, "count(//a)", "2"), two, S::passed, "Value “2” as expected",
       "Wert „2“ wie erwartet"},
      {"different", pathMatch(AssertionType::xpath, "//a[1]", "z"), two, S::failed, "Expected “z”, got “x”",
       "Erwartet „z“, erhalten „x“"},
      {"no match", pathMatch(AssertionType::xpath, "//b", "abc"), two, S::failed, "No match for the XPath //b",
       "Kein Treffer für den XPath //b"},
      {"no match expected empty", pathMatch(AssertionType::xpath, "//b", ""), two, S::passed, "Value (empty) as expected",
       "Wert (leer) wie erwartet"},
      {"wildcard anything", pathMatch(AssertionType::xpath, "//b", "*", true), two, S::passed, "Value (empty) as expected",
       "Wert (leer) wie erwartet"},
      {"wildcard pieces", pathMatch(AssertionType::xpath, "string(/r)", "x*y", true), two, S::passed, "Value “xy” as expected",
       "Wert „xy“ wie erwartet"},
      {"wildcard across lines", pathMatch(AssertionType::xpath, "//a", "x*", true), two, S::passed,
       "Value “x\ny” as expected", "Wert „x\ny“ wie erwartet"},
      {"star literal without wildcards", pathMatch(AssertionType::xpath, "//a[1]", "*"), two, S::failed,
       "Expected “*”, got “x”", "Erwartet „*“, erhalten „x“"},
      {"wildcard must reach the end", pathMatch(AssertionType::xpath, "//a", "*x", true), two, S::failed,
       "Expected “*x”, got “x\ny”", "Erwartet „*x“, erhalten „x\ny“"},
      {"long expected cut", pathMatch(AssertionType::xpath, "//a[1]", longText), two, S::failed,
       "Expected “" + std::string(117, 'e') + "…”, got “x”", "Erwartet „" + std::string(117, 'e') + "…“, erhalten „x“"},
      {"namespaces declared", pathMatch(AssertionType::xpath, "declare namespace n='urn:n';\n//n:v", "1"),
       R"(<r xmlns="urn:n"><v>1</v></r>)", S::passed, "Value “1” as expected", "Wert „1“ wie erwartet"},
      {"not XML", pathMatch(AssertionType::xpath, "//a", "x"), "{}", S::failed, "The response isn't XML",
       "Die Antwort ist kein XML"},
  });
}

TEST_F(Assertions, StatusAndTime) {
  auto codes = [](AssertionType type, std::string list) {
    Assertion a = model::newAssertion(Language::en, type);
    a.codes = std::move(list);
    return a;
  };
  // Has its own row type because run leaves the status at 200, while here the status is what
  // varies.
  struct StatusCase {
    Assertion assertion;
    int status;
    AssertionStatus expected;
    std::string en;
    std::string de;
  };
  using S = AssertionStatus;
  // Commas, semicolons and blanks separate codes, and empty pieces are dropped: “ 200,,  201 ” is
  // shown as “200, 201”. An empty list accepts nothing for httpStatus, so 200 fails, and forbids
  // nothing for invalidHttpStatus, so 500 passes.
  const StatusCase cases[] = {
      {codes(AssertionType::httpStatus, "200, 201;204"), 204, S::passed, "Status 204", "Status 204"},
      {codes(AssertionType::httpStatus, " 200,,  201 "), 404, S::failed, "Status 404, expected 200, 201",
       "Status 404, erwartet 200, 201"},
      {codes(AssertionType::httpStatus, ""), 200, S::failed, "Status 200, expected ", "Status 200, erwartet "},
      {codes(AssertionType::invalidHttpStatus, "500 503"), 503, S::failed, "Status 503 is marked as invalid",
       "Status 503 ist als ungültig markiert"},
      {codes(AssertionType::invalidHttpStatus, "500"), 200, S::passed, "Status 200", "Status 200"},
      {codes(AssertionType::invalidHttpStatus, ""), 500, S::passed, "Status 500", "Status 500"},
  };
  for (const auto& c : cases) {
    auto exchange = answered("", c.status);
    EXPECT_EQ(eval(c.assertion, exchange).status, c.expected) << c.en;
    EXPECT_EQ(eval(c.assertion, exchange).message, c.en);
    EXPECT_EQ(eval(c.assertion, exchange, std::nullopt, Language::de).message, c.de);
  }
  // The limit isn't set here, so these checks also pin the default of 1000 ms. It is inclusive:
  // 1000 ms passes, and 1001 ms gets the message for an overrun.
  Assertion sla = model::newAssertion(Language::en, AssertionType::sla);
  EXPECT_EQ(eval(sla, answered("", 200, 1000)), (AssertionResult{sla.name, "sla", S::passed, "1000 ms (max. 1000 ms)"}));
  EXPECT_EQ(eval(sla, answered("", 200, 1001)).message, "1001 ms, 1000 ms allowed");
  EXPECT_EQ(eval(sla, answered("", 200, 1001), std::nullopt, Language::de).message, "1001 ms, erlaubt sind 1000 ms");
  // The comparison stays inclusive at zero, so a response in 0 ms passes.
  sla.maxMs = 0;
  EXPECT_EQ(eval(sla, answered("", 200, 0)).status, S::passed);
}

TEST_F(Assertions, JsonPaths) {
  using S = AssertionStatus;
  const std::string items = R"({"items":[{"id":1},{"id":2},{"id":3}],"id":5,"name":"x"})";
  run({
      {"value", pathMatch(AssertionType::jsonPath, "$.id", "5"), items, S::passed, "Value “5” as expected",
       "Wert „5“ wie erwartet"},
      {"several values", pathMatch(AssertionType::jsonPath, "$.items[*].id", "[1,2,3]"), items, S::passed,
       "Value “[1,2,3]” as expected", "Wert „[1,2,3]“ wie erwartet"},
      {"wildcard", pathMatch(AssertionType::jsonPath, "$.items", "[*3}]", true), items, S::passed,
       "Value “[{\"id\":1},{\"id\":2},{\"id\":3}]” as expected",
       "Wert „[{\"id\":1},{\"id\":2},{\"id\":3}]“ wie erwartet"},
      {"different", pathMatch(AssertionType::jsonPath, "$.name", "y"), items, S::failed, "Expected “y”, got “x”",
       "Erwartet „y“, erhalten „x“"},
      {"no match", pathMatch(AssertionType::jsonPath, "$.missing", ""), items, S::failed, "No match for $.missing",
       "Kein Treffer für $.missing"},
      {"not JSON", pathMatch(AssertionType::jsonPath, "$.id", ""), "<r/>", S::failed, "The response isn't JSON",
       "Die Antwort ist kein JSON"},
      {"exists", pathMatch(AssertionType::jsonPathExists, "$.id", "true"), items, S::passed, "$.id exists",
       "$.id ist vorhanden"},
      {"empty expected wants it", pathMatch(AssertionType::jsonPathExists, "$.nope", ""), items, S::failed,
       "$.nope not found", "$.nope nicht gefunden"},
      {"missing as expected", pathMatch(AssertionType::jsonPathExists, "$.nope", "FALSE "), items, S::passed,
       "$.nope is missing as expected", "$.nope fehlt wie erwartet"},
      {"exists unwanted", pathMatch(AssertionType::jsonPathExists, "$.id", "false"), items, S::failed,
       "$.id exists but should be missing", "$.id ist vorhanden, sollte aber fehlen"},
      {"count array", pathMatch(AssertionType::jsonPathCount, "$.items", "3"), items, S::passed, "3 matches", "3 Treffer"},
      {"count matches", pathMatch(AssertionType::jsonPathCount, "$.items[*]", " 3 "), items, S::passed, "3 matches",
       "3 Treffer"},
      {"count none", pathMatch(AssertionType::jsonPathCount, "$.missing", "0"), items, S::passed, "0 matches",
       "0 Treffer"},
      {"count wrong", pathMatch(AssertionType::jsonPathCount, "$..id", "3"), items, S::failed, "4 matches, expected 3",
       "4 Treffer, erwartet 3"},
  });
  AssertionResult syntax = eval(pathMatch(AssertionType::jsonPathExists, "$.[", "true"), answered(items));
  EXPECT_EQ(syntax.status, S::failed);
  EXPECT_EQ(syntax.message, "JSONPath “$.[”: Name expected at position 2");
}

TEST_F(Assertions, SoapEnvelopeFaultAndSchema) {
  using S = AssertionStatus;
  const std::string soap11 = R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body/></e:Envelope>)";
  const std::string soap12 = R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Body/></e:Envelope>)";
  // The root must be an envelope in one of the two SOAP namespaces, so an Envelope without a
  // namespace fails with the same message as a body that isn't XML.
  Assertion response = model::newAssertion(Language::en, AssertionType::soapResponse);
  run({
      {"1.1", response, soap11, S::passed, "Valid SOAP response", "Gültige SOAP-Antwort"},
      {"1.2", response, soap12, S::passed, "Valid SOAP response", "Gültige SOAP-Antwort"},
      {"other root", response, "<Envelope/>", S::failed, "The response isn't a valid SOAP response",
       "Die Antwort ist keine gültige SOAP-Antwort"},
      {"not XML", response, "{}", S::failed, "The response isn't a valid SOAP response",
       "Die Antwort ist keine gültige SOAP-Antwort"},
  });

  Assertion fault = model::newAssertion(Language::en, AssertionType::soapFault);
  Assertion notFault = model::newAssertion(Language::en, AssertionType::notSoapFault);
  auto faulty = answered(soap12, 500);
  // The fault is assigned by hand while the body holds none, so these verdicts come from this
  // field and not from parsing the body again.
  faulty.fault = requests::Fault{"env:Receiver", "Boom", std::nullopt};
  EXPECT_EQ(eval(fault, faulty).message, "SOAP-Fault: Boom");
  EXPECT_EQ(eval(notFault, faulty), (AssertionResult{notFault.name, "notSoapFault", S::failed, "SOAP-Fault env:Receiver: Boom"}));
  // Without a message, the code takes its place.
  faulty.fault = requests::Fault{"env:Receiver", "", std::nullopt};
  EXPECT_EQ(eval(fault, faulty), (AssertionResult{fault.name, "soapFault", S::passed, "SOAP-Fault: env:Receiver"}));
  // Without a code, the message follows the prefix directly.
  faulty.fault = requests::Fault{"", "Boom", std::nullopt};
  EXPECT_EQ(eval(notFault, faulty).message, "SOAP-Fault: Boom");
  EXPECT_EQ(eval(fault, answered(soap11)).message, "A SOAP fault was expected, the response contains none");
  EXPECT_EQ(eval(notFault, answered(soap11)), (AssertionResult{notFault.name, "notSoapFault", S::passed, "Not SOAP Fault"}));
  EXPECT_EQ(eval(notFault, answered(soap11), std::nullopt, Language::de).message, "Kein SOAP-Fault");

  Assertion schema = model::newAssertion(Language::en, AssertionType::schemaCompliance);
  // No value means there was nothing to check against and gives skipped, an empty list passes, and
  // two errors fail and are joined by a line break.
  const std::pair<std::optional<std::vector<std::string>>, AssertionResult> schemaCases[] = {
      {std::nullopt, {schema.name, "schemaCompliance", S::skipped, "No WSDL stored, schema check not possible"}},
      {std::vector<std::string>{}, {schema.name, "schemaCompliance", S::passed, "Matches the schema"}},
      {std::vector<std::string>{"/a: one", "/b: two"}, {schema.name, "schemaCompliance", S::failed, "/a: one\n/b: two"}},
  };
  for (const auto& [errors, expected] : schemaCases) EXPECT_EQ(eval(schema, answered(soap11), errors), expected);
  EXPECT_EQ(eval(schema, answered(soap11), std::nullopt, Language::de).message,
            "Keine WSDL gespeichert, Schemaprüfung nicht möglich");
}

TEST_F(Assertions, WsSecurityValidWithTheSignersCertificate) {
  test_support::TempDir dir;
  test_support::TestCertificates certificates(dir.path());
  const auto signer = certificates.issue("signer", {.rsa = true});
  model::WssSettings signing;
  signing.timestampTtl = "60";
  signing.keyFile = signer.key.string();
  signing.certFile = signer.certificate.string();
  const std::string plain = "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body><ok/></s:Body></s:Envelope>";
  const auto signedAnswer = requests::secureEnvelope(plain, signing, {}, Language::en);
  ASSERT_EQ(signedAnswer.error, "");
  Assertion valid = model::newAssertion(Language::en, AssertionType::wssValid);
  EXPECT_EQ(valid.name, "WS-Security valid");
  valid.certFile = signer.certificate.string();

  const AssertionResult passed = eval(valid, answered(signedAnswer.envelope));
  EXPECT_EQ(passed.status, AssertionStatus::passed);
  EXPECT_EQ(passed.message, "The response's WS-Security signature holds.");
  const AssertionResult unsigned_ = eval(valid, answered(plain), std::nullopt, Language::de);
  EXPECT_EQ(unsigned_.status, AssertionStatus::failed);
  EXPECT_EQ(unsigned_.message, "WS-Security: Die Antwort trägt keine Signatur.");
}

TEST_F(Assertions, DisabledUnsupportedAndNoResponse) {
  using S = AssertionStatus;
  Assertion contains = make(AssertionType::contains, "x");
  // The token x does occur in the body of ok, so without the flag this copy would pass there
  // instead of being skipped.
  Assertion disabled = contains;
  disabled.disabled = true;
  Assertion unsupported = model::newAssertion(Language::en, AssertionType::unsupported);
  unsupported.soapUiType = "GroovyScriptAssertion";
  requests::Exchange failedSend;
  failedSend.error = "Connection refused";
  requests::Exchange nothing;
  // Rows refer to the locals of this test instead of copying them, so a later change to one would
  // show up in its rows.
  struct Row {
    const Assertion& assertion;
    const requests::Exchange& exchange;
    S status;
    std::string en;
    std::string de;
  };
  auto ok = answered("x");
  // The rows with failedSend show the order of the checks: disabled and unsupported assertions are
  // skipped before a missing response counts, while an active one fails and adds the error text if
  // there is one.
  const Row rows[] = {
      {disabled, ok, S::skipped, "disabled", "deaktiviert"},
      {disabled, failedSend, S::skipped, "disabled", "deaktiviert"},
      {unsupported, ok, S::skipped, "SoapUI assertion “GroovyScriptAssertion” isn't supported yet",
       "SoapUI-Assertion „GroovyScriptAssertion“ wird noch nicht unterstützt"},
      {unsupported, failedSend, S::skipped, "SoapUI assertion “GroovyScriptAssertion” isn't supported yet",
       "SoapUI-Assertion „GroovyScriptAssertion“ wird noch nicht unterstützt"},
      {contains, failedSend, S::failed, "No response: Connection refused", "Keine Antwort: Connection refused"},
      {contains, nothing, S::failed, "No response", "Keine Antwort"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(eval(row.assertion, row.exchange).status, row.status) << row.en;
    EXPECT_EQ(eval(row.assertion, row.exchange).message, row.en);
    EXPECT_EQ(eval(row.assertion, row.exchange, std::nullopt, Language::de).message, row.de);
  }
}

TEST(AssertionFields, ExpandedTogetherOnlyWhenAPlaceholderIsThere) {
  // Of these four assertions only the first two should reach the callback: one is disabled, and
  // the other has its placeholder in the status codes.
  Assertion token = make(AssertionType::contains, "${#TestCase#id}");
  Assertion path = pathMatch(AssertionType::xpath, "//a", "${x}");
  Assertion off = make(AssertionType::contains, "${y}");
  off.disabled = true;
  Assertion codes = model::newAssertion(Language::en, AssertionType::httpStatus);
  codes.codes = "${z}";
  std::vector<std::vector<std::string>> batches;
  // The angle brackets show afterwards which fields were replaced. One text is returned per input,
  // in the same order, so that each result finds its way back to its field.
  ExpandTexts expand = [&](const std::vector<std::string>& texts) {
    batches.push_back(texts);
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back("<" + t + ">");
    return out;
  };
  auto expanded = expandAssertionFields({token, path, off, codes}, expand);
  // Stops the test if no batch arrived, as the next line reads the first one.
  ASSERT_EQ(batches.size(), 1u);
  // One text from the first assertion and two from the second make three in a single call. The
  // path //a goes along although it has no placeholder of its own.
  EXPECT_EQ(batches[0], (std::vector<std::string>{"${#TestCase#id}", "//a", "${x}"}));
  EXPECT_EQ(expanded[0].token, "<${#TestCase#id}>");
  EXPECT_EQ(expanded[1].path, "<//a>");
  EXPECT_EQ(expanded[1].expected, "<${x}>");
  EXPECT_EQ(expanded[2], off) << "disabled assertions stay as stored";
  EXPECT_EQ(expanded[3], codes) << "status codes are not expanded";

  batches.clear();
  // Without a placeholder in these fields the callback isn't called at all, and the token stays as
  // it was.
  auto plain = expandAssertionFields({make(AssertionType::contains, "OK"), pathMatch(AssertionType::jsonPath, "$.a", "1")}, expand);
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(plain[0].token, "OK");
}

}  // namespace
}  // namespace velmora::testing
