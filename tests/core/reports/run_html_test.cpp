// The HTML run report: what a reader sees (summary, steps, exchanges, languages), what it must
// never show (credentials, the project's secrets), hostile names and bodies kept inert, and
// nothing that reaches outside the file.
#include "core/reports/html_frame.h"
#include "core/reports/run_html.h"

#include <gtest/gtest.h>

namespace {

using namespace velmora;
using reports::RunReport;
using velmora::testing::RunStatus;

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

velmora::testing::StepResult requestStep(std::string body, std::string contentType) {
  velmora::testing::StepResult step{"s1", "Get </script><script>alert(1)</script>", "restRequest", RunStatus::failed, 12, {"boom & <b>"}, {}, {}, {}, {}};
  step.assertions.push_back({"Status", "httpStatus", RunStatus::failed, "Status 500, expected 200"});
  requests::Exchange exchange;
  exchange.sent = requests::SentRecord{"GET", "https://api.test/orders?key=s3cr3t-key",
                                        {{"Authorization", "Bearer tok-123456"}, {"Cookie", "session=abcdef"},
                                         {"proxy-authorization", "Basic dXNlcjpwYXNz"}, {"X-Trace", "t-1"}},
                                        "", std::string("Bearer (token)")};
  net::HttpResponse response;
  response.status = 500;
  response.statusText = "Internal Server Error";
  response.headers = {{"Content-Type", contentType}, {"Set-Cookie", "id=zzz999; HttpOnly"}};
  response.size = body.size();
  response.body = std::move(body);
  response.timeMs = 12;
  exchange.response = std::move(response);
  step.exchange = std::move(exchange);
  return step;
}

RunReport reportWith(velmora::testing::StepResult step) {
  velmora::testing::CaseResult failedCase{"c-1", "Orders <one>", RunStatus::failed, 0, 1500, {std::move(step)}, {}};
  velmora::testing::CaseResult passedCase{"c-2", "Other", RunStatus::passed, 0, 3, {{"s2", "Props", "properties", RunStatus::passed, 0, {}, {}, {}, {}, {}}}, {}};
  reports::SuiteReport suite{{"s-1", "Suite", RunStatus::failed, 1503, {failedCase, passedCase}}, {{"c-3", "Off", 2}}, 0, {0, 1}};
  return {"Shop", {suite}, std::nullopt};
}

model::Project projectWithSecrets() {
  model::Project project;
  project.properties.push_back({"apiKey", "s3cr3t-key"});
  project.auth = model::AuthSettings{model::AuthType::bearer, "", "", "", "", "${#Project#apiKey}"};
  return project;
}

TEST(RunHtml, ShowsTheRunAndMasksEverySecret) {
  const std::string html = reports::runReportHtml(reportWith(requestStep(R"({"id":7,"note":"s3cr3t-key"})", "application/json")),
                                                  text::Language::en, {reports::defaultBodyLimit, reports::secretsOf(projectWithSecrets())});
  for (const char* shown : {"<html lang=\"en\">", "Test report: Shop", "Only failures", "Orders &lt;one&gt;", "Failed", "Passed",
                            "Status 500, expected 200", "boom &amp; &lt;b&gt;", "HTTP 500 Internal Server Error", "1.5 s", "Disabled, not run",
                            "id=\"case-c-1\"", "href=\"#case-c-1\"", "Bearer ••••••", "Basic ••••••", "X-Trace", "t-1",
                            "https://api.test/orders?key=••••••", "{\n  &quot;id&quot;: 7,\n  &quot;note&quot;: &quot;••••••&quot;\n}",
                            "Authorization: … (Bearer (token), added when sending)", "REST request", "1.5 s · 1 step<"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  for (const char* hidden : {"tok-123456", "abcdef", "dXNlcjpwYXNz", "zzz999", "s3cr3t-key", "<script>alert", "</script><script>alert"})
    EXPECT_EQ(html.find(hidden), std::string::npos) << hidden;
  EXPECT_EQ(count(html, "<script>"), 1u);
  EXPECT_EQ(count(html, "</script>"), 1u);
}

TEST(RunHtml, CutsLongBodiesAndNamesTheFullSize) {
  const std::string body(5000, 'x');
  const std::string html = reports::runReportHtml(reportWith(requestStep(body, "text/plain")), text::Language::en, {1000, {}});
  EXPECT_NE(html.find(std::string(1000, 'x') + "</pre>"), std::string::npos);
  EXPECT_EQ(html.find(std::string(1001, 'x')), std::string::npos);
  EXPECT_NE(html.find("Shows 1000 B of 4.9 KB"), std::string::npos);
  // A cut never splits a character.
  std::string umlauts;
  for (int i = 0; i < 600; ++i) umlauts += "ä";
  const std::string cut = reports::runReportHtml(reportWith(requestStep(umlauts, "text/plain")), text::Language::de, {1001, {}});
  EXPECT_NE(cut.find(umlauts.substr(0, 1000) + "</pre>"), std::string::npos);
  EXPECT_NE(cut.find("Zeigt 1000 B von 1200 B"), std::string::npos);
  EXPECT_NE(cut.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(cut.find("Nur Fehlschläge"), std::string::npos);
  EXPECT_NE(cut.find("1,5 s"), std::string::npos);
  // No limit keeps the whole body.
  EXPECT_NE(reports::runReportHtml(reportWith(requestStep(body, "text/plain")), text::Language::en, {0, {}}).find(body),
            std::string::npos);
}

TEST(RunHtml, ReachesNothingOutsideTheFile) {
  const std::string html = reports::runReportHtml(
      reportWith(requestStep(R"(<a href="https://evil.test/x.js"><img src="https://evil.test/i.png"/></a>)", "text/html")),
      text::Language::en, {});
  EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
  for (const char* outside : {" src=\"", "<link", "@import", "url(", "<img", "<a href=\"https"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

TEST(HtmlFrame, EscapesMarkupControlsAndBrokenUtf8) {
  EXPECT_EQ(reports::htmlEscape("<a href='x'>\"&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(reports::htmlEscape(std::string("a\x01\x7f\tb\n", 6)), "a\xEF\xBF\xBD\xEF\xBF\xBD\tb\n");
  EXPECT_EQ(reports::htmlEscape("\xC3\x28 ok \xE2\x82\xAC \xF0\x9F\x98\x80 \xED"), "\xEF\xBF\xBD( ok € 😀 \xEF\xBF\xBD");
  EXPECT_EQ(reports::anchorId("case-", "a b/\"c\"<"), "case-a_b__c__");
  // A script's text never closes its element early.
  const std::string page = reports::htmlPage({"T", "", "", "var s = '</script><b>';"}, text::Language::en);
  EXPECT_NE(page.find("var s = '<\\/script><b>';</script>"), std::string::npos);
}

TEST(SecretMask, HeadersAndValues) {
  const reports::SecretMask mask({"hunter22", "hunter2233"});
  struct Case {
    const char* name;
    const char* value;
    const char* shown;
  };
  const Case cases[] = {{"AUTHORIZATION", "Digest username=\"u\", response=\"x\"", "Digest ••••••"},
                        {"Authorization", "opaque", "••••••"},
                        {"Cookie", "a=1; b=2", "••••••"},
                        {"set-cookie", "a=1", "••••••"},
                        {"X-Pass", "pw hunter2233 and hunter22", "pw •••••• and ••••••"},
                        {"Accept", "application/json", "application/json"}};
  for (const Case& c : cases) EXPECT_EQ(mask.header(c.name, c.value), c.shown) << c.name;
}

TEST(SecretMask, CollectsPasswordsTokensAndTheirProperties) {
  model::Project project = projectWithSecrets();
  project.environments = std::vector<model::Environment>{{"e", "Prod", {{"apiKey", "prod-key-1"}}}};
  model::TestSuite suite;
  model::TestCase testCase;
  testCase.properties.push_back({"pw", "case-password"});
  model::RestRequestStep step;
  step.request.auth = model::AuthSettings{model::AuthType::basic, "user", "${#TestCase#pw}", "", "", ""};
  testCase.steps.push_back({"t", "T", false, step});
  model::SoapRequest soap;
  soap.auth = model::AuthSettings{model::AuthType::ntlm, "user", "ntlm-pass", "DOM", "", ""};
  project.interfaces.push_back({"i", "I", "1.1", "", "", {}, {{"o", "O", "", {}, {soap}}}});
  suite.testCases.push_back(testCase);
  project.testSuites.push_back(suite);
  project.properties.push_back({"short", "abc"});
  const reports::SecretMask mask = reports::secretsOf(project);
  EXPECT_EQ(mask.text("s3cr3t-key prod-key-1 case-password ntlm-pass user DOM abc"), "•••••• •••••• •••••• •••••• user DOM abc");
}

}  // namespace
