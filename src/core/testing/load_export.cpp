#include "core/testing/load_export.h"

#include "core/model/enums.h"
#include "core/paths/jsonpath.h"
#include "core/requests/auth.h"
#include "core/requests/rest.h"
#include "core/requests/soap.h"
#include "core/requests/wss.h"
#include "core/testing/assertions.h"
#include "core/testing/run_properties.h"
#include "core/testing/runner.h"
#include "core/testing/transfer.h"
#include "core/text/js.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <variant>

namespace velmora::testing {
namespace {

// Captured values travel through expansion as this marker (only characters that no encoding
// changes) and become Artillery's {{ captureN }} in the written script.
std::string captureMarker(std::size_t n) { return "__velmora_capture_" + std::to_string(n) + "__"; }

struct Capture {
  std::string jsonPath;
  std::string as;
};

struct Expectation {
  std::string line;  // one YAML mapping, e.g. `statusCode: [200, 201]`
};

struct ArtilleryRequest {
  std::string step;
  std::string method;  // lower case, as Artillery names the action
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::pair<std::string, std::string>> basicAuth;  // user, password text
  std::vector<Capture> captures;
  std::vector<Expectation> expectations;
};

struct Think {
  double seconds = 0;
};

using FlowItem = std::variant<ArtilleryRequest, Think>;

// A YAML double-quoted scalar: JSON's escapes are YAML's.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string numberText(double value) {
  nlohmann::json number = value;
  if (value == std::floor(value) && std::abs(value) < 1e15) number = static_cast<std::int64_t>(value);
  return number.dump();
}

// Markers in a written text become Artillery's templates.
std::string withTemplates(std::string text) {
  static const std::string prefix = "__velmora_capture_";
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    const std::size_t digits = at + prefix.size();
    const std::size_t end = text.find("__", digits);
    if (end == std::string::npos) break;
    const std::string replacement = "{{ capture" + text.substr(digits, end - digits) + " }}";
    text.replace(at, end + 2 - at, replacement);
    at += replacement.size();
  }
  return text;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string yamlText(const std::string& text) { return quoted(withTemplates(text)); }

// One comment line: no line breaks inside.
std::string commentLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return "# " + text + "\n";
}

class Exporter {
 public:
  Exporter(const LoadSetup& setup, const execution::ValueMap& system, const execution::ValueMap& env,
           text::Language language, std::string scriptName)
      : setup_(setup),
        scriptName_(std::move(scriptName)),
        project_(setup.project),
        suite_(setup.suite),
        testCase_(setup.testCase),
        deps_(dependencies(system, env, language)),
        context_{project_, setup.environmentId, suite_, testCase_, deps_, exchanges_, signal_, observer_, {}, false} {
    deps_.jsonPaths = &jsonPaths_;
  }

  ArtilleryExport run() {
    for (const auto& step : setup_.testCase.steps)
      if (!step.disabled) addStep(step);
    ArtilleryExport result;
    result.files.push_back({artilleryScriptName, script()});
    if (setup_.settings.limitType == model::LimitType::time)
      result.files.push_back({artilleryProcessorName, processor()});
    result.notCarried = notCarried_;
    result.secrets = secrets_;
    return result;
  }

 private:
  static RunDependencies dependencies(const execution::ValueMap& system, const execution::ValueMap& env,
                                      text::Language language) {
    RunDependencies deps;
    deps.language = language;
    deps.system = system;
    deps.env = env;
    return deps;
  }

  std::string message(std::string_view key, const text::Arguments& arguments = {}) const {
    return text::message(deps_.language, key, arguments);
  }

  void skip(std::string_view key, const model::TestStep& step, text::Arguments arguments = {}) {
    arguments["step"] = step.name;
    notCarried_.push_back(message(key, arguments));
  }

  void addStep(const model::TestStep& step) {
    // The step as it stands in the working copy: transfers may have written into it.
    const model::TestStep* current = findStep(testCase_, step.name);
    const model::TestStep& working = current && current->id == step.id ? *current : step;
    switch (working.type()) {
      case model::StepType::request:
      case model::StepType::restRequest: return addRequest(working);
      case model::StepType::transfer: return addTransfers(working, std::get<model::TransferStep>(working.body));
      case model::StepType::delay:
        flow_.push_back(Think{std::get<model::DelayStep>(working.body).delayMs / 1000});
        return;
      case model::StepType::properties: return;  // read through expansion
      case model::StepType::gotoStep: return skip("artillery.skip.goto", working);
      case model::StepType::script: return skip("artillery.skip.script", working);
    }
  }

  // ---- request steps ----

  void addRequest(const model::TestStep& step) {
    const bool soap = step.type() == model::StepType::request;
    const auto& own = soap ? std::get<model::RequestStep>(step.body).request.auth
                           : std::get<model::RestRequestStep>(step.body).request.auth;
    const std::optional<model::AuthSettings> auth = requests::effectiveAuth(own, project_.auth);
    const std::vector<std::string> texts = sendTexts(context_, step);
    execution::ExpansionSnapshot snapshot = runSnapshot(context_, texts);
    captureResponseReferences(texts, snapshot);
    // ${#OAuth2#accessToken} comes from the environment, as a bearer token does.
    if (requests::tokenSettings(auth, project_.auth)) snapshot = requests::withMaskedToken(std::move(snapshot), tokenMarker);
    const requests::SendDependencies sendDeps{nullptr, {}, deps_.language};
    requests::Prepared prepared;
    if (soap) {
      const auto& body = std::get<model::RequestStep>(step.body);
      const auto [interface, operation] = soapTarget(body);
      if (!interface) return skip("artillery.skip.noOperation", step);
      // Nonce, time and signature are made anew for every send: a script cannot repeat them.
      if (requests::effectiveWss(body.request.wss, project_.wss)) return skip("artillery.skip.wss", step);
      requests::SoapSettings settings{interface->soapVersion, operation->soapAction, auth};
      prepared = requests::prepareSoapRequest(body.request, settings, snapshot, sendDeps);
    } else {
      const auto& body = std::get<model::RestRequestStep>(step.body);
      prepared = requests::prepareRestRequest(model::toText(body.method), body.path, body.request, auth, snapshot,
                                              sendDeps);
    }
    if (!prepared.request) return skip("artillery.skip.notBuilt", step, {{"error", prepared.exchange.error.value_or("")}});
    for (const auto& name : prepared.exchange.unresolved) skip("artillery.skip.unresolved", step, {{"placeholder", "${" + name + "}"}});
    withTokenFromEnvironment(step, *prepared.request);
    ArtilleryRequest request = fromPrepared(step, *prepared.request);
    if (prepared.token) skip("artillery.skip.handshake", step, {{"scheme", message("auth.type.oauth2")}});
    const auto& assertions = soap ? std::get<model::RequestStep>(step.body).assertions
                                  : std::get<model::RestRequestStep>(step.body).assertions;
    for (const auto& assertion : expanded(assertions, snapshot))
      if (!assertion.disabled) addAssertion(step, assertion, request);
    requestIndex_[step.name] = flow_.size();
    flow_.emplace_back(std::in_place_type<ArtilleryRequest>, std::move(request));
  }

  std::pair<const model::SoapInterface*, const model::SoapOperation*> soapTarget(const model::RequestStep& step) const {
    for (const auto& interface : project_.interfaces)
      if (interface.id == step.interfaceId)
        for (const auto& operation : interface.operations)
          if (operation.id == step.operationId) return {&interface, &operation};
    return {nullptr, nullptr};
  }

  ArtilleryRequest fromPrepared(const model::TestStep& step, const net::HttpRequest& prepared) {
    ArtilleryRequest request;
    request.step = step.name;
    request.method = lowerCase(prepared.method);
    request.url = prepared.url;
    for (const auto& [name, value] : prepared.headers) addHeader(request, name, value);
    request.body = prepared.body;
    // Artillery reads {{ … }} anywhere in a request as its own template.
    bool braces = prepared.url.find("{{") != std::string::npos || (prepared.body && prepared.body->find("{{") != std::string::npos);
    for (const auto& header : prepared.headers) braces = braces || header.second.find("{{") != std::string::npos;
    if (braces) skip("artillery.skip.braces", step, {{"braces", "{{"}});
    timeoutMs_ = std::max(timeoutMs_, prepared.timeoutMs);
    addAuth(step, prepared.auth, request);
    if (target_.empty()) target_ = origin(prepared.url);
    return request;
  }

  // Artillery takes headers as a map: a repeated name is sent once, its values joined.
  static void addHeader(ArtilleryRequest& request, const std::string& name, const std::string& value) {
    auto same = [&](const auto& header) { return requests::detail::equalsIgnoringCase(header.first, name); };
    auto found = std::find_if(request.headers.begin(), request.headers.end(), same);
    if (found == request.headers.end()) request.headers.emplace_back(name, value);
    else found->second += ", " + value;
  }

  static std::string origin(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t path = url.find_first_of("/?#", scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
  }

  // Secrets stay out of the script: one environment variable per distinct value.
  std::string secretTemplate(const std::string& value, const model::TestStep& step, const std::string& field) {
    auto found = secretVariables_.find(value);
    if (found == secretVariables_.end()) {
      const std::string variable = "VELMORA_SECRET_" + std::to_string(secretVariables_.size() + 1);
      found = secretVariables_.emplace(value, variable).first;
      const std::string fieldText = message("artillery.field." + field);
      secrets_.push_back({variable, step.name, field,
                          message("artillery.secret", {{"variable", variable}, {"field", fieldText}, {"step", step.name}})});
    }
    return "{{ $processEnvironment." + found->second + " }}";
  }

  static constexpr std::string_view tokenMarker = "VELMORA0OAUTH2TOKEN0MARK";

  void withTokenFromEnvironment(const model::TestStep& step, net::HttpRequest& request) {
    auto replace = [&](std::string& text) {
      for (auto at = text.find(tokenMarker); at != std::string::npos; at = text.find(tokenMarker, at)) {
        const std::string variable = secretTemplate(std::string(tokenMarker), step, "accessToken");
        text.replace(at, tokenMarker.size(), variable);
        at += variable.size();
      }
    };
    replace(request.url);
    for (auto& header : request.headers) replace(header.second);
    if (request.body) replace(*request.body);
  }

  void addAuth(const model::TestStep& step, const net::HostAuth& auth, ArtilleryRequest& request) {
    if (auth.kind == "basic") {
      request.basicAuth = {auth.username, auth.password.empty() ? "" : secretTemplate(auth.password, step, "password")};
    } else if (auth.kind == "bearer") {
      addHeader(request, "Authorization", "Bearer " + (auth.token.empty() ? "" : secretTemplate(auth.token, step, "token")));
    } else if (auth.kind == "digest" || auth.kind == "ntlm") {
      skip("artillery.skip.handshake", step, {{"scheme", message("auth.type." + auth.kind)}});
    }
  }

  // ---- assertions ----

  // The fields a run expands, as it expands them (status codes stay as written).
  std::vector<model::Assertion> expanded(const std::vector<model::Assertion>& assertions,
                                         const execution::ExpansionSnapshot& snapshot) const {
    return testing::expandAssertionFields(assertions, [&](const std::vector<std::string>& fields) {
      std::vector<std::string> out;
      for (const auto& field : fields) out.push_back(execution::expandText(field, snapshot, nullptr, deps_.language).text);
      return out;
    });
  }

  static std::optional<std::string> statusList(const std::string& codes) {
    std::string list;
    std::string current;
    auto flush = [&] {
      if (current.empty()) return true;
      if (current.find_first_not_of("0123456789") != std::string::npos) return false;
      list += (list.empty() ? "" : ", ") + current;
      current.clear();
      return true;
    };
    for (char c : codes) {
      if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
        if (!flush()) return std::nullopt;
      } else {
        current += c;
      }
    }
    if (!flush() || list.empty()) return std::nullopt;
    return "[" + list + "]";
  }

  static bool isJsonPath(const std::string& path) {
    const std::size_t first = path.find_first_not_of(" \t\r\n");
    return first != std::string::npos && path[first] == '$';
  }

  std::string checkVariable(ArtilleryRequest& request, const std::string& path) {
    const std::string as = "check" + std::to_string(++checks_);
    request.captures.push_back({path, as});
    return as;
  }

  void addAssertion(const model::TestStep& step, const model::Assertion& assertion, ArtilleryRequest& request) {
    using model::AssertionType;
    const std::string name = assertion.name.empty() ? std::string(model::toText(assertion.type)) : assertion.name;
    auto notCarried = [&](std::string_view key) { skip(key, step, {{"assertion", name}}); };
    switch (assertion.type) {
      case AssertionType::httpStatus:
      case AssertionType::invalidHttpStatus: {
        const auto list = statusList(assertion.codes);
        if (!list) return notCarried("artillery.skip.statusCodes");
        const bool valid = assertion.type == AssertionType::httpStatus;
        request.expectations.push_back({std::string(valid ? "statusCode: " : "notStatusCode: ") + *list});
        return;
      }
      case AssertionType::jsonPath: {
        if (assertion.allowWildcards && assertion.expected.find('*') != std::string::npos)
          return notCarried("artillery.skip.wildcards");
        const std::string as = checkVariable(request, assertion.path);
        request.expectations.push_back({"equals: [" + quoted("{{ " + as + " }}") + ", " + yamlText(assertion.expected) + "]"});
        return;
      }
      case AssertionType::jsonPathExists:
        // A capture that finds nothing fails the request in Artillery: existence, not absence.
        if (lowerCase(text::jsTrim(assertion.expected)) == "false") return notCarried("artillery.skip.absence");
        checkVariable(request, assertion.path);
        return;
      case AssertionType::xpath: return notCarried("artillery.skip.xpath");
      case AssertionType::schemaCompliance:
      case AssertionType::soapResponse:
      case AssertionType::soapFault:
      case AssertionType::notSoapFault: return notCarried("artillery.skip.soap");
      default: return notCarried("artillery.skip.assertion");
    }
  }

  // ---- transfers ----

  void addTransfers(const model::TestStep& step, const model::TransferStep& transfers) {
    for (const auto& transfer : transfers.transfers) {
      if (transfer.disabled) continue;
      const auto source = requestIndex_.find(transfer.source.step);
      if (source == requestIndex_.end()) {
        // Between properties the value is known now: the runner's own transfer sets it.
        TransferResult result = tryTransfer(context_, transfer);
        if (result.status == RunStatus::failed)
          skip("artillery.skip.transfer", step, {{"transfer", transfer.name}, {"error", result.message}});
        continue;
      }
      if (transfer.source.property != "Response" || !isJsonPath(transfer.source.path) || !transfer.target.path.empty()) {
        skip("artillery.skip.capture", step, {{"transfer", transfer.name}});
        continue;
      }
      try {
        writeStepProperty(context_, transfer.target.step, transfer.target.property, captureMarker(captures_ + 1));
      } catch (const RunError& error) {
        skip("artillery.skip.transfer", step, {{"transfer", transfer.name}, {"error", error.what()}});
        continue;
      }
      newCapture(source->second, transfer.source.path);
    }
  }

  // A new capture of `path` on the earlier request step `step`; its marker stands for the value.
  std::string newCapture(std::size_t request, const std::string& path) {
    const std::size_t n = ++captures_;
    std::get<ArtilleryRequest>(flow_[request]).captures.push_back({path, "capture" + std::to_string(n)});
    return captureMarker(n);
  }

  // ${Step#Response#$.path} of an earlier request step reads its answer: a capture there.
  void captureResponseReferences(const std::vector<std::string>& texts, execution::ExpansionSnapshot& snapshot) {
    for (const auto& text : texts)
      for (const auto& occurrence : execution::listPlaceholders(text)) {
        const std::string& inner = occurrence.expression;
        const std::size_t first = inner.find('#');
        const std::size_t second = first == std::string::npos ? first : inner.find('#', first + 1);
        if (first == 0 || second == std::string::npos) continue;
        const auto source = requestIndex_.find(inner.substr(0, first));
        const std::string path = inner.substr(second + 1);
        if (source == requestIndex_.end() || inner.substr(first + 1, second - first - 1) != "Response" || !isJsonPath(path))
          continue;
        if (!snapshot.steps) snapshot.steps.emplace();
        auto [known, added] = referenceMarkers_.try_emplace(inner);
        if (added) known->second = newCapture(source->second, path);
        (*snapshot.steps)[inner] = known->second;
      }
  }

  // ---- the script ----

  std::size_t users() const {
    const std::size_t threads = loadUsers(setup_.settings, setup_.maxUsers);
    if (setup_.settings.limitType == model::LimitType::time) return threads;
    return std::clamp<std::size_t>(runLimit(), 1, threads);
  }

  std::size_t runLimit() const { return static_cast<std::size_t>(std::max(1.0, std::ceil(setup_.settings.limit))); }

  std::string header() {
    const auto& settings = setup_.settings;
    std::string out = commentLine(message("artillery.header", {{"name", settings.name}, {"case", setup_.testCase.name}}));
    out += commentLine(message("artillery.run", {{"file", scriptName_}}));
    for (const auto& secret : secrets_)
      out += commentLine(secret.text);
    if (!notCarried_.empty()) out += commentLine(message("artillery.notCarried"));
    for (const auto& line : notCarried_) out += commentLine("- " + line);
    return out;
  }

  std::string phases() const {
    const auto& settings = setup_.settings;
    const std::size_t threads = loadUsers(settings, setup_.maxUsers);
    const std::size_t count = users();
    // Velmora starts user i after rampUp × i ÷ threads; Artillery spaces arrivals by duration ÷ count.
    double duration = settings.rampUpSec * static_cast<double>(count) / static_cast<double>(threads);
    if (count == 1 || duration <= 0) duration = 1;
    return "  phases:\n    - duration: " + numberText(duration) + "\n      arrivalCount: " + std::to_string(count) + "\n";
  }

  std::string loopEnd() {
    const auto& settings = setup_.settings;
    if (settings.limitType == model::LimitType::time) return "        whileTrue: \"withinTimeLimit\"\n";
    const std::size_t count = users();
    const std::size_t perUser = (runLimit() + count - 1) / count;
    if (perUser * count != runLimit())
      notCarried_.push_back(message("artillery.skip.runs", {{"limit", std::to_string(runLimit())},
                                                            {"total", std::to_string(perUser * count)},
                                                            {"users", std::to_string(count)},
                                                            {"each", std::to_string(perUser)}}));
    return "        count: " + std::to_string(perUser) + "\n";
  }

  static std::string requestYaml(const ArtilleryRequest& request) {
    std::string out = "          - " + request.method + ":\n";
    const std::string in = "              ";
    out += in + "name: " + quoted(request.step) + "\n";
    out += in + "url: " + yamlText(request.url) + "\n";
    if (!request.headers.empty()) {
      out += in + "headers:\n";
      for (const auto& [name, value] : request.headers) out += in + "  " + quoted(name) + ": " + yamlText(value) + "\n";
    }
    if (request.body) out += in + "body: " + yamlText(*request.body) + "\n";
    if (request.basicAuth)
      out += in + "auth:\n" + in + "  user: " + yamlText(request.basicAuth->first) + "\n" + in +
             "  pass: " + quoted(request.basicAuth->second) + "\n";
    if (!request.captures.empty()) {
      out += in + "capture:\n";
      for (const auto& capture : request.captures)
        out += in + "  - json: " + yamlText(capture.jsonPath) + "\n" + in + "    as: " + quoted(capture.as) + "\n";
    }
    if (!request.expectations.empty()) {
      out += in + "expect:\n";
      for (const auto& expectation : request.expectations) out += in + "  - " + expectation.line + "\n";
    }
    return out;
  }

  std::string script() {
    std::string flow;
    for (const auto& item : flow_) {
      if (auto* request = std::get_if<ArtilleryRequest>(&item)) flow += requestYaml(*request);
      else flow += "          - think: " + numberText(std::get<Think>(item).seconds) + "\n";
    }
    if (setup_.settings.delayMs > 0) flow += "          - think: " + numberText(setup_.settings.delayMs / 1000) + "\n";
    if (flow_.empty()) flow += "          - log: " + quoted(message("artillery.noRequests")) + "\n";
    const std::string loop = loopEnd();  // may add a line to the list above the script
    std::string out = header();
    out += "config:\n  target: " + quoted(target_.empty() ? "http://localhost" : target_) + "\n" + phases();
    // Artillery has one time-out for all requests (10 s unless set): the steps' longest.
    if (timeoutMs_ > 0) out += "  http:\n    timeout: " + numberText(static_cast<double>(timeoutMs_) / 1000) + "\n";
    if (setup_.settings.limitType == model::LimitType::time)
      out += "  processor: " + quoted(std::string("./") + artilleryProcessorName) + "\n";
    out += "  plugins:\n    expect: {}\n    metrics-by-endpoint:\n      useOnlyRequestNames: true\n";
    out += "scenarios:\n  - name: " + quoted(setup_.testCase.name) + "\n    flow:\n      - loop:\n" + flow + loop;
    return out;
  }

  std::string processor() const {
    return "// " + message("artillery.processor") +
           "\nconst started = Date.now();\nconst limitMs = " + numberText(setup_.settings.limit * 1000) +
           ";\n\nmodule.exports = {\n  withinTimeLimit(context, next) {\n    next(Date.now() - started < limitMs);\n"
           "  },\n};\n";
  }

  const LoadSetup& setup_;
  std::string scriptName_;
  model::Project project_;
  model::TestSuite suite_;
  model::TestCase testCase_;
  RunDependencies deps_;
  paths::JsonPaths jsonPaths_;
  ExchangeMap exchanges_;
  RunSignal signal_;
  RunObserver observer_;
  RunContext context_;
  std::vector<FlowItem> flow_;
  std::map<std::string, std::size_t, std::less<>> requestIndex_;  // step name → its request in the flow
  std::map<std::string, std::string> referenceMarkers_;            // ${Step#Response#path} inner text → marker
  std::map<std::string, std::string> secretVariables_;             // value → variable
  std::vector<ExportedSecret> secrets_;
  std::vector<std::string> notCarried_;
  std::string target_;
  std::uint64_t timeoutMs_ = 0;
  std::size_t captures_ = 0;
  std::size_t checks_ = 0;
};

}  // namespace

ArtilleryExport exportArtillery(const LoadSetup& setup, const execution::ValueMap& system,
                                const execution::ValueMap& env, text::Language language, const std::string& scriptName) {
  return Exporter(setup, system, env, language, scriptName).run();
}

}  // namespace velmora::testing
