#pragma once
// Ids, unique names and the values of newly created records, as importers, the runner and the
// page's editing operations need them. Names of new records come from the catalogue.
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <span>
#include <string>
#include <string_view>

namespace velmora::model {

// A random version-4 UUID, 36 lower-case characters (8-4-4-4-12).
std::string newId();

// The proposal when it is free, else the proposal, a blank and the first free number from 2.
std::string uniqueName(std::span<const std::string> taken, std::string_view proposal);
// Request names: for "Request", "Request N" with N counting up from existingCount + 1 to the
// first free name; any other proposal goes through uniqueName.
std::string requestName(std::span<const std::string> taken, std::string_view proposal, std::size_t existingCount);

Project newProject(text::Language language, std::span<const std::string> openProjectNames);
// A new SOAP request in `operation` of `interface`: endpoint and body from the operation's first
// request (else the interface's first endpoint); `sampleBody` wins when not empty.
SoapRequest newSoapRequest(const SoapInterface& interface, const SoapOperation& operation, std::string sampleBody = {});
// A new REST request under `method`; params copied from the resource, then the method.
RestRequest newRestRequest(const RestResource& resource, const RestMethod& method, std::string endpoint);
Environment newEnvironment(const Project& project, std::string name);
TestSuite newTestSuite(text::Language language, const Project& project);  // with its first test case
TestCase newTestCase(text::Language language, const TestSuite& suite);
LoadTest newLoadTest(text::Language language, const TestCase& testCase);
Assertion newAssertion(text::Language language, AssertionType type);
// A step of a type without a chosen request (transfer, properties, delay, goto, script), named uniquely in the case.
TestStep newStep(text::Language language, const TestCase& testCase, StepType type);
// A `request` step from a chosen SOAP request (deep copy, the step's id and name).
TestStep newRequestStep(text::Language language, const TestCase& testCase, const SoapRequest& request,
                        const SoapInterface& interface, const SoapOperation& operation);
// A `restRequest` step from a chosen REST request.
TestStep newRestRequestStep(const TestCase& testCase, const RestRequest& request, const RestService& service,
                            const RestResource& resource, const RestMethod& method);
PropertyTransfer newTransfer(const TestCase& testCase, const TransferStep& step);
GotoCondition newGotoCondition(text::Language language, const GotoStep& step);
MockService newMockService(const Project& project, std::string_view proposedName);
MockOperation newMockOperation(const MockService& service, std::string_view proposedName, MockKind kind);
MockRule newMockRule(text::Language language, const MockOperation& operation);
// An empty response named "Response N" with the media type of the operation's first response.
MockResponse newMockResponse(const MockOperation& operation);

// The default script of a new script step.
std::string_view defaultScript();

}  // namespace velmora::model
