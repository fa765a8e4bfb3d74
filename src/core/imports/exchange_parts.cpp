// Placing imported REST requests and the suite over them.
#include "core/imports/exchange_parts.h"

#include "core/imports/rest_placement.h"
#include "core/model/new_records.h"

namespace velmora::imports {

namespace {

// `name`, a blank and the first number from `from` not in `taken` (the rule of model::uniqueName
// and model::requestName, over a set so that large collections stay linear).
std::string numbered(const std::set<std::string>& taken, const std::string& name, std::size_t from) {
  for (std::size_t n = from;; ++n)
    if (std::string candidate = name + " " + std::to_string(n); !taken.contains(candidate)) return candidate;
}

}  // namespace

std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

std::string member(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found == object.end() ? std::string() : textOf(*found);
}

const Json& child(const Json& object, std::string_view key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto found = object.find(key);
  return found == object.end() ? none : *found;
}

std::size_t RestPlacer::serviceFor(const std::string& group) {
  auto [found, added] = byGroup_.try_emplace(group, services_.size());
  if (added) {
    services_.push_back({model::newId(), group, {}, {}, {}});
    indexes_.emplace_back();
  }
  return found->second;
}

void RestPlacer::describe(const std::string& group, std::string description) {
  services_[serviceFor(group)].description = std::move(description);
}

void RestPlacer::place(const std::string& group, const std::string& caseName, model::HttpMethod method,
                       const std::string& path, model::RestRequest request, RequestScripts scripts) {
  const std::size_t s = serviceFor(group);
  model::RestService& service = services_[s];
  ServiceIndex& index = indexes_[s];
  if (index.endpoints.insert(request.endpoint).second && !request.endpoint.empty())
    service.endpoints.push_back(request.endpoint);

  auto [resourceAt, newResource] = index.resources.try_emplace(path, service.resources.size());
  if (newResource) service.resources.push_back(newRestResource(path, request.params));
  const std::size_t r = resourceAt->second;
  model::RestResource& resource = service.resources[r];
  auto [methodAt, newMethod] = index.methods.try_emplace({r, method}, resource.methods.size());
  if (newMethod) resource.methods.push_back(newRestMethod(method));
  const std::size_t m = methodAt->second;
  model::RestMethod& record = resource.methods[m];

  std::set<std::string>& names = requestNames_[{s, r, m}];
  std::string name = request.name.empty() ? "Request" : request.name;
  if (name == "Request")
    name = numbered(names, name, record.requests.size() + 1);
  else if (names.contains(name))
    name = numbered(names, name, 2);
  names.insert(name);
  request.id = model::newId();
  request.name = std::move(name);
  record.requests.push_back(std::move(request));

  auto [caseAt, newCase] = caseIndex_.try_emplace(caseName, cases_.size());
  if (newCase) cases_.push_back({caseName, {}});
  cases_[caseAt->second].second.push_back({s, r, m, record.requests.size() - 1, std::move(scripts)});
}

model::TestSuite RestPlacer::suite(const std::string& name) const {
  model::TestSuite suite{model::newId(), name, false, {}, {}};
  for (const auto& [caseName, slots] : cases_) {
    model::TestCase testCase;
    testCase.id = model::newId();
    testCase.name = caseName;
    testCase.abortOnError = false;
    std::set<std::string> taken;
    auto unique = [&](std::string name) {
      if (taken.contains(name)) name = numbered(taken, name, 2);
      taken.insert(name);
      return name;
    };
    // "Login (pre-request of Shop / Users)" for a folder's script, "Login (pre-request)" for its own.
    auto addScripts = [&](const std::string& requestName, std::string_view kind, const std::vector<OwnScript>& scripts) {
      for (const OwnScript& script : scripts) {
        model::TestStep step;
        step.id = model::newId();
        step.name = unique(requestName + " (" + std::string(kind) + (script.owner.empty() ? "" : " of " + script.owner) + ")");
        step.body = model::ScriptStep{model::ScriptLanguage::javascript, script.text};
        testCase.steps.push_back(std::move(step));
      }
    };
    for (const Slot& slot : slots) {
      const model::RestService& service = services_[slot.service];
      const model::RestResource& resource = service.resources[slot.resource];
      const model::RestMethod& method = resource.methods[slot.method];
      const std::string& requestName = method.requests[slot.request].name;
      addScripts(requestName, "pre-request", slot.scripts.preRequest);
      model::TestStep step;
      step.id = model::newId();
      step.name = unique(requestName);
      model::RestRequestStep body{service.id, resource.id, method.method, resource.path, method.requests[slot.request], {}};
      body.request.id = step.id;
      body.request.name = step.name;
      step.body = std::move(body);
      testCase.steps.push_back(std::move(step));
      addScripts(requestName, "tests", slot.scripts.test);
    }
    suite.testCases.push_back(std::move(testCase));
  }
  return suite;
}

}  // namespace velmora::imports
