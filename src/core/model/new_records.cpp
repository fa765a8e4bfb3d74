#include "core/model/new_records.h"

#include "base/random.h"
#include "core/model/enums.h"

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

std::string newId() {
  std::array<unsigned char, 16> bytes{};
  if (!base::fillRandom(bytes)) throw std::runtime_error("no random bytes");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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

}  // namespace velmora::model
