#include "core/testing/run_properties.h"

#include "core/execution/snapshot.h"
#include "core/text/js.h"

#include <algorithm>
#include <variant>

namespace velmora::testing {
namespace {

using model::Property;

// With duplicate names the first one counts. The pointer leads into `list` and may dangle once the
// list grows, as it can in setIn.
const Property* findProperty(const std::vector<Property>& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Property& p) { return p.name == name; });
  return it == list.end() ? nullptr : &*it;
}

// A property with an empty value gives an empty string, not nothing, so an empty environment value
// still hides the project's.
std::optional<std::string> valueIn(const std::vector<Property>& list, std::string_view name) {
  const Property* property = findProperty(list, name);
  return property ? std::optional<std::string>(property->value) : std::nullopt;
}

// Changes the first property of that name, the same one valueIn reads, so a write shows in the
// next read even with duplicates. A missing name is appended, which is why scope lists and
// properties steps accept new names.
void setIn(std::vector<Property>& list, std::string_view name, const std::string& value) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Property& p) { return p.name == name; });
  if (it != list.end()) it->value = value;
  else list.push_back({std::string(name), value});
}

// Null for no id, no environments or an unknown id; callers then go on with the project's own
// list.
model::Environment* activeEnvironment(model::Project& project, std::string_view id) {
  if (id.empty() || !project.environments) return nullptr;
  for (auto& environment : *project.environments)
    if (environment.id == id) return &environment;
  return nullptr;
}

// The #Project# list: the active environment's when it has the property, else the project's.
std::vector<Property>& projectList(RunContext& context, std::string_view name, std::string& scope,
                                   std::string& ownerId) {
  // Follows the same order as reading #Project#, so the next read finds the value just written. If
  // the environment has `host` but not `token`, a write to `host` lands in the environment and one
  // to `token` in the project.
  if (model::Environment* environment = activeEnvironment(context.project, context.environmentId);
      environment && findProperty(environment->properties, name)) {
    scope = "environment";
    ownerId = environment->id;
    return environment->properties;
  }
  scope = "project";
  ownerId = context.project.id;
  return context.project.properties;
}

// The exchange may stem from an earlier run of the case, as the map outlives a single run.
const requests::Exchange* lastExchange(const RunContext& context, const model::TestStep& step) {
  auto it = context.exchanges.find(step.id);
  return it == context.exchanges.end() ? nullptr : &it->second;
}

// The pseudo-properties of a request or REST request step.
std::optional<std::string> requestProperty(const RunContext& context, const model::TestStep& step,
                                           const std::string& body, const std::string& endpoint,
                                           std::string_view property) {
  if (property == "Request") return body;
  if (property == "Endpoint") return endpoint;
  const requests::Exchange* exchange = lastExchange(context, step);
  // Both names give the response body unchanged; nothing is converted here.
  if (property == "Response" || property == "ResponseAsXml") {
    if (exchange && exchange->response) return exchange->response->body;
    return std::nullopt;
  }
  // The body as it was sent, whereas `Request` gives the text now stored in the step.
  if (property == "RawRequest") {
    if (exchange && exchange->sent) return exchange->sent->body;
    return std::nullopt;
  }
  if (property == "Duration") {
    if (exchange && exchange->response) return std::to_string(exchange->response->timeMs);
    return std::nullopt;
  }
  return std::nullopt;
}

// The search of findStep on a case that may be changed, so the caller can write into the step's
// body.
model::TestStep* findStepMutable(model::TestCase& testCase, std::string_view name) {
  auto it = std::find_if(testCase.steps.begin(), testCase.steps.end(),
                         [&](const model::TestStep& s) { return s.name == name; });
  return it == testCase.steps.end() ? nullptr : &*it;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

const model::TestStep* findStep(const model::TestCase& testCase, std::string_view name) {
  auto it = std::find_if(testCase.steps.begin(), testCase.steps.end(),
                         [&](const model::TestStep& s) { return s.name == name; });
  return it == testCase.steps.end() ? nullptr : &*it;
}

std::optional<std::string> readStepProperty(const RunContext& context, std::string_view step,
                                            std::string_view property) {
  if (step == "#Project#") {
    auto& project = context.project;
    // An environment that lacks the property falls through to the project's list.
    if (auto* environment = activeEnvironment(project, context.environmentId))
      if (auto value = valueIn(environment->properties, property)) return value;
    return valueIn(project.properties, property);
  }
  if (step == "#TestSuite#") return valueIn(context.suite.properties, property);
  if (step == "#TestCase#") return valueIn(context.testCase.properties, property);
  const model::TestStep* found = findStep(context.testCase, step);
  if (!found) return std::nullopt;
  if (auto* properties = std::get_if<model::PropertiesStep>(&found->body)) return valueIn(properties->properties, property);
  // A script step has the single property `result`, and it exists once this run has stored one for
  // the step.
  if (std::holds_alternative<model::ScriptStep>(found->body)) {
    auto it = context.scriptResults.find(found->id);
    if (property == "result" && it != context.scriptResults.end()) return it->second;
    return std::nullopt;
  }
  if (auto* soap = std::get_if<model::RequestStep>(&found->body))
    return requestProperty(context, *found, soap->request.body, soap->request.endpoint, property);
  if (auto* rest = std::get_if<model::RestRequestStep>(&found->body))
    return requestProperty(context, *found, rest->request.body, rest->request.endpoint, property);
  return std::nullopt;
}

// Each branch that stores the value fills in scope and owner, reports once and returns. Whatever
// no branch accepts falls through to the throw at the end, with nothing changed and nothing
// reported.
void writeStepProperty(RunContext& context, std::string_view step, std::string_view property,
                       const std::string& value) {
  PropertyWrite write{"", "", std::string(property), value};
  // Captures `write` by reference, so the scope and owner id filled in later are part of the
  // report.
  auto report = [&] {
    if (context.observer.propertyWritten) context.observer.propertyWritten(write);
  };
  if (step == "#Project#") {
    // projectList fills scope and owner id through its reference parameters while it picks the
    // list, so both are set before the report goes out.
    setIn(projectList(context, property, write.scope, write.ownerId), property, value);
    return report();
  }
  if (step == "#TestSuite#" || step == "#TestCase#") {
    const bool suite = step == "#TestSuite#";
    setIn(suite ? context.suite.properties : context.testCase.properties, property, value);
    write.scope = suite ? "testSuite" : "testCase";
    write.ownerId = suite ? context.suite.id : context.testCase.id;
    return report();
  }
  write.scope = "step";
  if (model::TestStep* found = findStepMutable(context.testCase, step)) {
    write.ownerId = found->id;
    if (auto* properties = std::get_if<model::PropertiesStep>(&found->body)) {
      setIn(properties->properties, property, value);
      return report();
    }
    // False means the name was neither of the two and nothing was changed: a SOAP step then ends
    // in the throw, a REST step goes on to its parameters.
    auto setRequest = [&](std::string& body, std::string& endpoint) {
      if (property == "Request") body = value;
      else if (property == "Endpoint") endpoint = value;
      else return false;
      return true;
    };
    if (auto* soap = std::get_if<model::RequestStep>(&found->body)) {
      if (setRequest(soap->request.body, soap->request.endpoint)) return report();
    } else if (auto* rest = std::get_if<model::RestRequestStep>(&found->body)) {
      if (setRequest(rest->request.body, rest->request.endpoint)) return report();
      auto& params = rest->request.params;
      // Changes an existing parameter but adds none; an unknown name ends in the throw, unlike in
      // the property lists.
      auto it = std::find_if(params.begin(), params.end(), [&](const model::RestParam& p) { return p.name == property; });
      if (it != params.end()) {
        it->value = value;
        return report();
      }
    }
  }
  // Reached for an unknown step, for script steps and other kinds without writable values, and for
  // names a request step does not take, such as `Duration` on a SOAP step.
  throw RunError(text::message(context.deps.language, "run.notWritable",
                               {{"step", std::string(step)}, {"property", std::string(property)}}));
}

execution::ExpansionSnapshot runSnapshot(const RunContext& context, const std::vector<std::string>& texts) {
  execution::ExpansionSnapshot snapshot = execution::expansionSnapshot(
      context.project, &context.suite, &context.testCase, context.environmentId, context.deps.system, context.deps.env);
  auto read = [&context](std::string_view step, std::string_view property) {
    return readStepProperty(context, step, property);
  };
  // Comes after the scopes are filled in, because stepEntries gets the snapshot to look for
  // references in their values too. `jsonPaths` is dereferenced here and must be set.
  snapshot.steps = execution::stepEntries(texts, snapshot, read, *context.deps.jsonPaths, context.deps.language);
  return snapshot;
}

// Results come in the order of `texts`. Without an expandAll function each text is expanded on the
// current thread, with null in place of an expression evaluator.
std::vector<execution::ExpansionResult> expandForRun(const RunContext& context, const std::vector<std::string>& texts) {
  const execution::ExpansionSnapshot snapshot = runSnapshot(context, texts);
  if (context.deps.expandAll) return context.deps.expandAll(texts, snapshot);
  std::vector<execution::ExpansionResult> results;
  for (const auto& text : texts)
    results.push_back(execution::expandText(text, snapshot, nullptr, context.deps.language));
  return results;
}

std::string shortForDisplay(std::string_view value) {
  std::string collapsed;
  bool blank = false;
  for (char c : value) {
    if (isBlank(c)) {
      blank = true;
      continue;
    }
    // A pending blank is written just before the next visible character, which drops leading and
    // trailing ones: "  a \n b " becomes "a b".
    if (blank && !collapsed.empty()) collapsed += ' ';
    blank = false;
    collapsed += c;
  }
  // 60 units stay whole; 61 are cut to at most 57 plus the ellipsis.
  if (text::utf16Length(collapsed) <= 60) return collapsed;
  // Cut after 57 UTF-16 units, never inside a UTF-8 sequence.
  std::size_t units = 0, i = 0;
  while (i < collapsed.size()) {
    const auto c = static_cast<unsigned char>(collapsed[i]);
    // The lead byte tells the length of the sequence: 0xE2 starts 3 bytes that count as one unit,
    // 0xF0 starts 4 bytes that count as two, a surrogate pair.
    const std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    const std::size_t width = length == 4 ? 2 : 1;
    // A pair is not split: at 56 units a 4-byte character would make 58, so the cut falls at 56.
    if (units + width > 57) break;
    units += width;
    i += length;
  }
  return collapsed.substr(0, i) + "…";
}

}  // namespace velmora::testing
