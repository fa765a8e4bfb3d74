#include "core/testing/contract.h"

#include "core/definitions/wsdl.h"
#include "core/imports/structured_text.h"
#include "core/model/enums.h"
#include "core/requests/response.h"
#include "core/text/nesting.h"

#include <nlohmann/json.hpp>
// Without this the library prints and aborts on a schema it cannot use.
#define VALIJSON_USE_EXCEPTIONS 1
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <utility>

namespace velmora::testing {

using PlainJson = nlohmann::json;

struct ContractSchema::State {
  PlainJson document;
  valijson::Schema schema;
};

ContractSchema::ContractSchema(std::unique_ptr<State> state) : state_(std::move(state)) {}
ContractSchema::~ContractSchema() = default;
ContractSchema::ContractSchema(ContractSchema&&) noexcept = default;
ContractSchema& ContractSchema::operator=(ContractSchema&&) noexcept = default;

// Builds the validator's schema; a schema valijson refuses becomes a message.
struct ContractBuilder {
  static std::variant<ContractSchema, std::string> build(PlainJson document, valijson::SchemaParser::Version version) {
    auto state = std::make_unique<ContractSchema::State>();
    state->document = std::move(document);
    try {
      valijson::SchemaParser parser(version);
      valijson::adapters::NlohmannJsonAdapter adapter(state->document);
      parser.populateSchema(adapter, state->schema);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return ContractSchema(std::move(state));
  }
};

namespace {

// Keywords whose value is a map of names to schemas, one schema, or a list of schemas.
const std::set<std::string, std::less<>> schemaMaps{"properties", "patternProperties", "definitions", "$defs", "dependentSchemas"};
const std::set<std::string, std::less<>> singleSchemas{"not", "additionalProperties", "additionalItems", "if", "then", "else",
                                                       "contains", "propertyNames", "unevaluatedProperties", "unevaluatedItems"};
const std::set<std::string, std::less<>> schemaLists{"allOf", "anyOf", "oneOf", "prefixItems"};
// Words of the description that are no validation rules.
const std::set<std::string, std::less<>> descriptionOnly{"nullable", "discriminator", "xml", "externalDocs", "example", "deprecated",
                                                         "readOnly", "writeOnly"};

enum class Dialect { openApi30, openApi31, swagger2 };

class Converter {
 public:
  // `writeOnly` names the properties marked so anywhere in the description: a response need
  // not carry them, whichever member of an allOf requires them.
  // `files` are the stored documents (the description first, at `mainUrl`); references into
  // other documents, and pointers other than the named schemas, become entries of their own.
  Converter(Dialect dialect, std::set<std::string> writeOnly, const imports::Json& root, std::string mainUrl,
            const std::vector<model::DefinitionFile>& files)
      : dialect_(dialect), writeOnly_(std::move(writeOnly)), root_(root), mainUrl_(std::move(mainUrl)), files_(files) {}

  // The schemas references reached outside the named ones, by their key under `definitions`.
  const PlainJson& referenced() const { return referenced_; }

  // Each level is one nesting level of the description (references restart at 1), so the walk
  // stops where outside text may nest no deeper.
  PlainJson schema(const imports::Json& in, std::size_t depth = 0) const {
    if (depth > text::maxNestingDepth || !in.is_object())
      return in.is_boolean() ? PlainJson(in.get<bool>()) : PlainJson::object();
    PlainJson out = PlainJson::object();
    for (const auto& [key, value] : in.items()) {
      if (descriptionOnly.contains(key)) continue;
      if (key == "$ref" && value.is_string()) out[key] = reference(value.get<std::string>());
      else if (schemaMaps.contains(key) && value.is_object()) {
        PlainJson map = PlainJson::object();
        for (const auto& [name, member] : value.items()) map[name] = schema(member, depth + 1);
        out[key] = std::move(map);
      } else if (singleSchemas.contains(key)) out[key] = schema(value, depth + 1);
      else if ((schemaLists.contains(key) || key == "items") && value.is_array()) {
        PlainJson list = PlainJson::array();
        for (const auto& member : value) list.push_back(schema(member, depth + 1));
        out[key] = std::move(list);
      } else if (key == "items") {
        out[key] = schema(value, depth + 1);
      } else {
        out[key] = PlainJson::parse(value.dump());
      }
    }
    if (dialect_ != Dialect::openApi31) {
      nullable(in, out);
      exclusiveBounds(out);
      if (out.value("type", PlainJson()) == "file") out.erase("type");
    } else {
      fromDraft2020(out);
    }
    withoutWriteOnly(out);
    discriminator(in, out);
    stringFormat(out);
    return out;
  }

 private:
  std::string reference(const std::string& ref) const {
    constexpr std::string_view components = "#/components/schemas/";
    if (base_.empty() && ref.starts_with(components)) return "#/definitions/" + ref.substr(components.size());
    if (base_.empty() && (ref.starts_with("#/definitions/") || ref == "#")) return ref;
    return elsewhere(ref);
  }

  // A reference into another stored document (or another place of this one): converted once,
  // under a key of its own, with its own references read from where it stands.
  std::string elsewhere(const std::string& ref) const {
    const auto hash = ref.find('#');
    const std::string file = ref.substr(0, hash);
    const std::string pointer = hash == std::string::npos ? "" : ref.substr(hash + 1);
    const std::string from = base_.empty() ? mainUrl_ : base_;
    const std::string url = file.empty() ? from : definitions::resolveAddress(from, file).value_or(file);
    const std::string id = url + "#" + pointer;
    if (auto it = keys_.find(id); it != keys_.end()) return "#/definitions/" + it->second;
    const imports::Json* document = documentAt(url);
    const imports::Json* target = nullptr;
    try {
      if (document && (pointer.empty() || pointer.front() == '/')) {
        const imports::Json::json_pointer at(pointer);
        if (document->contains(at)) target = &document->at(at);
      }
    } catch (const imports::Json::exception&) {
    }
    if (!target) return ref;  // left for the validator, which names what it cannot find
    const std::string key = "velmora-ref-" + std::to_string(keys_.size() + 1);
    keys_.emplace(id, key);
    const std::string saved = std::exchange(base_, url == mainUrl_ ? std::string() : url);
    PlainJson converted = schema(*target, 1);
    base_ = saved;
    referenced_[key] = std::move(converted);
    return "#/definitions/" + key;
  }

  const imports::Json* documentAt(const std::string& url) const {
    if (url == mainUrl_) return &root_;
    if (auto it = parsed_.find(url); it != parsed_.end()) return it->second ? &*it->second : nullptr;
    std::optional<imports::Json> parsed;
    for (const auto& file : files_)
      if (file.url == url) parsed = imports::parseStructured(file.content);
    auto [it, added] = parsed_.emplace(url, std::move(parsed));
    return it->second ? &*it->second : nullptr;
  }

  // A format speaks of strings only (the validator would hold it against null or a number,
  // so a nullable date-time would fail on null).
  static void stringFormat(PlainJson& out) {
    auto it = out.find("format");
    if (it == out.end()) return;
    PlainJson rule{{"if", {{"type", "string"}}}, {"then", {{"format", *it}}}};
    out.erase(it);
    PlainJson all = out.value("allOf", PlainJson::array());
    all.push_back(std::move(rule));
    out["allOf"] = std::move(all);
  }

  // OpenAPI 3.1 (JSON Schema 2020-12) words in their draft 7 form: prefixItems and the items
  // after them, dependentRequired/-Schemas as dependencies, and a $ref that applies beside its
  // siblings (draft 7 would ignore them).
  static void fromDraft2020(PlainJson& out) {
    if (out.contains("prefixItems")) {
      PlainJson rest = out.contains("items") ? out["items"] : PlainJson(true);
      out["items"] = out["prefixItems"];
      out["additionalItems"] = std::move(rest);
      out.erase("prefixItems");
    }
    PlainJson dependencies = out.value("dependencies", PlainJson::object());
    for (const char* key : {"dependentRequired", "dependentSchemas"}) {
      if (!out.contains(key) || !out[key].is_object()) continue;
      for (auto& [name, value] : out[key].items()) dependencies[name] = value;
      out.erase(key);
    }
    if (!dependencies.empty()) out["dependencies"] = std::move(dependencies);
    if (out.contains("$ref") && out.size() > 1) {
      PlainJson ref{{"$ref", out["$ref"]}};
      out.erase("$ref");
      PlainJson all = out.value("allOf", PlainJson::array());
      all.push_back(std::move(ref));
      out["allOf"] = std::move(all);
    }
  }

  // OpenAPI 3.0: `nullable: true` lets null through as well.
  static void nullable(const imports::Json& in, PlainJson& out) {
    if (in.value("nullable", false) != true) return;
    if (out.contains("type")) {
      PlainJson types = out["type"].is_array() ? out["type"] : PlainJson::array({out["type"]});
      if (std::ranges::find(types, PlainJson("null")) == types.end()) types.push_back("null");
      out["type"] = std::move(types);
    }
    if (out.contains("enum") && out["enum"].is_array() && std::ranges::find(out["enum"], PlainJson()) == out["enum"].end())
      out["enum"].push_back(nullptr);
    for (const char* combined : {"allOf", "oneOf", "anyOf"})
      if (out.contains(combined) && !out.contains("type")) {
        PlainJson either = PlainJson::array({PlainJson{{"type", "null"}}, PlainJson{{combined, out[combined]}}});
        out.erase(combined);
        out["anyOf"] = std::move(either);
        break;
      }
  }

  // Draft 4's boolean exclusiveMinimum/-Maximum as draft 7's numbers.
  static void exclusiveBounds(PlainJson& out) {
    for (auto [exclusive, bound] : std::array<std::pair<const char*, const char*>, 2>{{{"exclusiveMinimum", "minimum"}, {"exclusiveMaximum", "maximum"}}}) {
      auto it = out.find(exclusive);
      if (it == out.end() || !it->is_boolean()) continue;
      const bool on = it->get<bool>();
      out.erase(exclusive);
      if (on && out.contains(bound)) {
        out[exclusive] = out[bound];
        out.erase(bound);
      }
    }
  }

  void withoutWriteOnly(PlainJson& out) const {
    if (writeOnly_.empty() || !out.contains("required") || !out["required"].is_array()) return;
    PlainJson required = PlainJson::array();
    for (const auto& name : out["required"])
      if (!name.is_string() || !writeOnly_.contains(name.get<std::string>())) required.push_back(name);
    out["required"] = std::move(required);
  }

  // A discriminator picks the member by a property's value: with a mapping (or member
  // references named like the value) each value requires its member, and a value no member
  // claims is checked against the members as a whole.
  void discriminator(const imports::Json& in, PlainJson& out) const {
    const auto it = in.find("discriminator");
    const char* members = out.contains("oneOf") ? "oneOf" : out.contains("anyOf") ? "anyOf" : nullptr;
    if (it == in.end() || !it->is_object() || !members) return;
    const std::string property = it->value("propertyName", "");
    if (property.empty()) return;
    std::vector<std::pair<std::string, std::string>> choices;  // value → reference
    if (auto mapping = it->find("mapping"); mapping != it->end() && mapping->is_object())
      for (const auto& [value, ref] : mapping->items())
        if (ref.is_string()) choices.emplace_back(value, reference(ref.get<std::string>()));
    if (choices.empty())
      for (const auto& member : out[members])
        if (member.contains("$ref") && member["$ref"].is_string()) {
          const std::string ref = member["$ref"];
          choices.emplace_back(ref.substr(ref.rfind('/') + 1), ref);
        }
    PlainJson picked = PlainJson::array();
    for (const auto& [value, ref] : choices)
      picked.push_back({{"if", {{"properties", {{property, {{"const", value}}}}}, {"required", {property}}}}, {"then", {{"$ref", ref}}}});
    PlainJson anyMember = PlainJson{{"anyOf", out[members]}};
    out.erase(members);
    picked.push_back(std::move(anyMember));
    out["allOf"] = out.contains("allOf") ? out["allOf"] : PlainJson::array();
    for (auto& rule : picked) out["allOf"].push_back(std::move(rule));
  }

  Dialect dialect_;
  std::set<std::string> writeOnly_;
  const imports::Json& root_;
  std::string mainUrl_;
  const std::vector<model::DefinitionFile>& files_;
  mutable std::string base_;  // the document being converted; empty: the description
  mutable std::map<std::string, std::string> keys_;
  mutable std::map<std::string, std::optional<imports::Json>> parsed_;
  mutable PlainJson referenced_ = PlainJson::object();
};

// The names of the properties marked writeOnly anywhere in `value`.
void collectWriteOnly(const imports::Json& value, std::set<std::string>& names, std::size_t depth = 0) {
  if (depth > text::maxNestingDepth) return;
  if (value.is_object()) {
    if (auto properties = value.find("properties"); properties != value.end() && properties->is_object())
      for (const auto& [name, property] : properties->items())
        if (property.is_object() && property.value("writeOnly", false) == true) names.insert(name);
    for (const auto& [key, member] : value.items()) collectWriteOnly(member, names, depth + 1);
  } else if (value.is_array()) {
    for (const auto& member : value) collectWriteOnly(member, names, depth + 1);
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "application/json; charset=utf-8" → "application/json".
std::string mediaTypeOf(std::string_view contentType) {
  std::string type = lower(contentType.substr(0, contentType.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  while (!type.empty() && type.front() == ' ') type.erase(type.begin());
  return type;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// valijson's context ("<root>", "[items]", "[0]") as JSONPath.
std::string jsonPathOf(const std::vector<std::string>& context) {
  std::string path = "$";
  for (const std::string& part : context) {
    if (part == "<root>" || part.size() < 2 || part.front() != '[' || part.back() != ']') continue;
    const std::string inner = part.substr(1, part.size() - 2);
    const bool index = !inner.empty() && std::ranges::all_of(inner, [](unsigned char c) { return std::isdigit(c); });
    path += index ? "[" + inner + "]" : "." + inner;
  }
  return path;
}

// "0.000000" as "0", "2.500000" as "2.5": numbers in the validator's texts as people write them.
std::string plainNumbers(const std::string& text) {
  static const std::regex zeros(R"((\d)\.(\d*?)0+(?!\d))");
  std::string out = std::regex_replace(text, zeros, "$1.$2");
  static const std::regex dot(R"((\d)\.(?!\d))");
  return std::regex_replace(out, dot, "$1");
}

// The response entry for `status`: the code itself, its range ("2XX"), else "default".
const imports::Json* responseFor(const imports::Json& responses, int status) {
  const std::string code = std::to_string(status);
  for (const std::string& key : {code, code.substr(0, 1) + "XX", code.substr(0, 1) + "xx", std::string("default")})
    if (auto it = responses.find(key); it != responses.end() && it->is_object()) return &*it;
  return nullptr;
}

// The described media type that covers `type`: itself, "type/*", else "*/*".
std::optional<std::string> describedMedia(const std::vector<std::string>& described, const std::string& type) {
  const std::string range = type.substr(0, type.find('/')) + "/*";
  for (const std::string& candidate : {type, range, std::string("*/*")})
    for (const auto& name : described)
      if (mediaTypeOf(name) == candidate) return name;
  return std::nullopt;
}

}  // namespace

std::variant<ContractSchema, std::string> ContractSchema::fromJsonSchema(std::string_view schemaText) {
  PlainJson document;
  try {
    document = PlainJson::parse(schemaText);
  } catch (const PlainJson::exception& error) {
    return std::string(error.what());
  }
  const std::string dialect = document.is_object() ? document.value("$schema", "") : "";
  const auto version = dialect.find("draft-04") != std::string::npos ? valijson::SchemaParser::kDraft4 : valijson::SchemaParser::kDraft7;
  return ContractBuilder::build(std::move(document), version);
}

std::string ContractSchema::text() const { return state_->document.dump(); }

std::vector<std::string> ContractSchema::validate(std::string_view jsonText, text::Language language) const {
  PlainJson instance;
  try {
    instance = PlainJson::parse(jsonText);
  } catch (const PlainJson::exception&) {
    return {text::message(language, "contract.notJson")};
  }
  valijson::Validator validator;
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter adapter(instance);
  try {
    if (validator.validate(state_->schema, adapter, &results)) return {};
  } catch (const std::exception& error) {
    return {"$: " + std::string(error.what())};
  }
  std::vector<valijson::ValidationResults::Error> errors;
  valijson::ValidationResults::Error error;
  while (results.popError(error)) errors.push_back(error);
  // "Failed to validate …" only sums up the violations listed beside it.
  auto summing = [](const auto& e) { return e.description.starts_with("Failed to validate "); };
  const bool anyLeaf = !std::ranges::all_of(errors, summing);
  std::vector<std::string> out;
  for (const auto& e : errors) {
    if (anyLeaf && summing(e)) continue;
    std::string line = jsonPathOf(e.context) + ": " + plainNumbers(e.description);
    if (std::ranges::find(out, line) == out.end()) out.push_back(std::move(line));
  }
  if (out.empty()) out.push_back("$: " + text::message(language, "contract.invalid"));
  return out;
}

ResponseContract responseContract(std::string_view document, std::string_view path, std::string_view method, int status,
                                  std::string_view contentType, text::Language language,
                                  const std::vector<model::DefinitionFile>& files, const std::string& documentUrl) {
  auto fail = [&](std::string_view key, text::Arguments arguments = {}) {
    return ResponseContract{text::message(language, key, std::move(arguments))};
  };
  const std::optional<imports::Json> parsed = imports::parseStructured(document);
  if (!parsed || !parsed->is_object()) return fail("contract.badDescription");
  const imports::Json& root = *parsed;
  const bool swagger = root.contains("swagger");
  const std::string version = root.value("openapi", imports::Json("")).is_string() ? root.value("openapi", "") : "";
  const Dialect dialect = swagger ? Dialect::swagger2 : version.starts_with("3.1") ? Dialect::openApi31 : Dialect::openApi30;
  const std::string verb = lower(method);
  const std::string shownMethod = [&] { std::string m(method); std::ranges::transform(m, m.begin(), ::toupper); return m; }();
  const imports::Json* operation = nullptr;
  if (auto paths = root.find("paths"); paths != root.end() && paths->is_object())
    if (auto item = paths->find(std::string(path)); item != paths->end() && item->is_object())
      if (auto op = item->find(verb); op != item->end() && op->is_object()) operation = &*op;
  if (!operation) return fail("contract.noOperation", {{"method", shownMethod}, {"path", std::string(path)}});
  const imports::Json responses = operation->value("responses", imports::Json::object());
  const imports::Json* response = responses.is_object() ? responseFor(responses, status) : nullptr;
  if (!response) {
    std::vector<std::string> codes;
    if (responses.is_object())
      for (const auto& [code, value] : responses.items()) codes.push_back(code);
    return fail("contract.status", {{"status", std::to_string(status)}, {"codes", joined(codes)}});
  }
  const std::string type = mediaTypeOf(contentType);
  std::vector<std::string> described;
  const imports::Json* schema = nullptr;
  if (swagger) {
    const imports::Json produces = operation->value("produces", root.value("produces", imports::Json::array()));
    for (const auto& name : produces)
      if (name.is_string()) described.push_back(name.get<std::string>());
    if (auto it = response->find("schema"); it != response->end()) schema = &*it;
    if (!described.empty() && schema && !describedMedia(described, type))
      return fail("contract.mediaType", {{"type", type.empty() ? "-" : type}, {"types", joined(described)}});
  } else {
    const auto content = response->find("content");
    if (content != response->end() && content->is_object() && !content->empty()) {
      for (const auto& [name, value] : content->items()) described.push_back(name);
      const auto chosen = describedMedia(described, type);
      if (!chosen) return fail("contract.mediaType", {{"type", type.empty() ? "-" : type}, {"types", joined(described)}});
      const imports::Json& media = (*content)[*chosen];
      if (auto it = media.find("schema"); media.is_object() && it != media.end()) schema = &*it;
    }
  }
  if (!schema || type.find("json") == std::string::npos) return {};
  std::set<std::string> writeOnly;
  collectWriteOnly(root, writeOnly);
  const Converter converter(dialect, std::move(writeOnly), root, documentUrl, files);
  PlainJson definitions = PlainJson::object();
  const imports::Json* named = nullptr;
  if (swagger) {
    if (auto it = root.find("definitions"); it != root.end() && it->is_object()) named = &*it;
  } else if (auto components = root.find("components"); components != root.end() && components->is_object()) {
    if (auto it = components->find("schemas"); it != components->end() && it->is_object()) named = &*it;
  }
  if (named)
    for (const auto& [name, value] : named->items()) definitions[name] = converter.schema(value);
  PlainJson built = converter.schema(*schema);
  if (!built.is_object()) built = PlainJson{{"allOf", PlainJson::array({built})}};
  for (const auto& [key, value] : converter.referenced().items()) definitions[key] = value;
  built["definitions"] = std::move(definitions);
  auto contract = ContractBuilder::build(std::move(built), valijson::SchemaParser::kDraft7);
  if (auto* error = std::get_if<std::string>(&contract)) return fail("contract.badSchema", {{"error", *error}});
  return {std::move(std::get<ContractSchema>(contract))};
}

namespace {

// What the description says of one kind of response, kept across responses: a run or a load
// test checks many answers against one description, and reading it is the costly part.
class ContractCache {
 public:
  std::shared_ptr<const ResponseContract> find(std::string_view document, std::string_view path, std::string_view method,
                                               int status, std::string_view contentType, text::Language language,
                                               const std::vector<model::DefinitionFile>& files, const std::string& documentUrl) {
    std::string key = fingerprint(document) + "|" + documentUrl + "|" + std::string(path) + "|" + std::string(method) + "|" +
                      std::to_string(status) + "|" + mediaTypeOf(contentType) + "|" + std::string(text::languageCode(language));
    for (const auto& file : files) key += "|" + file.url + ":" + fingerprint(file.content);
    {
      std::lock_guard lock(mutex_);
      if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    }
    auto contract = std::make_shared<const ResponseContract>(
        responseContract(document, path, method, status, contentType, language, files, documentUrl));
    std::lock_guard lock(mutex_);
    if (entries_.size() >= limit) entries_.clear();
    entries_.emplace(key, contract);
    return contract;
  }

 private:
  static std::string fingerprint(std::string_view text) {
    return std::to_string(std::hash<std::string_view>{}(text)) + ":" + std::to_string(text.size());
  }

  static constexpr std::size_t limit = 256;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ResponseContract>> entries_;
};

}  // namespace

std::vector<std::string> contractErrors(std::string_view document, std::string_view path, std::string_view method,
                                        const ContractResponse& response, text::Language language,
                                        const std::vector<model::DefinitionFile>& files, const std::string& documentUrl) {
  static ContractCache cache;
  const auto contract = cache.find(document, path, method, response.status, response.contentType, language, files, documentUrl);
  if (auto* error = std::get_if<std::string>(&contract->outcome)) return {*error};
  if (auto* schema = std::get_if<ContractSchema>(&contract->outcome)) return schema->validate(response.body, language);
  return {};
}

std::optional<std::vector<std::string>> stepContractErrors(const model::Project& project, const model::RestRequestStep& step,
                                                           const requests::Exchange& exchange, text::Language language) {
  const auto service = std::ranges::find(project.restServices, step.serviceId, &model::RestService::id);
  if (service == project.restServices.end() || service->definitionUrl.empty() || !exchange.response) return std::nullopt;
  const auto stored = project.definitions.find(service->definitionUrl);
  if (stored == project.definitions.end() || stored->second.empty()) return std::nullopt;
  const auto resource = std::ranges::find(service->resources, step.resourceId, &model::RestResource::id);
  const std::string& path = resource != service->resources.end() ? resource->path : step.path;
  const auto& response = *exchange.response;
  return contractErrors(stored->second.front().content, path, model::toText(step.method),
                        {response.status, requests::contentTypeOf(response.headers), response.body}, language, stored->second,
                        stored->second.front().url);
}

}  // namespace velmora::testing
