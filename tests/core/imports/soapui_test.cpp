// SoapUI projects: a fixture written for these tests with every construct the conversion takes
// over and some it skips, the report in both languages, the faults that stop an import, and the
// converted project read back unchanged from its project file.
#include "core/imports/soapui.h"

#include "core/definitions/fixtures.h"
#include "core/model/enums.h"
#include "core/persistence/project_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>

namespace velmora::imports {
namespace {

using definitions::test_support::errorOf;
using definitions::test_support::valueOf;
using text::Language;
using Lines = std::vector<std::string>;

// Opened in binary mode so the converter sees the fixture's bytes as they are, without line ending
// translation. The stream isn't checked: a file that can't be opened gives an empty string, which
// the conversion then reports as invalid XML rather than as a missing file.
std::string fixture() {
  std::ifstream in(std::string(VELMORA_FIXTURES) + "/imports/soapui/shop-soapui-project.xml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Looks the step up by name and takes the first match. std::get throws std::bad_variant_access
// when the step holds another body type, so each call also checks that the step was converted to
// the expected kind. The returned reference points into testCase and is valid only as long as that
// is.
template <typename Body>
const Body& bodyOf(const model::TestCase& testCase, const std::string& stepName) {
  for (const auto& step : testCase.steps)
    if (step.name == stepName) return std::get<Body>(step.body);
  throw std::runtime_error("no step " + stepName);
}

// Flattens a parameter list to one string, so a single comparison covers names, values, styles and
// order. Each entry ends with a blank, the last one too, which is why the expected texts end with
// one. An empty value leaves nothing after the equals sign, as in "id=(template) ".
std::string describeParams(const std::vector<model::RestParam>& params) {
  std::string out;
  for (const auto& p : params) out += p.name + "=" + p.value + "(" + std::string(model::toText(p.style)) + ") ";
  return out;
}

TEST(SoapUiImport, ReportsWhatWasTakenOverAndWhatNotInBothLanguages) {
  auto english = valueOf(convertSoapUi(fixture(), Language::en));
  EXPECT_EQ(english.imported, (Lines{
                                  "1 SOAP interface with 2 operations",
                                  "2 requests",
                                  "1 WSDL definition (cache, usable offline)",
                                  "1 REST service with 2 resources and 5 requests",
                                  "2 project properties",
                                  "1 test suite with 1 test case, 9 steps and 7 assertions",
                                  "2 mock services with 3 operations",
                                  "2 load tests",
                                  "Authentication on 2 requests (passwords are stored as plain text in the project file; "
                                  "better use ${#Env#…})",
                              }));
  EXPECT_EQ(english.skipped, (Lines{
                                 "Interface “Graph” of type con:AmfInterface",
                                 "2 test steps of type “jdbc” (not supported yet)",
                                 "1 test step of type “mqtt” (not supported yet)",
                                 "1 assertion “Script Assertion” (taken over, but skipped)",
                                 "2 Groovy scripts (taken over, runnable after switching to JavaScript)",
                                 "1 request step refers to an unknown interface or operation",
                                 "Authentication “Kerberos” on 1 request (not supported)",
                             }));
  auto german = valueOf(convertSoapUi(fixture(), Language::de));
  EXPECT_EQ(german.imported.front(), "1 SOAP-Schnittstelle mit 2 Operationen");
  EXPECT_EQ(german.skipped.back(), "Authentifizierung „Kerberos“ an 1 Request (nicht unterstützt)");
  EXPECT_EQ(german.skipped.front(), "Interface „Graph“ vom Typ con:AmfInterface");
  EXPECT_NE(std::ranges::find(german.imported, "1 Test-Suite mit 1 Testfall, 9 Schritten und 7 Assertions"), german.imported.end());
}

TEST(SoapUiImport, TakesOverSoapInterfacesWithTheirCachedDefinitions) {
  auto project = valueOf(convertSoapUi(fixture(), Language::en)).project;
  EXPECT_EQ(project.name, "Shop");
  // A property without a value stays in the list with an empty one; leaving it out would lose its
  // name.
  EXPECT_EQ(project.properties, (std::vector<model::Property>{{"host", "127.0.0.1"}, {"empty", ""}}));
  ASSERT_EQ(project.interfaces.size(), 1u);
  const auto& interface = project.interfaces[0];
  EXPECT_EQ(interface.name, "OrdersSoap12");
  EXPECT_EQ(interface.bindingName, "{urn:orders}OrdersSoap12");
  EXPECT_EQ(interface.soapVersion, "1.2");
  EXPECT_EQ(interface.definitionUrl, "http://127.0.0.1:9/orders?wsdl");
  EXPECT_EQ(interface.endpoints, (std::vector<std::string>{"http://127.0.0.1:9/orders", "http://backup:9/orders"}));
  // The cached files are stored in the project under the interface's definition URL, so
  // definitionUrl has to stay equal to this key for the cache to be found. The WSDL itself comes
  // first, followed by the schema.
  EXPECT_EQ(project.definitions.at("http://127.0.0.1:9/orders?wsdl"),
            (std::vector<model::DefinitionFile>{{"http://127.0.0.1:9/orders?wsdl", "<definitions/>"},
                                                {"http://127.0.0.1:9/orders.xsd", "<schema/>"}}));
  const auto& getOrder = interface.operations.at(0);
  EXPECT_EQ(getOrder.soapAction, "urn:getOrder");
  // Stops the test here if the count is wrong, since the unchecked indexing below would otherwise
  // read past the end.
  ASSERT_EQ(getOrder.requests.size(), 2u);
  const auto& first = getOrder.requests[0];
  EXPECT_EQ(first.name, "Request 1");
  EXPECT_EQ(first.endpoint, "http://127.0.0.1:9/orders");
  EXPECT_EQ(first.body, "<soap:Envelope>\n   <soap:Body/>\n</soap:Envelope>");
  EXPECT_EQ(first.headers, (std::vector<model::HeaderEntry>{{"X-Trace", "on", true}}));
  EXPECT_EQ(first.timeoutMs, 1500);
  ASSERT_TRUE(first.auth);
  EXPECT_EQ(first.auth->type, model::AuthType::basic);  // "Global HTTP Settings" with a user
  EXPECT_EQ(first.auth->username, "max");
  EXPECT_EQ(first.auth->password, "geheim");
  const auto& second = getOrder.requests[1];
  EXPECT_EQ(second.name, "Request");
  EXPECT_EQ(second.endpoint, "http://other:9/orders");
  EXPECT_EQ(second.timeoutMs, 60000);
  EXPECT_FALSE(second.auth);  // Kerberos is reported, not taken over
}

// Nested resources end up in one flat list, parent before child. What a child got from its place
// in the tree therefore has to be written into it: the full path and the parameters of its parent.
TEST(SoapUiImport, FlattensNestedRestResourcesAndRenamesGenericRequests) {
  auto project = valueOf(convertSoapUi(fixture(), Language::en)).project;
  ASSERT_EQ(project.restServices.size(), 1u);
  const auto& service = project.restServices[0];
  EXPECT_EQ(service.endpoints, (std::vector<std::string>{"http://127.0.0.1:9"}));
  ASSERT_EQ(service.resources.size(), 2u);
  const auto& orders = service.resources[0];
  EXPECT_EQ(orders.path, "/api/orders");
  EXPECT_EQ(orders.name, "/api/orders");
  EXPECT_EQ(describeParams(orders.params), "limit=10(query) X-Key=abc(header) ");
  const auto& one = service.resources[1];
  EXPECT_EQ(one.path, "/api/orders/{id}");
  EXPECT_EQ(one.name, "One order");
  // The parent's limit and X-Key come first, then the child's own id, m and p. Without that copy,
  // requests on the nested resource would lose the parent's parameters.
  EXPECT_EQ(describeParams(one.params), "limit=10(query) X-Key=abc(header) id=(template) m=(matrix) p=(query) ");

  ASSERT_EQ(orders.methods.size(), 3u);
  const auto& list = orders.methods[0];
  EXPECT_EQ(list.method, model::HttpMethod::GET);
  // The only request of this method goes by the method's name alone. Where a method has several,
  // as addOrder below, the generic names get the method's name as a prefix to keep them apart, and
  // a telling name such as "Special" stays as it is.
  EXPECT_EQ(list.requests.at(0).name, "getOrders");
  EXPECT_EQ(list.requests[0].mediaType, "application/json");
  // A request starts from the resource's parameters and lays its own over them: limit changes from
  // 10 to 25 in its old place, X-Key is inherited, and extra is added at the end.
  EXPECT_EQ(describeParams(list.requests[0].params), "limit=25(query) X-Key=abc(header) extra=1(query) ");
  std::vector<std::string> names;
  for (const auto& request : orders.methods[1].requests) names.push_back(request.name);
  EXPECT_EQ(names, (std::vector<std::string>{"addOrder – Request 1", "addOrder – Request", "Special"}));
  EXPECT_EQ(orders.methods[1].requests[0].body, "{\"a\": 1}");
  EXPECT_EQ(orders.methods[2].method, model::HttpMethod::GET);  // "bogus"
  EXPECT_EQ(orders.methods[2].requests.at(0).name, "Request 1");  // a method named like its HTTP method
}

TEST(SoapUiImport, ConvertsEveryStepTypeWithItsAssertions) {
  auto project = valueOf(convertSoapUi(fixture(), Language::en)).project;
  const auto& suite = project.testSuites.at(0);
  EXPECT_EQ(suite.properties, (std::vector<model::Property>{{"suiteProp", "1"}}));
  const auto& testCase = suite.testCases.at(0);
  EXPECT_TRUE(testCase.disabled);
  EXPECT_FALSE(testCase.abortOnError);
  std::vector<std::string> steps;
  for (const auto& step : testCase.steps) steps.push_back(step.name);
  // The steps keep their order from the test case, and the unsupported ones leave no gap or
  // placeholder. "Gone" is still there although its target can't be resolved.
  EXPECT_EQ(steps, (std::vector<std::string>{"Get order", "Gone", "List", "Raw", "Move", "Props", "Wait", "Jump", "Script"}));

  const auto& interface = project.interfaces[0];
  const auto& get = bodyOf<model::RequestStep>(testCase, "Get order");
  // Steps point to interfaces and operations by the ids given during this conversion, so they can
  // only be compared with objects of the same converted project.
  EXPECT_EQ(get.interfaceId, interface.id);
  EXPECT_EQ(get.operationId, interface.operations[0].id);
  // The request inside a step has no identity of its own; it shares id and name with the step
  // around it.
  EXPECT_EQ(get.request.id, testCase.steps[0].id);
  EXPECT_EQ(get.request.name, "Get order");
  EXPECT_EQ(get.request.body, "<a/>");
  ASSERT_TRUE(get.request.auth);
  EXPECT_EQ(get.request.auth->type, model::AuthType::ntlm);
  EXPECT_EQ(get.request.auth->domain, "CORP");
  ASSERT_EQ(get.assertions.size(), 4u);
  EXPECT_EQ(get.assertions[0].type, model::AssertionType::contains);
  EXPECT_EQ(get.assertions[0].name, "Has id");
  EXPECT_TRUE(get.assertions[0].ignoreCase);
  EXPECT_EQ(get.assertions[1].type, model::AssertionType::xpath);
  EXPECT_EQ(get.assertions[1].name, "XPath Match");
  EXPECT_EQ(get.assertions[1].path, "//a\n/b");
  EXPECT_TRUE(get.assertions[1].allowWildcards);
  EXPECT_EQ(get.assertions[2].type, model::AssertionType::unsupported);
  EXPECT_EQ(get.assertions[2].name, "Script Assertion");
  EXPECT_TRUE(get.assertions[2].disabled);
  // The type is unknown to the model, so the assertion's original XML is kept in config. Together
  // with disabled, it preserves the content without the assertion being evaluated.
  EXPECT_NE(get.assertions[2].config.find("<scriptText>assert true</scriptText>"), std::string::npos);
  EXPECT_EQ(get.assertions[3].maxMs, 1000);  // 0 counts as missing

  const auto& gone = bodyOf<model::RequestStep>(testCase, "Gone");
  // The reference can't be resolved, which leaves an empty id instead of failing the import. It is
  // the one request step the report lists with an unknown interface or operation.
  EXPECT_EQ(gone.operationId, "");
  EXPECT_EQ(gone.request.timeoutMs, 60000);

  const auto& service = project.restServices[0];
  const auto& list = bodyOf<model::RestRequestStep>(testCase, "List");
  EXPECT_EQ(list.serviceId, service.id);
  EXPECT_EQ(list.resourceId, service.resources[0].id);  // "/orders" ends "/api/orders"
  EXPECT_EQ(list.path, "/api/orders");
  EXPECT_EQ(list.method, model::HttpMethod::GET);
  // The step's own limit of 5 replaces the resource's 10, and X-Key is filled in from the
  // resource. The 25 set on the resource's saved request plays no part.
  EXPECT_EQ(describeParams(list.request.params), "limit=5(query) X-Key=abc(header) ");
  EXPECT_EQ(list.request.endpoint, "http://127.0.0.1:9");
  EXPECT_EQ(list.assertions.at(0).codes, "200,201");
  EXPECT_EQ(list.assertions.at(1).type, model::AssertionType::jsonPathCount);

  const auto& raw = bodyOf<model::RestRequestStep>(testCase, "Raw");
  // Not tied to a service of the project, so the step must carry endpoint, path and parameters
  // itself.
  EXPECT_EQ(raw.serviceId, "");
  EXPECT_EQ(raw.method, model::HttpMethod::DELETE);
  EXPECT_EQ(raw.request.endpoint, "https://h.example:8443");
  EXPECT_EQ(raw.path, "/a/{x}");
  // The placeholder {x} in the path turns into a template parameter without a value. Values are
  // percent-decoded, but "%zz" is no valid escape and stays as written, and a parameter with an
  // empty name is kept too.
  EXPECT_EQ(describeParams(raw.request.params), "x=(template) q=a b(query) r=%zz(query) =v(query) ");
  EXPECT_EQ(raw.assertions.at(0).type, model::AssertionType::invalidHttpStatus);

  const auto& move = bodyOf<model::TransferStep>(testCase, "Move").transfers.at(0);
  EXPECT_EQ(move.name, "id");
  EXPECT_EQ(move.source, (model::TransferEnd{"Get order", "Response", "//id"}));
  // "#TestCase#" names the test case itself as the place to write to, not one of its steps.
  EXPECT_EQ(move.target, (model::TransferEnd{"#TestCase#", "orderId", ""}));
  EXPECT_TRUE(move.setNullOnMissingSource);
  EXPECT_TRUE(move.ignoreEmpty);
  EXPECT_FALSE(move.transferToAll);

  EXPECT_EQ(bodyOf<model::PropertiesStep>(testCase, "Props").properties, (std::vector<model::Property>{{"a", ""}}));
  EXPECT_EQ(bodyOf<model::DelayStep>(testCase, "Wait").delayMs, 1000);
  EXPECT_EQ(bodyOf<model::GotoStep>(testCase, "Jump").conditions,
            (std::vector<model::GotoCondition>{{"again", "//retry", "Get order"}}));
  const auto& script = bodyOf<model::ScriptStep>(testCase, "Script");
  EXPECT_EQ(script.language, model::ScriptLanguage::groovy);
  // A script step keeps its Groovy source unchanged, marked by its language. The script of a mock
  // operation is treated differently: its lines are commented out.
  EXPECT_EQ(script.script, "log.info(\"x\")\nreturn 1");

  ASSERT_EQ(testCase.loadTests.size(), 2u);
  const auto& burst = testCase.loadTests[0];
  EXPECT_EQ(burst.threads, 3);  // the child's 0 counts as missing, the attribute's 3 follows
  // The meaning of limit depends on limitType: 100 is a count here, while the 60 of the second
  // load test is a time.
  EXPECT_EQ(burst.limitType, model::LimitType::count);
  EXPECT_EQ(burst.limit, 100);
  EXPECT_EQ(burst.delayMs, 250);
  const auto& bare = testCase.loadTests[1];
  EXPECT_EQ(bare.name, "Last-Test");
  EXPECT_EQ(bare.threads, 5);
  EXPECT_EQ(bare.limitType, model::LimitType::time);
  EXPECT_EQ(bare.limit, 60);
}

// The dispatch kinds script, rules and expression each appear once across the two services. Which
// of the fields script, rules and expression matters depends on the dispatch value.
TEST(SoapUiImport, ConvertsMockServicesWithTheirDispatch) {
  auto project = valueOf(convertSoapUi(fixture(), Language::en)).project;
  ASSERT_EQ(project.mockServices.size(), 2u);
  const auto& soap = project.mockServices[0];
  EXPECT_EQ(soap.port, 8088);
  EXPECT_EQ(soap.path, "");
  const auto& scripted = soap.operations.at(0);
  EXPECT_EQ(scripted.interfaceId, project.interfaces[0].id);
  EXPECT_EQ(scripted.operationId, project.interfaces[0].operations[0].id);
  EXPECT_EQ(scripted.soapAction, "urn:getOrder");
  EXPECT_EQ(scripted.requestElement, "");
  EXPECT_EQ(scripted.dispatch, model::MockDispatch::script);
  // Groovy wouldn't run as JavaScript, so each line is put behind a comment marker under a note to
  // rewrite it. The source stays readable and the script does nothing until someone replaces it.
  EXPECT_EQ(scripted.script, "// From SoapUI (Groovy), please rewrite in JavaScript:\n// def x = 1\n// return \"Fine\"");
  EXPECT_EQ(scripted.defaultResponse, "Fine");
  const auto& fine = scripted.responses.at(0);
  EXPECT_EQ(fine.mediaType, "application/soap+xml;charset=UTF-8");  // the linked interface is SOAP 1.2
  EXPECT_EQ(fine.headers, (std::vector<model::HeaderEntry>{{"X-Mock", "1", true}}));
  EXPECT_EQ(fine.body, "<ok/>");
  const auto& rules = soap.operations.at(1);
  EXPECT_EQ(rules.dispatch, model::MockDispatch::rules);
  EXPECT_EQ(rules.rules, (std::vector<model::MockRule>{{"r1", model::RuleSource::body, "//id", "7", "Seven"}}));
  EXPECT_EQ(rules.responses.at(0).status, 500);
  // text/xml is the media type of SOAP 1.1, application/soap+xml that of SOAP 1.2.
  EXPECT_EQ(rules.responses.at(0).mediaType, "text/xml;charset=UTF-8");

  const auto& rest = project.mockServices[1];
  EXPECT_EQ(rest.port, 9090);
  EXPECT_EQ(rest.path, "/m");
  const auto& action = rest.operations.at(0);
  EXPECT_EQ(action.kind, model::MockKind::rest);
  EXPECT_EQ(action.method, model::HttpMethod::POST);
  EXPECT_EQ(action.path, "/orders");
  EXPECT_EQ(action.dispatch, model::MockDispatch::expression);
  EXPECT_EQ(action.expression, "$.kind");
  EXPECT_EQ(action.responses.at(0).name, "Response");
  // A REST response has no SOAP version to derive a media type from, so it stays empty.
  EXPECT_EQ(action.responses.at(0).mediaType, "");
}

// Both directions are checked on the same converted project, because a second conversion would
// give new ids. Comparing the models finds values lost or changed on the way; comparing the texts
// shows that saving a loaded project again writes the same file.
TEST(SoapUiImport, TheConvertedProjectReadsBackUnchangedFromItsFile) {
  auto project = valueOf(convertSoapUi(fixture(), Language::en)).project;
  std::string file = persistence::formatProject(project);
  auto read = persistence::parseProject(file, Language::en);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_TRUE(*read.project == project);
  EXPECT_EQ(persistence::formatProject(*read.project), file);
}

TEST(SoapUiImport, StopsOnlyForTheThreeFaults) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string con = "xmlns:con=\"http://eviware.com/soapui/config\"";
  // Covers XML that can't be parsed, a wrong root element and broken header XML. The root needs
  // both the right name and the namespace: the second group fails once on each. In the last case
  // the document itself is well-formed; only the escaped text inside the setting, parsed
  // separately as headers, has an unclosed entry.
  const std::vector<Case> cases{
      {"<con:soapui-project", "SoapUI project isn't valid XML: "},
      {"", "SoapUI project isn't valid XML: "},
      {"<soapui-project name=\"x\"/>", "Not a SoapUI project file (expected <con:soapui-project>)."},
      {"<con:other " + con + "/>", "Not a SoapUI project file (expected <con:soapui-project>)."},
      {"<con:soapui-project " + con + "><con:interface xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:type=\"con:WsdlInterface\"><con:operation><con:call><con:settings><con:setting id=\"a@request-headers\">"
       "&lt;entry key=\"a\"</con:setting></con:settings></con:call></con:operation></con:interface></con:soapui-project>",
       "Request-Header isn't valid XML: "},
  };
  for (const auto& c : cases) {
    auto outcome = convertSoapUi(c.text, Language::en);
    // rfind with position 0 can only match at the very start, so this is a prefix test. The
    // messages ending in a colon are followed by details that aren't compared.
    EXPECT_EQ(errorOf(outcome).rfind(c.message, 0), 0u) << c.text << "\n" << errorOf(outcome);
  }
}

// The project is read as text (UTF-8): the encoding its declaration names is not applied again.
TEST(SoapUiImport, TheDeclaredEncodingOfTheTextIsNotAppliedAgain) {
  for (const std::string declaration : {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<?xml version='1.0' encoding='UTF-16'?>"}) {
    auto result = valueOf(convertSoapUi(declaration + "<con:soapui-project xmlns:con=\"http://eviware.com/soapui/config\" "
                                                      "name=\"Prüfstand Größe\"/>", Language::en));
    EXPECT_EQ(result.project.name, "Prüfstand Größe") << declaration;
  }
}

TEST(SoapUiImport, AnEmptyProjectStillReportsItsInterfacesAndCache) {
  auto result = valueOf(convertSoapUi("<con:soapui-project xmlns:con=\"http://eviware.com/soapui/config\" name=\"\">"
                                      "<con:unknownFromAnOldVersion a=\"1\"><x/></con:unknownFromAnOldVersion>"
                                      "</con:soapui-project>",
                                      Language::en));
  EXPECT_EQ(result.project.name, "SoapUI project");
  // These three lines appear even with a count of zero, whereas the lines for REST, tests and
  // mocks are left out when there is nothing to count. The unknown element is passed over without
  // an entry in skipped.
  EXPECT_EQ(result.imported, (Lines{"0 SOAP interfaces with 0 operations", "0 requests",
                                    "0 WSDL definitions (cache, usable offline)"}));
  EXPECT_TRUE(result.skipped.empty());
  auto again = valueOf(convertSoapUi("<con:soapui-project xmlns:con=\"http://eviware.com/soapui/config\"/>", Language::en));
  // Each conversion gives the project a fresh id, so importing the same file twice yields two
  // distinct projects.
  EXPECT_NE(again.project.id, result.project.id);
}

// Older versions wrote interfaces without a type: one that carries a WSDL binding, definition or
// operations is taken over as a WSDL interface, with its requests; one of another type stays out.
TEST(SoapUiImport, InterfacesWithoutATypeThatCarryAWsdlAreWsdlInterfaces) {
  auto result = valueOf(convertSoapUi(R"(<con:soapui-project xmlns:con="http://eviware.com/soapui/config"
      xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" name="Old">
    <con:interface name="OldBinding" bindingName="{urn:old}OldBinding" definition="http://h/old?wsdl">
      <con:endpoints><con:endpoint>http://h/old</con:endpoint></con:endpoints>
      <con:operation name="ping" action="urn:ping"><con:call name="Request 1"><con:request>&lt;a/&gt;</con:request></con:call></con:operation>
    </con:interface>
    <con:interface name="Bare"/>
    <con:interface name="Amqp" xsi:type="con:AmqpInterface"><con:operation name="x"/></con:interface>
  </con:soapui-project>)",
                                      Language::en));
  ASSERT_EQ(result.project.interfaces.size(), 1u);
  const auto& interface = result.project.interfaces[0];
  EXPECT_EQ(interface.name, "OldBinding");
  ASSERT_EQ(interface.operations.size(), 1u);
  ASSERT_EQ(interface.operations[0].requests.size(), 1u);
  EXPECT_EQ(interface.operations[0].requests[0].body, "<a/>");
  EXPECT_EQ(result.skipped, (Lines{"Interface “Bare” of type unknown", "Interface “Amqp” of type con:AmqpInterface"}));
}

TEST(SoapUiImport, DroppedPartsAreReportedAndEncryptedProjectsRefused) {
  auto result = valueOf(convertSoapUi(R"(<con:soapui-project xmlns:con="http://eviware.com/soapui/config" name="P">
    <con:testSuite name="S"><con:testCase name="C">
      <con:loadTest name="L"><con:assertion type="Max Errors"/><con:assertion type="Step Average"/></con:loadTest>
      <con:securityTest name="Sec"/>
    </con:testCase></con:testSuite></con:soapui-project>)",
                                      Language::en));
  EXPECT_NE(std::find(result.skipped.begin(), result.skipped.end(), "1 security test (not supported)"), result.skipped.end());
  EXPECT_NE(std::find(result.skipped.begin(), result.skipped.end(), "2 assertions of load tests (not supported)"),
            result.skipped.end());

  const std::string encrypted = R"(<con:soapui-project xmlns:con="http://eviware.com/soapui/config" name="P">
    <con:encryptedContent>c2VjcmV0</con:encryptedContent></con:soapui-project>)";
  EXPECT_EQ(errorOf(convertSoapUi(encrypted, Language::en)).rfind("The SoapUI project is encrypted", 0), 0u);
  EXPECT_EQ(errorOf(convertSoapUi(encrypted, Language::de), Language::de).rfind("Das SoapUI-Projekt ist mit einem Projektpasswort", 0), 0u);
}

}  // namespace
}  // namespace velmora::imports
