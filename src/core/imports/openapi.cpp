// OpenAPI 3.x / Swagger 2.0 → one REST service. References are followed lazily while walking,
// each walk carrying the chain of references it came through, so cycles are cut where they
// close; references to other files are loaded once through the import's loader.
#include "core/imports/openapi.h"

#include "core/imports/structured_text.h"
#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "core/text/js.h"
#include "core/text/nesting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <memory>

namespace velmora::imports {
namespace {

using model::HttpMethod;
using model::ParamStyle;
using model::RestParam;

// Documents one description may pull in through references to other files.
constexpr std::size_t maxDocuments = 200;
// Schema samples stop this deep.
constexpr int maxSampleDepth = 8;

// Stands in for a reference that could not be followed. It is static because a Node keeps only a
// pointer to its value.
const Json& emptyMapping() {
  static const Json empty = Json::object();
  return empty;
}

// `url` is both the lookup key for references to other files and the base for relative references
// inside this one.
struct Document {
  std::string url;
  Json root;
};

// One reference followed on the way to a value ("url#pointer"), after the ones before it. Shared
// by every value below it, so walking a tree does not copy the way to it.
struct Hop {
  std::string key;
  std::shared_ptr<const Hop> before;
};

bool onTheWay(const std::shared_ptr<const Hop>& last, const std::string& key) {
  for (const Hop* hop = last.get(); hop; hop = hop->before.get())
    if (hop->key == key) return true;
  return false;
}

// A value inside one of the loaded documents, with the references followed to reach it.
struct Node {
  const Json* value = nullptr;
  const Document* doc = nullptr;
  std::shared_ptr<const Hop> chain;

  explicit operator bool() const { return value != nullptr; }
  const Json& operator*() const { return *value; }
  const Json* operator->() const { return value; }
  // Keeps the document and the chain: the first makes relative references inside `inner` resolve
  // against the right file, the second lets a schema that contains itself be noticed.
  Node child(const Json& inner) const { return {&inner, doc, chain}; }
  // The member `key` of a mapping, unresolved; empty when absent.
  Node member(std::string_view key) const {
    // Gives an empty node for an empty or non-mapping value too, so lookups can be chained without
    // a check at each step.
    if (!value || !value->is_object()) return {};
    auto it = value->find(key);
    return it == value->end() ? Node{} : child(*it);
  }
};

// Decodes in one pass from the left, so "~01" becomes "~1" and is not decoded again to "/". A "~"
// before anything but 0 or 1 stays as it is.
std::string unescapePointer(std::string segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '~' && i + 1 < segment.size() && (segment[i + 1] == '0' || segment[i + 1] == '1')) {
      out += segment[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += segment[i];
    }
  }
  return out;
}

// The value at a JSON pointer ("/a/b~1c"), or nullptr.
const Json* atPointer(const Json& root, std::string_view pointer) {
  const Json* at = &root;
  std::size_t pos = 0;
  while (pos < pointer.size()) {
    // An empty pointer never gets here and names the root. Later rounds start at a slash by
    // construction, so this rejects a pointer like "a/b" that lacks the leading one.
    if (pointer[pos] != '/') return nullptr;
    std::size_t end = pointer.find('/', pos + 1);
    if (end == std::string_view::npos) end = pointer.size();
    std::string segment = unescapePointer(std::string(pointer.substr(pos + 1, end - pos - 1)));
    pos = end;
    if (at->is_object()) {
      auto it = at->find(segment);
      // The pointer comes from a URI fragment and may be percent-encoded: "%7Bid%7D" finds the key
      // "{id}". The literal spelling is tried first, so a key that really contains "%7B" still
      // wins.
      if (it == at->end()) it = at->find(text::decodeUriComponent(segment).value_or(segment));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      std::size_t index = 0;
      auto [ptr, error] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
      // The whole segment must be a number within the list: "2x", "-1" and an empty segment give
      // nothing.
      if (error != std::errc() || ptr != segment.data() + segment.size() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

bool isHttpAddress(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

std::string withoutTrailingSlashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

// A value of another type counts as absent. The pointer leads into the JSON value and lives only
// as long as that does.
const std::string* textOf(const Json* value) { return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr; }

std::string trimmed(const std::string* text) { return text ? std::string(text::jsTrim(*text)) : std::string(); }

class Converter {
 public:
  Converter(Json root, const std::string& location, const Loader& loader, text::Language language)
      : loader_(loader), language_(language), location_(location) {
    // The main document goes in under its own location, so a reference from another file back to
    // that address finds it here and does not load it again.
    documents_.push_back(std::make_unique<Document>(Document{location, std::move(root)}));
  }

  // Addresses of referenced documents that could not be read, in the order they were needed.
  const std::vector<std::string>& unreadable() const { return unreadable_; }

  Outcome<model::RestService> convert() {
    Node root{&documents_.front()->root, documents_.front().get(), {}};
    model::RestService service;
    service.id = model::newId();
    std::string title = trimmed(textOf(resolve(resolve(root).member("info")).member("title").value));
    service.name = title.empty() ? text::message(language_, "openapi.unnamed") : title;
    service.description = trimmed(textOf(resolve(resolve(root).member("info")).member("description").value));
    service.endpoints = endpoints(resolve(root));
    const Node top = resolve(root);  // nothing when the root is a reference that does not resolve
    swagger_ = top && top->is_object() && top->contains("swagger");
    rootConsumes_ = resolve(resolve(root).member("consumes"));
    Node paths = resolve(resolve(root).member("paths"));
    if (paths && paths->is_object())
      for (const auto& [path, item] : paths->items()) {
        auto resource = convertPath(path, resolve(paths.child(item)), service.endpoints);
        if (resource && !resource->methods.empty()) service.resources.push_back(std::move(*resource));
      }
    if (service.resources.empty()) return DefinitionError{"openapi.noPaths", {}};
    return service;
  }

 private:
  // How resolve() ended. `cycle` also covers a run of references longer than its hop limit.
  enum class Follow { ok, cycle, unreachable, missing };

  // Follows `node` through `$ref`s to a value. A cycle or an unreachable document gives the empty
  // mapping, a missing target nothing (the conversion's rule); `status` says which, for samples.
  Node resolve(Node node, Follow* status = nullptr) {
    Follow ignored;
    Follow& result = status ? *status : ignored;
    result = Follow::ok;
    for (int hops = 0; node && hops < 64; ++hops) {
      const std::string* ref = node->is_object() ? textOf(node.member("$ref").value) : nullptr;
      if (!ref) return node;
      auto target = locate(*ref, *node.doc);
      if (!target) {
        result = Follow::unreachable;
        return node.child(emptyMapping());
      }
      auto [doc, pointer] = *target;
      std::string key = doc->url + "#" + pointer;
      if (onTheWay(node.chain, key)) {
        result = Follow::cycle;
        return node.child(emptyMapping());
      }
      const Json* value = atPointer(doc->root, pointer);
      if (!value) {
        result = Follow::missing;
        return {};
      }
      node = Node{value, doc, std::make_shared<const Hop>(Hop{std::move(key), std::move(node.chain)})};
    }
    if (node) result = Follow::cycle;
    return node ? node.child(emptyMapping()) : node;
  }

  // The document and pointer a reference names; nothing when the document cannot be had.
  std::optional<std::pair<const Document*, std::string>> locate(const std::string& ref, const Document& from) {
    // "#/a" has no address and stays in `from`; "common.yaml" has no "#", so its pointer is empty
    // and names the whole document.
    auto hash = ref.find('#');
    std::string address = ref.substr(0, hash);
    std::string pointer = hash == std::string::npos ? "" : ref.substr(hash + 1);
    if (address.empty()) return std::pair{&from, pointer};
    auto url = definitions::resolveAddress(from.url, address);
    if (!url) return std::nullopt;
    const Document* doc = document(*url);
    if (!doc) return std::nullopt;
    return std::pair{doc, pointer};
  }

  const Document* document(const std::string& url) {
    for (const auto& doc : documents_)
      if (doc->url == url) return doc.get();
    if (failed_.count(url) || documents_.size() >= maxDocuments) return nullptr;
    auto loaded = loader_(url);
    std::optional<Json> parsed;
    if (auto* text = std::get_if<std::string>(&loaded)) parsed = parseStructured(*text);
    if (!parsed) {
      failed_.insert({url, true});
      unreadable_.push_back(url);
      return nullptr;
    }
    documents_.push_back(std::make_unique<Document>(Document{url, std::move(*parsed)}));
    return documents_.back().get();
  }

  // ------------------------------------------------------------ endpoints

  std::vector<std::string> endpoints(Node root) {
    std::optional<std::string> base;
    // Without an http(s) location, such as for a local file, there is nothing to resolve relative
    // server addresses against.
    if (isHttpAddress(location_)) base = location_;
    std::vector<std::string> found;
    auto add = [&found](std::string address) {
      // Drops duplicates but keeps the order, which matters because new requests use the first
      // endpoint.
      if (std::find(found.begin(), found.end(), address) == found.end()) found.push_back(std::move(address));
    };
    Node servers = resolve(root.member("servers"));
    if (servers && servers->is_array())
      for (const Json& entry : *servers) {
        Node server = resolve(servers.child(entry));
        const std::string* url = server ? textOf(server.member("url").value) : nullptr;
        if (!url) continue;
        // Variables are filled in before the address is judged, since the scheme or host may
        // itself come from a variable.
        std::string address = substituteVariables(*url, resolve(server.member("variables")));
        // Without a base a relative address is kept as written: "/v2/" becomes the endpoint "/v2".
        if (isHttpAddress(address) || !base) {
          add(withoutTrailingSlashes(address));
        } else {
          auto resolved = definitions::resolveAddress(*base, address);
          add(withoutTrailingSlashes(resolved ? *resolved : address));
        }
      }
    // The Swagger 2.0 members "host", "basePath" and "schemes" are looked at only when "servers"
    // yielded nothing.
    if (!found.empty()) return found;
    const std::string* host = textOf(root.member("host").value);
    const std::string* basePath = textOf(root.member("basePath").value);
    if (host) {
      Node schemes = resolve(root.member("schemes"));
      // Only the first scheme is used, so a host offered over several gets one endpoint; without
      // schemes it is https.
      const std::string* scheme = schemes && schemes->is_array() && !schemes->empty() ? textOf(&(*schemes)[0]) : nullptr;
      add(withoutTrailingSlashes((scheme ? *scheme : "https") + "://" + *host + (basePath ? *basePath : "")));
    } else if (base) {
      // No host means the server the description came from: its address combined with "basePath",
      // or with "/" when there is none.
      auto resolved = definitions::resolveAddress(*base, basePath ? *basePath : "/");
      if (resolved) add(withoutTrailingSlashes(*resolved));
    }
    return found;
  }

  // Replaces each "{name}" by the default of that variable: "/{v}/x" with a default of "b" gives
  // "/b/x". Replaced text is not scanned again, so braces inside a default stay.
  std::string substituteVariables(const std::string& url, Node variables) {
    std::string out;
    std::size_t pos = 0;
    while (pos < url.size()) {
      auto open = url.find('{', pos);
      auto close = open == std::string::npos ? open : url.find('}', open);
      // No further "{", or one that is never closed: the rest is copied unchanged.
      if (close == std::string::npos) {
        out += url.substr(pos);
        break;
      }
      out += url.substr(pos, open - pos);
      std::string name = url.substr(open + 1, close - open - 1);
      Node variable = resolve(variables.member(name));
      Node value = variable.member("default");
      // A string goes in without quotes, a number or boolean as its JSON text (8443 gives "8443").
      // With no default, or one that is null, a list or a mapping, the placeholder stays visible.
      if (value && value->is_string()) out += value->get<std::string>();
      else if (value && value->is_primitive() && !value->is_null()) out += value->dump();
      else out += url.substr(open, close - open + 1);
      pos = close + 1;
    }
    return out;
  }

  // ------------------------------------------------------------ paths and operations

  std::optional<model::RestResource> convertPath(const std::string& path, Node item, const std::vector<std::string>& endpoints) {
    if (!item || !item->is_object()) return std::nullopt;
    model::RestResource resource;
    resource.id = model::newId();
    resource.name = path;
    resource.path = path;
    // The full list is handed to each operation, while the resource itself keeps only the template
    // parameters.
    std::vector<RestParam> pathParams = parameters(resolve(item.member("parameters")));
    resource.params = templateParams(path, pathParams);
    // The table fixes the order of the methods whatever the order in the document, and it skips
    // the other members of a path item, such as "summary" or "parameters".
    static constexpr std::array methods{
        std::pair{HttpMethod::GET, "get"},       std::pair{HttpMethod::POST, "post"},
        std::pair{HttpMethod::PUT, "put"},       std::pair{HttpMethod::PATCH, "patch"},
        std::pair{HttpMethod::DELETE, "delete"}, std::pair{HttpMethod::HEAD, "head"},
        std::pair{HttpMethod::OPTIONS, "options"}};
    for (const auto& [method, key] : methods) {
      Node operation = resolve(item.member(key));
      if (!operation || !operation->is_object()) continue;
      resource.methods.push_back(convertOperation(path, method, operation, item, pathParams, endpoints));
    }
    return resource;
  }

  model::RestMethod convertOperation(const std::string& path, HttpMethod method, Node operation,
                                     Node item, const std::vector<RestParam>& pathParams,
                                     const std::vector<std::string>& endpoints) {
    std::vector<RestParam> own = parameters(resolve(operation.member("parameters")));
    std::vector<RestParam> all;
    for (const auto& param : pathParams) {
      bool overridden = std::any_of(own.begin(), own.end(), [&param](const RestParam& o) {
        return o.name == param.name && o.style == param.style;
      });
      if (!overridden) all.push_back(param);
    }
    all.insert(all.end(), own.begin(), own.end());

    model::RestMethod result;
    result.id = model::newId();
    result.method = method;
    std::string name = trimmed(textOf(operation.member("operationId").value));
    const std::string summary = trimmed(textOf(operation.member("summary").value));
    if (name.empty()) name = summary;
    if (name.empty()) name = std::string(model::toText(method));
    result.name = name;
    // The summary (when it is not the name already) above the description, as the document reads.
    const std::string description = trimmed(textOf(operation.member("description").value));
    const std::string heading = summary == name ? std::string() : summary;
    result.description = heading.empty() || description.empty() ? heading + description : heading + "\n\n" + description;
    for (const auto& param : all)
      if (param.style != ParamStyle::templated) result.params.push_back(param);

    model::RestRequest request;
    request.id = model::newId();
    request.name = "Request 1";
    request.endpoint = endpoints.empty() ? "" : endpoints.front();
    request.params = templateParams(path, all);
    request.params.insert(request.params.end(), result.params.begin(), result.params.end());
    auto body = swagger_ ? swaggerBody(operation, item) : openApiBody(operation);
    if (body) {
      request.mediaType = body->first;
      request.body = body->second;
    } else {
      bool bodiless = method == HttpMethod::GET || method == HttpMethod::DELETE || method == HttpMethod::HEAD;
      request.mediaType = bodiless ? "" : "application/json";
    }
    result.requests.push_back(std::move(request));
    return result;
  }

  // The template parameters among `params`, then an empty one for every "{name}" of the path
  // that is not among them.
  static std::vector<RestParam> templateParams(const std::string& path, const std::vector<RestParam>& params) {
    std::vector<RestParam> out;
    for (const auto& param : params)
      if (param.style == ParamStyle::templated) out.push_back(param);
    for (std::size_t pos = path.find('{'); pos != std::string::npos; pos = path.find('{', pos + 1)) {
      auto close = path.find('}', pos);
      if (close == std::string::npos) break;
      std::string name = path.substr(pos + 1, close - pos - 1);
      // Searches `out`, which also holds the names added in this loop, so "/a/{id}/b/{id}" gets a
      // single "id".
      bool known = std::any_of(out.begin(), out.end(), [&name](const RestParam& p) { return p.name == name; });
      if (!known) out.push_back(RestParam{name, "", ParamStyle::templated, false});
    }
    return out;
  }

  std::vector<RestParam> parameters(Node list) {
    std::vector<RestParam> out;
    if (!list || !list->is_array()) return out;
    // Places not listed here are skipped, among them "cookie" and "formData". A Swagger "body"
    // parameter is skipped too and picked up by swaggerBody.
    static constexpr std::array styles{std::pair{"path", ParamStyle::templated}, std::pair{"query", ParamStyle::query},
                                       std::pair{"header", ParamStyle::header}};
    for (const Json& entry : *list) {
      Node param = resolve(list.child(entry));
      if (!param || !param->is_object()) continue;
      const std::string* name = textOf(param.member("name").value);
      const std::string* in = textOf(param.member("in").value);
      if (!name || !in) continue;
      auto style = std::find_if(styles.begin(), styles.end(), [in](const auto& s) { return *in == s.first; });
      if (style == styles.end()) continue;
      RestParam result{*name, parameterValue(param), style->second, false};
      Node required = param.member("required");
      bool isRequired = required && required->is_boolean() && required->get<bool>();
      // Optional parameters are listed but start switched off. A template parameter stays on even
      // if the document forgets "required", because the path cannot be filled without it.
      if (result.style != ParamStyle::templated && !isRequired) result.disabled = true;
      out.push_back(std::move(result));
    }
    return out;
  }

  std::string parameterValue(Node param) {
    // OpenAPI 3.x describes the value under "schema"; Swagger 2.0 puts "default" and "enum" on the
    // parameter itself, which then serves as its own schema.
    Node schema = param.member("schema") ? resolve(param.member("schema")) : param;
    const Json* value = nullptr;
    // The parameter's own example comes first, then the schema's example, its default and its
    // first enum value. They are taken as plain data: a "$ref" inside them is not followed.
    if (Node example = param.member("example")) value = example.value;
    else if (Node example = schema.member("example")) value = example.value;
    else if (Node fallback = schema.member("default")) value = fallback.value;
    else if (Node choices = schema.member("enum"); choices && choices->is_array() && !choices->empty())
      value = &(*choices)[0];
    if (!value) return "";
    // Strings go in without quotes; anything else becomes JSON on one line, so the list 1, 2 reads
    // "[1,2]".
    return value->is_string() ? value->get<std::string>() : dump(*value, -1);
  }

  // ------------------------------------------------------------ request bodies

  using Body = std::optional<std::pair<std::string, std::string>>;  // media type, text

  Body openApiBody(Node operation) {
    Node content = resolve(resolve(operation.member("requestBody")).member("content"));
    if (!content || !content->is_object() || content->empty()) return std::nullopt;
    // Matches a part of the name, so "application/problem+json" counts as JSON; the first match in
    // the mapping's order wins.
    auto pick = [&content](std::string_view part) -> std::optional<std::string> {
      for (const auto& [name, value] : content->items())
        if (name.find(part) != std::string::npos) return name;
      return std::nullopt;
    };
    // Prefers JSON, then XML, then the first type listed. Taking begin() relies on the check for
    // an empty mapping above.
    std::string mediaType = pick("json").value_or(pick("xml").value_or(content->begin().key()));
    Node media = resolve(content.member(mediaType));
    std::optional<Json> example;
    if (Node given = media.member("example")) {
      example = *given;
    } else if (Node examples = resolve(media.member("examples")); examples && examples->is_object() && !examples->empty()) {
      // Only the first named example is looked at. If it has no "value", `example` stays empty and
      // the schema is sampled below.
      if (Node value = resolve(examples.child(examples->begin().value())).member("value")) example = *value;
    }
    if (!example && media.member("schema")) example = sample(media.member("schema"), 0);
    // A body without any example still returns its media type, with empty text, so the request
    // does not fall back to the default type.
    return std::pair{mediaType, bodyText(example, mediaType)};
  }

  Body swaggerBody(Node operation, Node item) {
    Node bodyParam;
    // The operation's list comes first, so its body parameter hides one on the path item.
    for (Node list : {resolve(operation.member("parameters")), resolve(item.member("parameters"))}) {
      if (bodyParam || !list || !list->is_array()) continue;
      for (const Json& entry : *list) {
        Node param = resolve(list.child(entry));
        const std::string* in = textOf(param.member("in").value);
        if (in && *in == "body") {
          bodyParam = param;
          break;
        }
      }
    }
    if (!bodyParam) return std::nullopt;
    Node consumes = resolve(operation.member("consumes"));
    // Only a missing or malformed list falls back to the root's. An empty list on the operation
    // counts as given and ends at "application/json" below.
    if (!consumes || !consumes->is_array()) consumes = rootConsumes_;
    std::string mediaType;
    if (consumes && consumes->is_array()) {
      for (const Json& entry : *consumes)
        if (entry.is_string() && entry.get<std::string>().find("json") != std::string::npos) {
          mediaType = entry.get<std::string>();
          break;
        }
      if (mediaType.empty() && !consumes->empty() && (*consumes)[0].is_string()) mediaType = (*consumes)[0].get<std::string>();
    }
    if (mediaType.empty()) mediaType = "application/json";
    std::optional<Json> example;
    // Left unresolved for sample(), which does its own following and needs to see whether the
    // reference closed a cycle.
    Node schema = bodyParam.member("schema");
    if (Node given = resolve(schema).member("example")) example = *given;
    else if (schema) example = sample(schema, 0);
    return std::pair{mediaType, bodyText(example, mediaType)};
  }

  static std::string bodyText(const std::optional<Json>& example, const std::string& mediaType) {
    if (!example) return "";
    // A string example for a type such as XML is the body text itself; for JSON it is dumped with
    // its quotes, since a bare word would not be valid JSON.
    if (example->is_string() && mediaType.find("json") == std::string::npos) return example->get<std::string>();
    return dump(*example, 2);
  }

  static std::string dump(const Json& value, int indent) {
    // With the library's default handler, dump throws on text that is not valid UTF-8; `replace`
    // writes a replacement character instead. An indent of -1 keeps the output on one line.
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
  }

  // ------------------------------------------------------------ samples from schemas

  std::optional<Json> sample(Node schemaNode, int depth) {
    // Builds an example value for a schema, calling itself for members, items and alternatives
    // with `depth` one higher. An empty result means no sample, and the caller then leaves out
    // that property or item.
    Follow follow;
    Node schema = resolve(schemaNode, &follow);
    // This ends recursive schemas: a Node with a list "children" of Nodes gets "children": [],
    // because the inner item finds its own key in the chain.
    if (follow == Follow::cycle || follow == Follow::missing || !schema) return std::nullopt;
    // Depths 0 to 8 are sampled. The limit catches deep nesting that contains no cycle.
    if (depth > maxSampleDepth || !schema->is_object()) return std::nullopt;
    // Values written in the document win over generated ones, in the order example, default, first
    // enum choice.
    if (Node value = schema.member("example")) return *value;
    if (Node value = schema.member("default")) return *value;
    if (Node choices = schema.member("enum"); choices && choices->is_array() && !choices->empty()) return (*choices)[0];
    if (Node members = resolve(schema.member("allOf")); members && members->is_array()) {
      std::vector<std::optional<Json>> samples;
      for (const Json& member : *members) samples.push_back(sample(members.child(member), depth + 1));
      // Members without a sample do not prevent merging, so an "allOf" in which none has one gives
      // an empty object.
      bool mergeable = std::all_of(samples.begin(), samples.end(), [](const auto& s) { return !s || s->is_object(); });
      if (mergeable) {
        Json merged = Json::object();
        for (const auto& s : samples)
          if (s) merged.update(*s);
        return merged;
      }
      // A mix such as a string and an object cannot be merged, so the first member that has a
      // sample stands for the whole.
      for (auto& s : samples)
        if (s) return std::move(s);
      return std::nullopt;
    }
    for (std::string_view key : {"oneOf", "anyOf"})
      if (Node members = resolve(schema.member(key)); members && members->is_array() && !members->empty())
        return sample(members.child((*members)[0]), depth + 1);
    std::string type = typeOf(schema);
    Node properties = resolve(schema.member("properties"));
    // Many schemas leave out "type" and list only "properties"; they are treated as objects.
    if (type == "object" || (type.empty() && properties)) {
      Json object = Json::object();
      if (properties && properties->is_object())
        for (const auto& [name, property] : properties->items())
          if (auto value = sample(properties.child(property), depth + 1)) object[name] = std::move(*value);
      return object;
    }
    if (type == "array") {
      Json list = Json::array();
      // One item is enough to show the shape; without a sample for it the list stays empty.
      if (Node items = schema.member("items"))
        if (auto value = sample(items, depth + 1)) list.push_back(std::move(*value));
      return list;
    }
    if (type == "integer" || type == "number") {
      Node minimum = schema.member("minimum");
      // Uses the lower bound so that the sample respects it: a minimum of 5 gives 5, no minimum
      // gives 0.
      return minimum && minimum->is_number() ? *minimum : Json(0);
    }
    if (type == "boolean") return true;
    if (type == "string") return stringSample(textOf(schema.member("format").value));
    return std::nullopt;
  }

  std::string typeOf(Node schema) {
    Node type = resolve(schema.member("type"));
    if (!type) return "";
    if (type->is_string()) return type->get<std::string>();
    // A list of types, as in OpenAPI 3.1, yields its first entry other than "null": "null",
    // "string" gives "string".
    if (type->is_array())
      for (const Json& entry : *type)
        if (entry.is_string() && entry.get<std::string>() != "null") return entry.get<std::string>();
    return "";
  }

  static Json stringSample(const std::string* format) {
    static constexpr std::array formats{
        std::pair{"date", "2026-01-01"},
        std::pair{"date-time", "2026-01-01T12:00:00Z"},
        std::pair{"uuid", "00000000-0000-0000-0000-000000000000"},
        std::pair{"email", "user@example.com"},
        std::pair{"uri", "https://example.com/"},
        std::pair{"url", "https://example.com/"},
    };
    // A missing or unlisted format gives the plain word "string".
    if (format)
      for (const auto& [name, value] : formats)
        if (*format == name) return value;
    return "string";
  }

  const Loader& loader_;
  text::Language language_;
  std::string location_;
  std::vector<std::unique_ptr<Document>> documents_;
  std::map<std::string, bool> failed_;
  bool swagger_ = false;
  Node rootConsumes_;
  std::vector<std::string> unreadable_;
};

// Returns the parsed document if the text is an OpenAPI 3.x or Swagger 2.0 description, so that
// recognising and converting need only one parse.
std::optional<Json> openApiDocument(std::string_view text) {
  // Skips blanks and the bytes of a byte order mark to find the first real character. A "<" there
  // means XML, which is turned away before parsing.
  std::size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string_view::npos || text[start] == '<') return std::nullopt;
  auto parsed = parseStructured(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto openapi = parsed->find("openapi");
  if (openapi != parsed->end() && openapi->is_string()) return parsed;
  auto swagger = parsed->find("swagger");
  // An unquoted 2.0 in YAML can arrive as a number, so both forms are accepted.
  if (swagger != parsed->end() &&
      ((swagger->is_string() && swagger->get<std::string>() == "2.0") || (swagger->is_number() && swagger->get<double>() == 2)))
    return parsed;
  return std::nullopt;
}

Outcome<ImportedRest> convertDocument(Json document, const std::string& location, const Loader& loader,
                                      text::Language language) {
  Converter converter(std::move(document), location, loader, language);
  auto service = converter.convert();
  if (auto* error = std::get_if<DefinitionError>(&service)) return std::move(*error);
  ImportedRest out{std::move(std::get<model::RestService>(service)), {}, {}};
  for (const auto& url : converter.unreadable())
    out.report.push_back(text::message(language, "openapi.unreadableRef", {{"ref", url}}));
  return out;
}

}  // namespace

std::string cleanLocation(std::string_view text) {
  std::string_view t = text::jsTrim(text);
  static constexpr std::array<std::string_view, 5> leading{"'", "\"", "\xE2\x80\x9E", "\xE2\x80\x9C", "<"};
  static constexpr std::array<std::string_view, 5> trailing{"'", "\"", "\xE2\x80\x9E", "\xE2\x80\x9C", ">"};
  // Runs until a pass removes nothing, because marks may be nested. With an angle bracket outside
  // a quote, the quote is tried first and does not match, and only the next pass removes it.
  for (bool again = true; again;) {
    again = false;
    for (auto mark : leading)
      if (t.starts_with(mark)) t.remove_prefix(mark.size()), again = true;
  }
  for (bool again = true; again;) {
    again = false;
    for (auto mark : trailing)
      if (t.ends_with(mark)) t.remove_suffix(mark.size()), again = true;
  }
  return std::string(t);
}

// Parses the whole text, so it costs as much as the first step of convertOpenApi.
bool isOpenApi(std::string_view text) { return openApiDocument(text).has_value(); }

Outcome<model::RestService> convertOpenApi(std::string_view text, const std::string& location, const Loader& loader,
                                           text::Language language) {
  auto document = openApiDocument(text);
  if (!document) return DefinitionError{"openapi.noPaths", {}};
  auto converted = convertDocument(std::move(*document), location, loader, language);
  if (auto* error = std::get_if<DefinitionError>(&converted)) return std::move(*error);
  return std::move(std::get<ImportedRest>(converted).service);
}

Outcome<LocationImport> importLocation(std::string_view location, const Loader& loader, text::Language language) {
  std::string address = definitions::normaliseAddress(cleanLocation(location));
  auto first = loader(address);
  if (auto* failure = std::get_if<definitions::LoadFailure>(&first))
    return DefinitionError{"import.loadFailed", {{"error", failure->message}}};
  const std::string& text = std::get<std::string>(first);
  if (auto document = openApiDocument(text)) {
    // The documents its references load are kept beside it, for contract checks offline.
    std::vector<model::DefinitionFile> files{{address, text}};
    Loader recording = [&loader, &files](const std::string& url) -> definitions::LoadResult {
      definitions::LoadResult loaded = loader(url);
      if (auto* content = std::get_if<std::string>(&loaded)) files.push_back({url, *content});
      return loaded;
    };
    auto service = convertDocument(std::move(*document), address, recording, language);
    if (auto* error = std::get_if<DefinitionError>(&service)) return std::move(*error);
    ImportedRest& rest = std::get<ImportedRest>(service);
    rest.service.definitionUrl = address;
    rest.definitions = std::move(files);
    return LocationImport{std::move(rest)};
  }
  // JSON or YAML that is a mapping or a list but no description: a schema or parameters file;
  // one refused by a bound says which.
  if (const std::size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF"); start != std::string::npos && text[start] != '<') {
    const StructuredText structured = readStructured(text);
    if (structured.refused == StructuredRefusal::tooDeep)
      return DefinitionError{"openapi.tooDeep", {{"max", std::to_string(text::maxNestingDepth)}}};
    if (structured.refused == StructuredRefusal::aliases)
      return DefinitionError{"openapi.tooManyAliases", {{"max", std::to_string(maxYamlAliases)}}};
    if (structured.value && (structured.value->is_object() || structured.value->is_array()))
      return DefinitionError{"openapi.noDocument", {}};
  }
  // A WSDL: the reader starts from the text already loaded.
  Loader again = [&loader, &address, &text](const std::string& url) -> definitions::LoadResult {
    if (url == address) return text;
    return loader(url);
  };
  auto imported = definitions::importWsdl(address, again, language);
  if (auto* error = std::get_if<DefinitionError>(&imported)) return std::move(*error);
  return LocationImport{std::move(std::get<definitions::ImportedWsdl>(imported))};
}

void addToProject(model::Project& project, LocationImport imported, const std::optional<model::AuthSettings>& auth) {
  if (auto* wsdl = std::get_if<definitions::ImportedWsdl>(&imported)) {
    if (auth)
      for (auto& interface : wsdl->interfaces)
        for (auto& operation : interface.operations)
          for (auto& request : operation.requests) request.auth = auth;
    project.definitions.insert_or_assign(wsdl->definitionUrl, std::move(wsdl->definitions));
    for (auto& interface : wsdl->interfaces) project.interfaces.push_back(std::move(interface));
    return;
  }
  auto& rest = std::get<ImportedRest>(imported);
  if (!rest.definitions.empty()) project.definitions.insert_or_assign(rest.service.definitionUrl, std::move(rest.definitions));
  auto& service = rest.service;
  if (auth)
    for (auto& resource : service.resources)
      for (auto& method : resource.methods)
        for (auto& request : method.requests) request.auth = auth;
  project.restServices.push_back(std::move(service));
}

}  // namespace velmora::imports
