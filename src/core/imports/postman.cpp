// Postman collections and environments. A folder becomes a REST service of its own (named by its
// folder path), its requests resources, methods and requests below it; auth is resolved along
// the folders at import time, since a project has one default and requests one each.
#include "core/imports/exchange.h"
#include "core/imports/exchange_parts.h"

#include "core/execution/script_syntax.h"
#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "core/text/js.h"
#include "core/text/nesting.h"

#include <algorithm>
#include <map>
#include <set>

namespace velmora::imports {
namespace {

using definitions::DefinitionError;
using model::AuthType;
using model::ParamStyle;

bool isTrue(const Json& object, std::string_view key) {
  const Json& value = child(object, key);
  return value.is_boolean() && value.get<bool>();
}
// A description is a text or {content, type} (markdown or HTML, kept as written).
std::string descriptionOf(const Json& item) {
  const Json& d = child(item, "description");
  return std::string(text::jsTrim(d.is_object() ? member(d, "content") : d.is_string() ? d.get<std::string>() : ""));
}
// An item's own pre-request and test code.
struct ItemScripts {
  std::string preRequest;
  std::string test;
};

// Scripts are {listen, script: {exec: lines or text}}.
ItemScripts scriptsOf(const Json& item) {
  ItemScripts scripts;
  for (const Json& event : child(item, "event")) {
    const Json& exec = child(child(event, "script"), "exec");
    std::string code;
    if (exec.is_array())
      for (const Json& line : exec) code += textOf(line) + "\n";
    else code = textOf(exec);
    if (text::jsTrim(code).empty()) continue;
    const std::string listen = member(event, "listen");
    if (listen == "prerequest") scripts.preRequest += code;
    else if (listen == "test") scripts.test += code;
  }
  return scripts;
}

// An engine message on one line, so that it fits a comment line and a report line.
std::string oneLine(std::string text) {
  for (const std::string_view breakText : {"\r\n", "\r", "\n", "\u2028", "\u2029"})
    for (std::size_t at; (at = text.find(breakText)) != std::string::npos;) text.replace(at, breakText.size(), " ");
  return text;
}

// Scripts that will not compile are found at import: each own script of the collection, a folder
// or a request is named in the report by its owner, and its step gets a comment line on top
// saying why (it stays enabled, so the run fails with the reason).
class SyntaxMarks {
 public:
  explicit SyntaxMarks(text::Language language) : language_(language) {}

  // The step text of `code`, marked when it does not compile.
  std::string stepText(const std::string& code, const std::string& owner, std::string_view reportKey) {
    std::string text = scriptStepText(code);
    const std::optional<std::string>& error = errorOf(text);
    if (!error) return text;
    lines.push_back(text::message(language_, reportKey, {{"name", owner}, {"error", *error}}));
    return "// " + text::message(language_, "postman.scriptMark", {{"error", *error}}) + "\n" + text;
  }

  std::vector<std::string> lines;

 private:
  // Requests often carry the same script: each text is compiled once.
  const std::optional<std::string>& errorOf(const std::string& code) {
    auto [found, added] = checked_.try_emplace(code);
    if (added) {
      if (!check_) check_.emplace();  // the engine starts with the first script, not for a collection without any
      if (auto error = check_->error(code)) found->second = oneLine(std::move(*error));
    }
    return found->second;
  }

  text::Language language_;
  std::optional<execution::ScriptSyntaxCheck> check_;
  std::map<std::string, std::optional<std::string>, std::less<>> checked_;
};

// ---------------------------------------------------------------- auth

// v2.0 keeps a scheme's values as an object, v2.1 as a list of {key, value}.
std::string authValue(const Json& auth, const std::string& type, std::string_view key) {
  const Json& values = child(auth, type);
  if (values.is_object()) return member(values, key);
  for (const Json& entry : values)
    if (member(entry, "key") == key) return member(entry, "value");
  return {};
}

struct Collector {
  std::vector<std::string> unknownDynamic;
  std::map<std::string, std::size_t> unsupportedAuth;
  std::size_t withAuth = 0;
  std::size_t scripts = 0;
  std::vector<std::string> unsupportedParts;
  void countScripts(const ItemScripts& scripts) {
    for (const std::string* code : {&scripts.preRequest, &scripts.test}) {
      if (code->empty()) continue;
      ++this->scripts;
      for (auto& part : imports::unsupportedParts(*code))
        if (std::find(unsupportedParts.begin(), unsupportedParts.end(), part) == unsupportedParts.end())
          unsupportedParts.push_back(std::move(part));
    }
  }
  std::size_t descriptions = 0;
  std::size_t examples = 0;
  std::size_t formData = 0;
  std::size_t unsentBodies = 0;
  std::vector<std::string> files;
  std::string convert(std::string_view text) { return convertVariables(text, unknownDynamic); }
};

const std::map<std::string, AuthType, std::less<>> schemes{
    {"basic", AuthType::basic}, {"bearer", AuthType::bearer}, {"digest", AuthType::digest}, {"ntlm", AuthType::ntlm}};

void applyAuth(const Json& auth, model::RestRequest& request, Collector& collector) {
  if (!auth.is_object()) return;
  const std::string type = member(auth, "type");
  if (type == "noauth") {
    request.auth = model::AuthSettings{};
    return;
  }
  auto value = [&](std::string_view key) { return collector.convert(authValue(auth, type, key)); };
  if (auto scheme = schemes.find(type); scheme != schemes.end()) {
    model::AuthSettings settings;
    settings.type = scheme->second;
    if (settings.type == AuthType::bearer) settings.token = value("token");
    else {
      settings.username = value("username");
      settings.password = value("password");
    }
    if (settings.type == AuthType::ntlm) {
      settings.domain = value("domain");
      settings.workstation = value("workstation");
    }
    request.auth = settings;
    ++collector.withAuth;
    return;
  }
  if (type == "apikey") {
    const std::string name = value("key");
    if (authValue(auth, type, "in") == "query")
      request.params.push_back({name, value("value"), ParamStyle::query, false});
    else request.headers.push_back({name, value("value"), true});
    request.auth = model::AuthSettings{};
    ++collector.withAuth;
    return;
  }
  ++collector.unsupportedAuth[type];
}

// ---------------------------------------------------------------- URL

struct Url {
  std::string endpoint;
  std::string path;
  std::vector<model::RestParam> params;  // template ones, then the query
};

std::string decoded(const std::string& text) { return text::decodeUriComponent(text).value_or(text); }

std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(by, start)) != std::string_view::npos; start = at + 1)
    parts.emplace_back(text.substr(start, at - start));
  parts.emplace_back(text.substr(start));
  return parts;
}

// The parts of a URL given as text: protocol, host[:port], path segments and the query.
Json urlObjectOf(std::string_view raw) {
  Json url = Json::object();
  std::string_view rest = raw;
  if (auto hash = rest.find('#'); hash != std::string_view::npos && rest.find("{{") == std::string_view::npos)
    rest = rest.substr(0, hash);
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos && rest.find('/') > scheme) {
    url["protocol"] = std::string(rest.substr(0, scheme));
    rest.remove_prefix(scheme + 3);
  }
  std::string_view query;
  if (auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  const std::size_t slash = rest.find('/');
  url["host"] = std::string(rest.substr(0, slash));
  if (slash != std::string_view::npos) {
    Json path = Json::array();
    for (auto& segment : split(rest.substr(slash + 1), '/')) path.push_back(segment);
    url["path"] = std::move(path);
  }
  if (!query.empty()) {
    Json entries = Json::array();
    for (auto& pair : split(query, '&')) {
      if (pair.empty()) continue;
      const std::size_t equals = pair.find('=');
      entries.push_back({{"key", pair.substr(0, equals)},
                         {"value", equals == std::string::npos ? std::string() : pair.substr(equals + 1)}});
    }
    url["query"] = std::move(entries);
  }
  return url;
}

std::string joined(const Json& parts, std::string_view by) {
  if (!parts.is_array()) return textOf(parts);
  std::string out;
  for (const Json& part : parts) {
    if (!out.empty()) out += by;
    out += part.is_object() ? member(part, "value") : textOf(part);
  }
  return out;
}

Url urlOf(const Json& given, Collector& collector) {
  Json object = given.is_object() ? given : urlObjectOf(textOf(given));
  if (given.is_object() && !given.contains("host") && given.contains("raw")) {
    Json parsed = urlObjectOf(member(given, "raw"));
    for (const char* key : {"protocol", "host", "path", "query"})
      if (!object.contains(key) && parsed.contains(key)) object[key] = parsed[key];
  }
  Url url;
  const std::string host = joined(child(object, "host"), ".");
  std::string protocol = member(object, "protocol");
  // Without a scheme Postman sends plain http, unless the host is a variable holding one.
  if (protocol.empty() && !host.starts_with("{{")) protocol = "http";
  url.endpoint = (protocol.empty() ? "" : protocol + "://") + host;
  if (std::string port = member(object, "port"); !port.empty()) url.endpoint += ":" + port;
  url.endpoint = collector.convert(url.endpoint);

  std::map<std::string, std::string> variables;
  for (const Json& variable : child(object, "variable")) variables[member(variable, "key")] = member(variable, "value");
  const Json& path = child(object, "path");
  std::vector<std::string> segments;
  if (path.is_array())
    for (const Json& segment : path) segments.push_back(segment.is_object() ? member(segment, "value") : textOf(segment));
  else if (path.is_string()) segments = split(text::jsTrim(path.get<std::string>()), '/');
  for (std::size_t k = 0; k < segments.size(); ++k) {
    std::string segment = segments[k];
    if (k == 0 && segment.empty() && path.is_string()) continue;
    if (segment.size() > 1 && segment.front() == ':') {
      const std::string name = segment.substr(1);
      url.params.push_back({name, collector.convert(variables[name]), ParamStyle::templated, false});
      segment = "{" + name + "}";
    } else {
      segment = collector.convert(segment);
    }
    url.path += "/" + segment;
  }
  for (const Json& entry : child(object, "query")) {
    if (!entry.is_object()) continue;
    url.params.push_back({collector.convert(decoded(member(entry, "key"))), collector.convert(decoded(member(entry, "value"))),
                          ParamStyle::query, isTrue(entry, "disabled")});
  }
  return url;
}

// ---------------------------------------------------------------- body

const std::map<std::string, std::string, std::less<>> rawTypes{{"json", "application/json"},
                                                                 {"xml", "application/xml"},
                                                                 {"html", "text/html"},
                                                                 {"javascript", "application/javascript"},
                                                                 {"text", "text/plain"}};

// Percent-encodes a form value outside its placeholders, so that they still expand.
std::string formEncoded(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("${", at);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    out += requests::percentEncode(text.substr(at, open - at)) + text.substr(open, close + 1 - open);
    at = close + 1;
  }
  return out + requests::percentEncode(text.substr(at));
}

std::string formBody(const Json& fields, Collector& collector, bool withFiles) {
  std::string body;
  for (const Json& field : fields) {
    if (isTrue(field, "disabled")) continue;
    if (member(field, "type") == "file") {
      if (withFiles) collector.files.push_back(textOf(child(field, "src")));
      continue;
    }
    if (!body.empty()) body += '&';
    body += formEncoded(collector.convert(member(field, "key"))) + "=" + formEncoded(collector.convert(member(field, "value")));
  }
  return body;
}

// Sets body and media type; a Content-Type header of the request wins over the body's kind.
void applyBody(const Json& body, model::RestRequest& request, Collector& collector) {
  if (!body.is_object() || isTrue(body, "disabled")) return;
  const std::string mode = member(body, "mode");
  if (mode == "raw") {
    request.body = collector.convert(member(body, "raw"));
    std::string language = member(child(child(body, "options"), "raw"), "language");
    auto type = rawTypes.find(language.empty() ? "text" : language);
    request.mediaType = type == rawTypes.end() ? "text/plain" : type->second;
  } else if (mode == "urlencoded") {
    request.body = formBody(child(body, "urlencoded"), collector, false);
    request.mediaType = "application/x-www-form-urlencoded";
  } else if (mode == "formdata") {
    request.body = formBody(child(body, "formdata"), collector, true);
    request.mediaType = "application/x-www-form-urlencoded";
    ++collector.formData;
  } else if (mode == "graphql") {
    const Json& graphql = child(body, "graphql");
    Json sent{{"query", collector.convert(member(graphql, "query"))}};
    std::string variables = member(graphql, "variables");
    Json parsed = Json::parse(variables, nullptr, false);
    sent["variables"] = parsed.is_discarded() || variables.empty() ? Json::object() : parsed;
    request.body = sent.dump();
    request.mediaType = "application/json";
  } else if (mode == "file") {
    collector.files.push_back(member(child(body, "file"), "src"));
  }
  auto typed = std::find_if(request.headers.begin(), request.headers.end(), [](const model::HeaderEntry& header) {
    return header.enabled && text::jsTrim(header.name) == "Content-Type";
  });
  if (typed != request.headers.end() && !request.body.empty()) {
    request.mediaType = typed->value;
    request.headers.erase(typed);
  }
}

std::vector<model::HeaderEntry> headersOf(const Json& given, Collector& collector) {
  std::vector<model::HeaderEntry> headers;
  if (given.is_string()) {
    for (const auto& line : split(given.get<std::string>(), '\n')) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      headers.push_back({collector.convert(text::jsTrim(line.substr(0, colon))),
                         collector.convert(text::jsTrim(line.substr(colon + 1))), true});
    }
    return headers;
  }
  for (const Json& header : given)
    if (header.is_object())
      headers.push_back({collector.convert(member(header, "key")), collector.convert(member(header, "value")),
                         !isTrue(header, "disabled")});
  return headers;
}

// ---------------------------------------------------------------- collection

class CollectionReader {
 public:
  CollectionReader(text::Language language, std::string collectionName, bool asTests)
      : collectionName_(std::move(collectionName)) {
    if (asTests) syntax.emplace(language);
  }

  void readFolder(const Json& items, const std::string& folderPath, const Json& inheritedAuth,
                  const RequestScripts& inheritedScripts) {
    for (const Json& item : items) {
      if (!item.is_object()) continue;
      const std::string name = member(item, "name");
      const std::string path = folderPath.empty() ? name : folderPath + " / " + name;
      const Json& auth = ownAuth(item, inheritedAuth);
      const bool folder = item.contains("item");
      if (!folder && !item.contains("request")) continue;
      const RequestScripts scripts = withOwn(inheritedScripts, scriptsOf(item), path, folder ? path : "");
      if (folder) {
        ++folders;
        describe(serviceName(path), descriptionOf(item));
        readFolder(child(item, "item"), path, auth, scripts);
      } else {
        readRequest(item, folderPath, auth, scripts);
      }
    }
  }

  // `inherited` and then `own`'s scripts (owned by `stepOwner` in step names, `path` in the report).
  // As tests only: otherwise scripts are only counted.
  RequestScripts withOwn(const RequestScripts& inherited, const ItemScripts& own, const std::string& path,
                         const std::string& stepOwner) {
    collector.countScripts(own);
    if (!syntax) return {};
    RequestScripts scripts = inherited;
    if (!own.preRequest.empty())
      scripts.preRequest.push_back({stepOwner, syntax->stepText(own.preRequest, path, "postman.preRequestSyntax")});
    if (!own.test.empty()) scripts.test.push_back({stepOwner, syntax->stepText(own.test, path, "postman.testSyntax")});
    return scripts;
  }

  static const Json& ownAuth(const Json& item, const Json& inherited) {
    const Json& auth = child(item, "auth");
    if (!auth.is_object() || member(auth, "type") == "inherit") return inherited;
    return auth;
  }

  // The service of a folder path (the collection's own for the empty path).
  std::string serviceName(const std::string& folderPath) const {
    return folderPath.empty() ? collectionName_ : collectionName_ + " / " + folderPath;
  }
  void describe(const std::string& service, std::string description) {
    if (description.empty()) return;
    ++collector.descriptions;
    placer.describe(service, std::move(description));
  }

  Collector collector;
  RestPlacer placer;
  std::optional<SyntaxMarks> syntax;  // as tests only: scripts are imported then
  std::size_t folders = 0;
  std::size_t requests = 0;

 private:
  void readRequest(const Json& item, const std::string& folderPath, const Json& auth, RequestScripts scripts) {
    const Json& given = child(item, "request");
    const Json request = given.is_string() ? Json{{"url", given}} : given;
    collector.examples += child(item, "response").size();
    Url url = urlOf(child(request, "url"), collector);
    model::RestRequest made;
    made.name = member(item, "name");
    made.description = descriptionOf(request);
    if (made.description.empty()) made.description = descriptionOf(item);
    if (!made.description.empty()) ++collector.descriptions;
    made.endpoint = url.endpoint;
    made.params = std::move(url.params);
    made.headers = headersOf(child(request, "header"), collector);
    applyBody(child(request, "body"), made, collector);
    applyAuth(ownAuth(request, auth), made, collector);
    std::string method = member(request, "method");
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    if (method.empty()) method = "GET";
    // Kept, but our requests send a body only with the methods that carry one.
    if (!made.body.empty() && !requests::sendsBody(method, made.body)) ++collector.unsentBodies;
    placer.place(serviceName(folderPath), folderPath.empty() ? collectionName_ : folderPath,
                 model::httpMethodFromText(method.empty() ? "GET" : method).value_or(model::HttpMethod::GET), url.path,
                 std::move(made), std::move(scripts));
    ++requests;
  }

  std::string collectionName_;
};

DefinitionError error(std::string key, text::Arguments arguments = {}) { return {std::move(key), std::move(arguments)}; }

std::optional<DefinitionError> versionError(const Json& root) {
  const std::string schema = member(child(root, "info"), "schema");
  if (schema.find("/v2.0.") != std::string::npos || schema.find("/v2.1.") != std::string::npos) return std::nullopt;
  if (schema.empty() || schema.find("/v1.") != std::string::npos) return error("postman.v1");
  std::string version = schema;
  if (auto at = schema.find("/collection/"); at != std::string::npos) version = schema.substr(at + 12, schema.find('/', at + 12) - at - 12);
  return error("postman.version", {{"version", version}});
}

std::vector<model::Property> variablesOf(const Json& list, Collector& collector, std::size_t* disabled = nullptr) {
  std::vector<model::Property> properties;
  for (const Json& variable : list) {
    if (!variable.is_object()) continue;
    const bool off = isTrue(variable, "disabled") || (variable.contains("enabled") && !isTrue(variable, "enabled"));
    if (off) {
      if (disabled) ++*disabled;
      continue;
    }
    properties.push_back({member(variable, "key"), collector.convert(member(variable, "value"))});
  }
  return properties;
}

ExchangeImport convertCollection(const Json& root, const ExchangeOptions& options, text::Language language) {
  const Json& info = child(root, "info");
  std::string name = std::string(text::jsTrim(member(info, "name")));
  if (name.empty()) name = text::message(language, "postman.unnamed");
  CollectionReader reader(language, name, options.asTests);
  const RequestScripts collectionScripts = reader.withOwn({}, scriptsOf(root), name, name);
  std::string description = descriptionOf(info);
  reader.describe(reader.serviceName(""), description.empty() ? descriptionOf(root) : std::move(description));
  reader.readFolder(child(root, "item"), "", child(root, "auth"), collectionScripts);
  Collector& c = reader.collector;

  ExchangeImport result;
  result.name = name;
  result.part.properties = variablesOf(child(root, "variable"), c);
  if (options.asTests) result.part.testSuites.push_back(reader.placer.suite(name));
  result.part.restServices = reader.placer.takeServices();
  auto plural = [&](std::string_view key, std::size_t n) { return text::plural(language, key, static_cast<std::int64_t>(n)); };
  auto message = [&](std::string_view key, text::Arguments arguments = {}) { return text::message(language, key, arguments); };
  result.imported.push_back(message("postman.requests", {{"name", name},
                                                         {"a", plural("count.request", reader.requests)},
                                                         {"b", plural("count.restservice", result.part.restServices.size())}}));
  if (!result.part.properties.empty())
    result.imported.push_back(message("postman.variables", {{"a", plural("count.projektproperty", result.part.properties.size())}}));
  if (c.withAuth) result.imported.push_back(message("postman.auth", {{"a", plural("count.request", c.withAuth)}}));
  if (options.asTests) {
    // After "mit" German needs the dative plural ("mit 4 Testfällen", "mit 2 Werten").
    result.imported.push_back(message("postman.tests", {{"name", name}, {"a", plural("count.testcase.dative", result.part.testSuites[0].testCases.size())}}));
  }
  for (const auto& [type, n] : c.unsupportedAuth)
    result.skipped.push_back(message("postman.authUnsupported", {{"type", type}, {"a", plural("count.request", n)}}));
  if (c.scripts && options.asTests)
    result.imported.push_back(message("postman.scriptSteps", {{"a", plural("count.script", c.scripts)}}));
  else if (c.scripts) result.skipped.push_back(message("postman.scripts", {{"a", plural("count.script", c.scripts)}}));
  if (reader.syntax) std::move(reader.syntax->lines.begin(), reader.syntax->lines.end(), std::back_inserter(result.skipped));
  if (!c.unsupportedParts.empty())
    result.skipped.push_back(message("postman.scriptParts", {{"names", listed(c.unsupportedParts)}}));
  if (c.descriptions) result.imported.push_back(message("exchange.descriptions", {{"a", plural("count.description", c.descriptions)}}));
  if (c.examples) result.skipped.push_back(message("postman.examples", {{"a", plural("count.example", c.examples)}}));
  if (c.formData) result.skipped.push_back(message("postman.formData", {{"a", plural("count.request", c.formData)}}));
  if (c.unsentBodies) result.skipped.push_back(message("postman.unsentBodies", {{"a", plural("count.request", c.unsentBodies)}}));
  if (!c.files.empty()) result.skipped.push_back(message("postman.files", {{"files", listed(c.files)}}));
  if (!c.unknownDynamic.empty()) result.skipped.push_back(message("postman.dynamic", {{"names", listed(c.unknownDynamic)}}));
  return result;
}

ExchangeImport convertEnvironment(const Json& root, text::Language language) {
  Collector collector;
  std::size_t disabled = 0;
  model::Environment environment{model::newId(), std::string(text::jsTrim(member(root, "name"))),
                                 variablesOf(child(root, "values"), collector, &disabled)};
  std::size_t secrets = 0;
  for (const Json& value : child(root, "values")) secrets += member(value, "type") == "secret";
  ExchangeImport result;
  result.name = environment.name;
  auto plural = [&](std::string_view key, std::size_t n) { return text::plural(language, key, static_cast<std::int64_t>(n)); };
  result.imported.push_back(text::message(language, "postman.environment",
                                          {{"name", environment.name}, {"a", plural("count.value.dative", environment.properties.size())}}));
  // Secret values are kept (the requests need them) and only counted, never shown.
  if (secrets) result.imported.push_back(text::message(language, "postman.secrets", {{"a", plural("count.value", secrets)}}));
  if (disabled) result.skipped.push_back(text::message(language, "postman.disabledValues", {{"a", plural("count.value", disabled)}}));
  if (!collector.unknownDynamic.empty())
    result.skipped.push_back(text::message(language, "postman.dynamic", {{"names", listed(collector.unknownDynamic)}}));
  result.part.environments = std::vector<model::Environment>{std::move(environment)};
  return result;
}

// ---------------------------------------------------------------- variables

// Postman's dynamic variables that have an equivalent in an inline expression.
const std::map<std::string, std::string, std::less<>> dynamicVariables{
    {"$guid", "${=UUID.randomUUID()}"},
    {"$randomUUID", "${=UUID.randomUUID()}"},
    {"$timestamp", "${=Math.floor(System.currentTimeMillis() / 1000)}"},
    {"$isoTimestamp", "${=new Date().toISOString()}"},
    {"$randomInt", "${=new Random().nextInt(1001)}"},
    {"$randomBoolean", "${=new Random().nextBoolean()}"},
    {"$randomAlphaNumeric", "${='abcdefghijklmnopqrstuvwxyz0123456789'[new Random().nextInt(36)]}"},
    {"$randomIP", "${=[0, 0, 0, 0].map(() => new Random().nextInt(256)).join('.')}"},
};

}  // namespace

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::string convertVariables(std::string_view text, std::vector<std::string>& unknown) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("{{", at);
    const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, close - open - 2);
    out.append(text.substr(at, open - at));
    if (name.starts_with('$')) {
      if (auto found = dynamicVariables.find(name); found != dynamicVariables.end()) out += found->second;
      else {
        out.append(text.substr(open, close + 2 - open));
        if (std::find(unknown.begin(), unknown.end(), name) == unknown.end()) unknown.emplace_back(name);
      }
    } else {
      out += "${#Project#" + std::string(name) + "}";
    }
    at = close + 2;
  }
  out.append(text.substr(at));
  return out;
}

namespace {

ExchangeFormat formatOf(const Json& root) {
  if (!root.is_object()) return ExchangeFormat::none;
  if (child(root, "info").contains("schema") || (root.contains("requests") && root.contains("order")))
    return ExchangeFormat::postmanCollection;
  if (child(root, "log").contains("entries")) return ExchangeFormat::har;
  if (child(root, "values").is_array() && (root.contains("_postman_variable_scope") || root.contains("name")))
    return ExchangeFormat::postmanEnvironment;
  return ExchangeFormat::none;
}

}  // namespace

ExchangeFormat detectExchangeFormat(std::string_view text) {
  const std::string_view trimmed = text::jsTrim(text);
  if (!trimmed.starts_with('{') || !text::jsonNestingWithin(trimmed)) return ExchangeFormat::none;
  return formatOf(Json::parse(trimmed, nullptr, false));
}

bool namesExchangeFile(std::string_view path) {
  for (std::string_view ending : {".postman_collection.json", ".postman_environment.json", ".har"})
    if (path.ends_with(ending)) return true;
  return false;
}

definitions::Outcome<ExchangeImport> convertExchange(std::string_view text, const ExchangeOptions& options,
                                                     text::Language language) {
  const std::string_view trimmed = text::jsTrim(text);
  if (!text::jsonNestingWithin(trimmed)) return error("postman.tooDeep");
  const Json root = Json::parse(trimmed, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return error("postman.notJson");
  // The document read once tells its format too (a large collection is most of the time here).
  switch (formatOf(root)) {
    case ExchangeFormat::postmanCollection:
      if (auto refused = versionError(root)) return *refused;
      return convertCollection(root, options, language);
    case ExchangeFormat::postmanEnvironment: return convertEnvironment(root, language);
    case ExchangeFormat::har: return convertHar(root, options, language);
    case ExchangeFormat::none: break;
  }
  return error("exchange.unknown");
}

void addExchange(model::Project& project, ExchangeImport imported) {
  model::Project& part = imported.part;
  for (auto& property : part.properties) {
    auto same = std::find_if(project.properties.begin(), project.properties.end(),
                             [&](const model::Property& p) { return p.name == property.name; });
    if (same != project.properties.end()) same->value = std::move(property.value);
    else project.properties.push_back(std::move(property));
  }
  if (part.environments) {
    if (!project.environments) project.environments.emplace();
    for (auto& environment : *part.environments) {
      std::vector<std::string> taken;
      for (const auto& e : *project.environments) taken.push_back(e.name);
      environment.name = model::uniqueName(taken, environment.name);
      project.environments->push_back(std::move(environment));
    }
  }
  std::move(part.restServices.begin(), part.restServices.end(), std::back_inserter(project.restServices));
  for (auto& suite : part.testSuites) {
    std::vector<std::string> taken;
    for (const auto& s : project.testSuites) taken.push_back(s.name);
    suite.name = model::uniqueName(taken, suite.name);
    project.testSuites.push_back(std::move(suite));
  }
  for (auto& mock : part.mockServices) {
    model::MockService made = model::newMockService(project, mock.name);
    mock.name = made.name;
    mock.port = made.port;
    project.mockServices.push_back(std::move(mock));
  }
}

}  // namespace velmora::imports
