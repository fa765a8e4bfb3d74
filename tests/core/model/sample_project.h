#pragma once
// A project that holds every kind of record and the awkward texts, for round trips.
#include "core/model/records.h"

namespace velmora::model::test_support {

inline Project sampleProject() {
  Project p;
  p.id = "0b1e3a52-9c7d-4e0f-8a61-2f3b4c5d6e7f";
  p.name = "Shop: Bestellungen";
  p.properties = {{"host", "localhost"}, {"port", "8080"}, {"", "no name"}, {"empty", ""}};
  p.environments = std::vector<Environment>{{"env-1", "Test", {{"host", "test.example"}}}, {"env-2", "", {}}};
  p.auth = AuthSettings{AuthType::basic, "${#Env#USER}", "geheim", "", "", ""};
  p.wss = WssSettings{false, "${#Env#USER}", "pw", "text", "300", false, "/keys/client.p12", "${#Env#P12}", "",
                      true, "urn:act", "urn:to", "urn:uuid:1", "http://reply"};

  SoapInterface soap;
  soap.id = "123";  // digits only: must be quoted
  soap.name = "OrderBinding";
  soap.soapVersion = "1.2";
  soap.bindingName = "{http://example.com/orders}OrderBinding";
  soap.definitionUrl = "http://example.com/orders?wsdl";
  soap.endpoints = {"http://example.com/orders", "http://backup.example.com/orders"};
  SoapOperation op{"op-1", "getOrder", "urn:getOrder", std::string("Gets one order.\nSecond line"), {}};
  op.requests.push_back({"req-1", "Request 1", "http://example.com/orders",
                         "<soap:Envelope>\n  <soap:Body/>\n</soap:Envelope>\n",
                         {{"X-Trace", "on", true}, {"X-Off", "", false}}, 5000,
                         AuthSettings{AuthType::ntlm, "max", "pw", "CORP", "VELMORA", ""}});
  op.requests.push_back({"req-2", "true", "", "", {}, 60000, AuthSettings{AuthType::none, "", "", "", "", ""}});
  op.requests.back().wss = WssSettings{};
  op.requests.back().wss->disabled = true;
  soap.operations.push_back(op);
  soap.operations.push_back({"op-2", "ping", "", std::nullopt, {}});
  p.interfaces.push_back(soap);

  RestService rest;
  rest.id = "svc-1";
  rest.name = "Katalog";
  rest.endpoints = {"https://api.example.com/v1"};
  rest.description = "The catalogue.\n\n## Paging\nBy `page`.\n";
  RestResource resource{"res-1", "items", "/items/{id}", {{"id", "42", ParamStyle::templated, false}}, {}};
  RestMethod get{"m-1", "GET", HttpMethod::GET, {{"lang", "de", ParamStyle::query, true}}, {}};
  get.requests.push_back({"rq-1", "Request 1", "https://api.example.com/v1",
                          {{"v", "1", ParamStyle::matrix, false}, {"X-Api", "k", ParamStyle::header, false}},
                          {{"Accept", "application/json", true}}, "", "", 1.5,
                          AuthSettings{AuthType::bearer, "", "", "", "", "${#Project#token}"}});
  get.requests.back().description = "One item, in German";
  get.description = "Reads items";
  RestMethod post{"m-2", "", HttpMethod::POST, {}, {}};
  post.requests.push_back({"rq-2", "Request 1", "", {}, {}, "application/json", "{\n  \"a\": 1\n}", 60000, std::nullopt});
  resource.methods = {get, post};
  rest.resources.push_back(resource);
  rest.resources.push_back({"res-2", "", "", {}, {}});
  p.restServices.push_back(rest);

  p.board = {"req-1", "rq-1"};
  p.collections = {{"col-1", "Favoriten", {"req-1", "suite-1", "missing-id"}}, {"col-2", "Leer", {}}};

  TestSuite suite;
  suite.id = "suite-1";
  suite.name = "Regression";
  suite.properties = {{"suiteProp", "1"}};
  TestCase tc;
  tc.id = "case-1";
  tc.name = "Bestellen";
  tc.abortOnError = false;
  tc.properties = {{"orderId", "007"}};

  TestStep soapStep;
  soapStep.id = "step-1";
  soapStep.name = "Login";
  RequestStep soapBody;
  soapBody.interfaceId = "123";
  soapBody.operationId = "op-1";
  soapBody.request = {"step-1", "Login", "http://example.com/orders", "<a>\n\tTab\n</a>", {{"H", "v", true}}, 1000,
                      std::nullopt};
  soapBody.request.wss = WssSettings{};
  soapBody.request.wss->username = "${#TestCase#user}";
  soapBody.request.wss->keyFile = "key.pem";
  soapBody.request.wss->certFile = "cert.pem";
  Assertion contains;
  contains.type = AssertionType::contains;
  contains.name = "Has order";
  contains.token = "order #1";
  contains.ignoreCase = true;
  Assertion xpath;
  xpath.type = AssertionType::xpath;
  xpath.name = "XPath";
  xpath.path = "//*:id";
  xpath.expected = "  padded  ";
  xpath.disabled = true;
  Assertion sla;
  sla.type = AssertionType::sla;
  sla.name = "Fast";
  sla.maxMs = 250;
  Assertion unsupported;
  unsupported.type = AssertionType::unsupported;
  unsupported.name = "Groovy";
  unsupported.soapUiType = "GroovyScriptAssertion";
  unsupported.config = "<con:configuration>\n  <scriptText>x</scriptText>\n</con:configuration>";
  Assertion plain;
  plain.type = AssertionType::notSoapFault;
  plain.name = "Not SOAP Fault";
  Assertion signedAnswer;
  signedAnswer.type = AssertionType::wssValid;
  signedAnswer.name = "Signed";
  signedAnswer.certFile = "/certs/service.pem";
  soapBody.assertions = {contains, xpath, sla, unsupported, plain, signedAnswer};
  soapStep.body = soapBody;

  TestStep restStep;
  restStep.id = "step-2";
  restStep.name = "GET items";
  restStep.disabled = true;
  RestRequestStep restBody;
  restBody.serviceId = "svc-1";
  restBody.resourceId = "res-1";
  restBody.method = HttpMethod::DELETE;
  restBody.path = "/items/{id}";
  restBody.request = {"step-2", "GET items", "https://api", {{"id", "${Login#Response}", ParamStyle::templated, false}},
                      {}, "", "", 60000, AuthSettings{AuthType::digest, "u", "p", "", "", ""}};
  restBody.request.description = "From the collection";
  Assertion status;
  status.type = AssertionType::httpStatus;
  status.name = "HTTP-Status";
  status.codes = "200, 201";
  Assertion count;
  count.type = AssertionType::jsonPathCount;
  count.name = "Count";
  count.path = "$.items";
  count.expected = "3";
  restBody.assertions = {status, count};
  restStep.body = restBody;

  TestStep transferStep;
  transferStep.id = "step-3";
  transferStep.name = "Transfer";
  TransferStep transferBody;
  transferBody.transfers.push_back({"Transfer 1", false, {"Login", "Response", "//id"}, {"#TestCase#", "orderId", ""},
                                    true, false, true});
  transferBody.transfers.push_back({"Transfer 2", true, {}, {}, false, true, false});
  transferStep.body = transferBody;

  TestStep props{"step-4", "Props", false, PropertiesStep{{{"a", "1"}, {"b", ""}}}};
  TestStep emptyProps{"step-5", "No props", false, PropertiesStep{}};
  TestStep delay{"step-6", "Wait", false, DelayStep{250}};
  TestStep jump{"step-7", "Jump", false, GotoStep{{{"Condition 1", "$.ok", "Login"}, {"Condition 2", "", ""}}}};
  TestStep script{"step-8", "Script", false, ScriptStep{ScriptLanguage::javascript, "log.info('x')\n\n"}};
  TestStep groovy{"step-9", "Old", false, ScriptStep{ScriptLanguage::groovy, ""}};
  tc.steps = {soapStep, restStep, transferStep, props, emptyProps, delay, jump, script, groovy};
  tc.loadTests = {{"lt-1", "Last", 10, LimitType::count, 100, 5, 20}};
  suite.testCases.push_back(tc);
  TestCase disabledCase;
  disabledCase.id = "case-2";
  disabledCase.name = "Leer";
  disabledCase.disabled = true;
  suite.testCases.push_back(disabledCase);
  p.testSuites.push_back(suite);
  TestSuite offSuite;
  offSuite.id = "suite-2";
  offSuite.name = "Aus";
  offSuite.disabled = true;
  p.testSuites.push_back(offSuite);

  MockService mock;
  mock.id = "mock-1";
  mock.name = "Orders mock";
  mock.port = 9090;
  mock.path = "";
  mock.isPublic = true;
  mock.wss = MockWssCheck{"anna", "${#Env#MOCK_PW}"};
  MockOperation soapOp;
  soapOp.id = "mop-1";
  soapOp.name = "getOrder";
  soapOp.interfaceId = "123";
  soapOp.operationId = "op-1";
  soapOp.soapAction = "urn:getOrder";
  soapOp.requestElement = "getOrder";
  soapOp.dispatch = MockDispatch::rules;
  soapOp.rules = {{"Rule 1", RuleSource::header, "X-Id", "4*", "Found"}, {"Rule 2", RuleSource::body, "//id", "", ""}};
  soapOp.defaultResponse = "Found";
  soapOp.responses.push_back({"mr-1", "Found", 200, "text/xml", 0, {{"X-Mock", "yes", true}}, "<ok/>"});
  soapOp.responses.push_back({"mr-2", "Missing", 404, "", 1500, {}, ""});
  MockOperation restOp;
  restOp.id = "mop-2";
  restOp.name = "items";
  restOp.kind = MockKind::rest;
  restOp.method = HttpMethod::PUT;
  restOp.path = "/items/*";
  restOp.dispatch = MockDispatch::script;
  restOp.script = "return 'Found';\n";
  restOp.expression = "$.id";
  mock.operations = {soapOp, restOp};
  p.mockServices.push_back(mock);
  p.mockServices.push_back({"mock-2", "Leer", 8088, "/mock", false, {}});

  p.definitions["http://example.com/orders?wsdl"] = {
      {"http://example.com/orders?wsdl", "<definitions>\n  <types/>\n</definitions>\n"},
      {"http://example.com/types.xsd", "<schema/>"}};
  p.definitions["http://example.com/a.wsdl"] = {};
  return p;
}

}  // namespace velmora::model::test_support
