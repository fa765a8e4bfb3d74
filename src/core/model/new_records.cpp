/*
 * Builds new records with their starting values. A maker typically takes the parent or the
 * siblings as const input, draws an id from newId, picks a name that the siblings don't use and
 * returns the record by value. Nothing is added to the parent here, so the caller must insert a
 * record before asking for the next one, or both get the same name. Transfers, goto conditions and
 * rules are numbered by the count of their siblings instead and get no id.
 */
#include "core/model/new_records.h"

#include "core/model/enums.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace velmora::model {
namespace {

using text::Language;

// The comparison is exact, so "request" does not block "Request".
bool isTaken(std::span<const std::string> taken, std::string_view name) {
  return std::find(taken.begin(), taken.end(), name) != taken.end();
}

template <class T, class F>
std::vector<std::string> namesOf(const std::vector<T>& records, F name) {
  std::vector<std::string> names;
  names.reserve(records.size());
  for (const auto& record : records) names.push_back(name(record));
  return names;
}

// The result is a fresh vector. Passing it straight into uniqueName or requestName is fine,
// because the temporary lives until the call ends and both return a string of their own.
template <class T>
std::vector<std::string> namesOf(const std::vector<T>& records) {
  return namesOf(records, [](const T& r) { return r.name; });
}

using text::message;

}  // namespace

// Makes a random version 4 UUID as 36 lower-case characters: 32 hex digits and four dashes.
std::string newId() {
  std::array<unsigned char, 16> bytes{};
  // RAND_bytes returns 1 only on success. Without the throw, a failure would let the zeroed array
  // through and give every record the same id.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("no random bytes");
  // The mask keeps the low four bits and the OR sets the version digit: 0xAB becomes 0x4B. In the
  // next line the top two bits become 10, so 0xFF becomes 0xBF and that digit is 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A dash before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(hex[bytes[i] >> 4]);
    id.push_back(hex[bytes[i] & 0x0F]);
  }
  return id;
}

// Numbering starts at 2, since the bare name counts as the first: with "Mock" and "Mock 2" taken
// the result is "Mock 3". A number already in the proposal is not parsed, so a taken "Case 2"
// leads to "Case 2 2".
std::string uniqueName(std::span<const std::string> taken, std::string_view proposal) {
  if (!isTaken(taken, proposal)) return std::string(proposal);
  for (std::size_t n = 2;; ++n) {
    std::string candidate = std::string(proposal) + " " + std::to_string(n);
    if (!isTaken(taken, candidate)) return candidate;
  }
}

// The plain proposal "Request" always gets a number, beginning after the existing count. With
// "Request 1" and "Request 3" present the count is 2, "Request 3" is taken, and the result is
// "Request 4"; the gap at 2 is not filled. Any other proposal goes through uniqueName.
std::string requestName(std::span<const std::string> taken, std::string_view proposal, std::size_t existingCount) {
  if (proposal != "Request") return uniqueName(taken, proposal);
  for (std::size_t n = existingCount + 1;; ++n) {
    std::string candidate = "Request " + std::to_string(n);
    if (!isTaken(taken, candidate)) return candidate;
  }
}

Project newProject(Language language, std::span<const std::string> openProjectNames) {
  Project project;
  project.id = newId();
  project.name = uniqueName(openProjectNames, message(language, "app.newProject"));
  return project;
}

SoapRequest newSoapRequest(const SoapInterface& interface, const SoapOperation& operation, std::string sampleBody) {
  SoapRequest request;
  request.id = newId();
  request.name = requestName(namesOf(operation.requests), "Request", operation.requests.size());
  // A sibling's endpoint wins over the interface's list, so a new request goes where the
  // operation's first request goes. With neither, the endpoint keeps its default.
  if (!operation.requests.empty()) request.endpoint = operation.requests.front().endpoint;
  else if (!interface.endpoints.empty()) request.endpoint = interface.endpoints.front();
  // A given sample body comes first; an empty one means there is none, and the first sibling's
  // body is copied instead.
  if (!sampleBody.empty()) request.body = std::move(sampleBody);
  else if (!operation.requests.empty()) request.body = operation.requests.front().body;
  return request;
}

RestRequest newRestRequest(const RestResource& resource, const RestMethod& method, std::string endpoint) {
  RestRequest request;
  request.id = newId();
  request.name = requestName(namesOf(method.requests), "Request", method.requests.size());
  request.endpoint = std::move(endpoint);
  // Resource parameters come before method parameters. The lists are joined without merging, so a
  // parameter declared in both appears twice.
  request.params = resource.params;
  request.params.insert(request.params.end(), method.params.begin(), method.params.end());
  // Only these three methods get the JSON media type; the others keep the record's default.
  bool hasBody = method.method == HttpMethod::POST || method.method == HttpMethod::PUT ||
                 method.method == HttpMethod::PATCH;
  if (hasBody) request.mediaType = "application/json";
  return request;
}

// The environment starts with copies of the project's properties, leaving out those without a
// name. Later changes to the project do not reach them.
Environment newEnvironment(const Project& project, std::string name) {
  Environment environment{newId(), std::move(name), {}};
  for (const auto& property : project.properties)
    if (!property.name.empty()) environment.properties.push_back(property);
  return environment;
}

TestSuite newTestSuite(Language language, const Project& project) {
  TestSuite suite;
  suite.id = newId();
  suite.name = uniqueName(namesOf(project.testSuites), message(language, "scope.testSuite"));
  // A new suite is never empty. Its case list is still empty during this call, so the case gets
  // the plain catalogue name without a number.
  suite.testCases.push_back(newTestCase(language, suite));
  return suite;
}

TestCase newTestCase(Language language, const TestSuite& suite) {
  TestCase testCase;
  testCase.id = newId();
  testCase.name = uniqueName(namesOf(suite.testCases), message(language, "scope.testCase"));
  return testCase;
}

LoadTest newLoadTest(Language language, const TestCase& testCase) {
  LoadTest loadTest;
  loadTest.id = newId();
  loadTest.name = uniqueName(namesOf(testCase.loadTests), message(language, "name.loadTest"));
  return loadTest;
}

// The name comes from the catalogue under a key made from the type's text, for example
// "assertion.type.sla". Expected values and codes are texts, hence "true" and "1" in quotes. Types
// without a case keep the record's defaults.
Assertion newAssertion(Language language, AssertionType type) {
  Assertion assertion;
  assertion.type = type;
  assertion.name = message(language, "assertion.type." + std::string(toText(type)));
  switch (type) {
    case AssertionType::jsonPath: assertion.path = "$."; break;
    case AssertionType::jsonPathExists: assertion.path = "$."; assertion.expected = "true"; break;
    case AssertionType::jsonPathCount: assertion.path = "$."; assertion.expected = "1"; break;
    case AssertionType::httpStatus: assertion.codes = "200"; break;
    case AssertionType::invalidHttpStatus: assertion.codes = "500"; break;
    default: break;
  }
  return assertion;
}

// The view points at a string literal, so it never dangles; newStep copies it into the step. It
// takes no language, so the text is the same in every interface language.
std::string_view defaultScript() {
  return "// JavaScript - läuft abgeschottet (kein Netzwerk, keine Dateien), max. 5 s.\n"
         "// Verfügbar: steps['Name'].response/.json()/.xpath(), project/testSuite/testCase\n"
         "// .getPropertyValue()/.setPropertyValue(), context.expand('${#Project#x}'), log.info(), assert()\n"
         "log.info('Hallo')\n";
}

// Makes the steps that need no input beyond their type. A request step must refer to an existing
// request, so both request types end in the throw and are made by newRequestStep and
// newRestRequestStep.
TestStep newStep(Language language, const TestCase& testCase, StepType type) {
  TestStep step;
  step.id = newId();
  step.name = uniqueName(namesOf(testCase.steps), message(language, "step.type." + std::string(toText(type))));
  switch (type) {
    case StepType::transfer: step.body = TransferStep{}; break;
    case StepType::properties: step.body = PropertiesStep{}; break;
    case StepType::delay: step.body = DelayStep{}; break;
    case StepType::gotoStep: step.body = GotoStep{}; break;
    case StepType::script: step.body = ScriptStep{ScriptLanguage::javascript, std::string(defaultScript())}; break;
    default: throw std::invalid_argument("request steps are made from a chosen request");
  }
  return step;
}

TestStep newRequestStep(Language language, const TestCase& testCase, const SoapRequest& request,
                        const SoapInterface& interface, const SoapOperation& operation) {
  TestStep step;
  step.id = newId();
  // Only the exact name "Request 1" gives way to the operation's name; "Request 2" is kept as the
  // proposal.
  std::string proposal = request.name == "Request 1" ? operation.name : request.name;
  step.name = uniqueName(namesOf(testCase.steps), proposal);
  // The step holds its own copy of the request, so editing one leaves the other alone. The copy
  // then takes the step's id and name, which keeps it distinct from the request it came from.
  RequestStep body{interface.id, operation.id, request, {}};
  body.request.id = step.id;
  body.request.name = step.name;
  Assertion soapResponse = newAssertion(language, AssertionType::soapResponse);
  // This fixed name replaces the catalogue name that newAssertion has just set; the second
  // assertion keeps its own.
  soapResponse.name = "SOAP-Response";
  body.assertions = {soapResponse, newAssertion(language, AssertionType::notSoapFault)};
  step.body = std::move(body);
  return step;
}

TestStep newRestRequestStep(const TestCase& testCase, const RestRequest& request, const RestService& service,
                            const RestResource& resource, const RestMethod& method) {
  TestStep step;
  step.id = newId();
  // Any name that begins with "Request " is replaced by method and resource: "Request 3" under GET
  // on a resource "users" becomes "GET users". uniqueName then adds a number if a step already has
  // that name.
  std::string proposal = request.name.starts_with("Request ")
                             ? std::string(toText(method.method)) + " " + resource.name
                             : request.name;
  step.name = uniqueName(namesOf(testCase.steps), proposal);
  RestRequestStep body{service.id, resource.id, method.method, resource.path, request, {}};
  body.request.id = step.id;
  body.request.name = step.name;
  // Filled in directly, because newAssertion needs a language for its name and this function
  // receives none.
  Assertion status;
  status.type = AssertionType::httpStatus;
  status.name = "HTTP-Status";
  status.codes = "200";
  body.assertions.push_back(status);
  step.body = std::move(body);
  return step;
}

PropertyTransfer newTransfer(const TestCase& testCase, const TransferStep& step) {
  PropertyTransfer transfer;
  transfer.name = "Transfer " + std::to_string(step.transfers.size() + 1);
  // The fallback source, kept when the test case has no request step.
  transfer.source.step = "#TestCase#";
  for (const auto& candidate : testCase.steps) {
    if (candidate.type() == StepType::request || candidate.type() == StepType::restRequest) {
      transfer.source.step = candidate.name;
      transfer.source.property = "Response";
      // Stopping here makes the first request step the source; without the break the last one
      // would win.
      break;
    }
  }
  transfer.target.step = "#TestCase#";
  transfer.setNullOnMissingSource = true;
  return transfer;
}

// The number passed as n is the count plus one, so the third condition gets 3. The two remaining
// fields start empty.
GotoCondition newGotoCondition(Language language, const GotoStep& step) {
  return {message(language, "step.goto.conditionName", {{"n", std::to_string(step.conditions.size() + 1)}}), "", ""};
}

MockService newMockService(const Project& project, std::string_view proposedName) {
  MockService service;
  service.id = newId();
  service.name = uniqueName(namesOf(project.mockServices), proposedName);
  service.path = "/mock";
  // Only the services of this project are compared. The loop below starts at the record's default
  // port and goes up by one: if the default and the next port are used, the service gets the
  // default plus 2.
  auto used = [&](double port) {
    return std::any_of(project.mockServices.begin(), project.mockServices.end(),
                       [&](const MockService& other) { return other.port == port; });
  };
  while (used(service.port)) service.port += 1;
  return service;
}

MockOperation newMockOperation(const MockService& service, std::string_view proposedName, MockKind kind) {
  MockOperation operation;
  operation.id = newId();
  operation.name = uniqueName(namesOf(service.operations), proposedName);
  operation.kind = kind;
  return operation;
}

MockRule newMockRule(Language language, const MockOperation& operation) {
  MockRule rule;
  rule.name = message(language, "mockOp.ruleName", {{"n", std::to_string(operation.rules.size() + 1)}});
  // A rule refers to its response by name, not by id. Without responses the field keeps its
  // default.
  if (!operation.responses.empty()) rule.response = operation.responses.front().name;
  return rule;
}

MockResponse newMockResponse(const MockOperation& operation) {
  MockResponse response;
  response.id = newId();
  // The proposal already carries a number, so a clash adds a second one: with two responses, one
  // of them called "Response 3", the new name is "Response 3 2".
  response.name = uniqueName(namesOf(operation.responses), "Response " + std::to_string(operation.responses.size() + 1));
  if (!operation.responses.empty()) response.mediaType = operation.responses.front().mediaType;
  return response;
}

}  // namespace velmora::model
