// The SoapUI conversion: one pass over the project document in the order the report needs
// (interfaces, suites, mocks, credentials), counting what it cannot take over.
#include "core/imports/soapui.h"

#include "core/definitions/xml_document.h"
#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "core/model/record_tree.h"
#include "core/requests/rest.h"
#include "core/text/js.h"
#include "core/text/nesting.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <stdexcept>

namespace velmora::imports {
namespace {

namespace xml = definitions::xml;
using definitions::DefinitionError;
using model::HttpMethod;
using model::ParamStyle;

// Namespace that con() and first() search in. An element of the same local name in another
// namespace is not found by them, which is why the anyNs helpers exist beside them.
constexpr std::string_view conNs = "http://eviware.com/soapui/config";
// Used for one purpose: finding the type attribute of an interface, which lives in this namespace
// and not in that of the element.
constexpr const char* xsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// A fault that stops the whole import (raised deep inside, caught at the top).
struct Stop {
  // Handed to the caller of convertSoapUi unchanged, in place of the partly built project.
  DefinitionError error;
};

// ------------------------------------------------------------------ element helpers

std::vector<const xmlNode*> con(const xmlNode* node, std::string_view local) { return xml::children(node, conNs, local); }
// A null node gives null, so lookups can be chained: first(first(node, "a"), "b") needs no check
// in between, and textOf turns the final null into an empty string.
const xmlNode* first(const xmlNode* node, std::string_view local) {
  return node ? xml::firstChild(node, conNs, local) : nullptr;
}
// Direct children of that name in any namespace.
std::vector<const xmlNode*> anyNs(const xmlNode* node, std::string_view local) {
  // The empty namespace argument stands for no restriction. A null node gives an empty list, so
  // loops over an absent parent simply do nothing.
  return node ? xml::children(node, {}, local) : std::vector<const xmlNode*>{};
}
// Used for what sits inside step and assertion configurations, where the namespace of the children
// is not checked. Null in gives null out, as with first().
const xmlNode* firstAnyNs(const xmlNode* node, std::string_view local) {
  auto found = anyNs(node, local);
  return found.empty() ? nullptr : found.front();
}
// Elements of that name at any depth below `node`, in document order.
void descendants(const xmlNode* node, std::string_view local, std::optional<std::string_view> ns,
                 std::vector<const xmlNode*>& out) {
  // A match is recorded before its own subtree is searched, which yields document order. The
  // search goes on below a match, so nested matches are found too; `node` itself is not tested.
  // Recursion goes as deep as the tree.
  for (const xmlNode* child : xml::children(node)) {
    if (xml::localName(child) == local && (!ns || xml::namespaceOf(child) == *ns)) out.push_back(child);
    descendants(child, local, ns, out);
  }
}

// A missing element and an empty one both give an empty string here. Code that must tell them
// apart, such as params(), has to look at the node itself first.
std::string textOf(const xmlNode* node) { return node ? xml::textContent(node) : std::string(); }
// Trims by JavaScript's idea of white space and copies the result, so the returned string does not
// depend on the parameter's lifetime.
std::string trimmed(std::string text) { return std::string(text::jsTrim(text)); }
std::string childText(const xmlNode* node, std::string_view local) { return textOf(first(node, local)); }
std::optional<std::string> attr(const xmlNode* node, const char* name) { return node ? xml::attribute(node, name) : std::nullopt; }
// The fallback stands in for an absent attribute, not for an empty one: name="" gives "". Callers
// that want a default for both test for empty afterwards, as convert() and addResource() do.
std::string attrOr(const xmlNode* node, const char* name, std::string fallback) {
  auto value = attr(node, name);
  return value ? *value : std::move(fallback);
}
// "true" in the attribute; anything else (or absent) is false.
bool isTrue(const xmlNode* node, const char* name) { return attr(node, name) == std::optional<std::string>("true"); }

// The number a text holds (JavaScript's reading); nothing for a blank or non-finite text.
std::optional<double> numberIn(const std::optional<std::string>& text) {
  // The blank test has to come before the conversion, because JavaScript reads a blank text as 0.
  // Without it an empty element would look like a deliberate zero instead of letting the caller's
  // default apply.
  if (!text || text::jsTrim(*text).empty()) return std::nullopt;
  double n = text::jsNumberFromText(*text);
  // Text that is no number becomes NaN and is dropped here together with infinities, so callers
  // can compare and store the result without further checks.
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}
std::optional<double> numberIn(const xmlNode* node) {
  return node ? numberIn(std::optional<std::string>(textOf(node))) : std::nullopt;
}
// Turns 0 into nothing, so that value_or() at the callers supplies its default for zero as well as
// for a missing number: "0" as a port gives 8088. A negative number passes through unchanged.
std::optional<double> positive(std::optional<double> n) { return n && *n != 0 ? n : std::nullopt; }

// Reads the method without regard to case and settles on GET when the text is absent or not a
// known method, so an odd value does not stop the import. For example "post" is looked up as
// "POST".
HttpMethod methodOr(const std::optional<std::string>& text) {
  if (!text) return HttpMethod::GET;
  std::string upper = *text;
  // The parameter is unsigned char because std::toupper is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return model::httpMethodFromText(upper).value_or(HttpMethod::GET);
}

// Gives the element with its markup as one string, without added indentation. Null gives an empty
// string. The cast is needed because the libxml2 function takes a non-const node.
std::string serialise(const xmlNode* node) {
  if (!node) return "";
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, node->doc, const_cast<xmlNode*>(node), 0, 0);
  // Copies the bytes out before the buffer is freed; the pointer from xmlBufferContent belongs to
  // the buffer and dies with it.
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return out;
}

// A counter that keeps its keys in order of first appearance.
struct Tally {
  // A list rather than a map, so that the report lines follow the document: adding "b", "a", "b"
  // leaves b with 2, then a with 1. Lookup is linear.
  std::vector<std::pair<std::string, std::int64_t>> entries;
  void add(const std::string& key) {
    for (auto& [name, n] : entries)
      if (name == key) {
        ++n;
        return;
      }
    entries.push_back({key, 1});
  }
};

// ------------------------------------------------------------------ the converter

class Converter {
 public:
  explicit Converter(text::Language language) : language_(language) {}

  SoapUiImport convert(const xmlNode* root) {
    SoapUiImport result;
    model::Project& project = result.project;
    project.id = model::newId();
    std::string name = attrOr(root, "name", "");
    project.name = name.empty() ? message("file.filterSoapUi") : name;
    project.properties = properties(root);

    for (const xmlNode* interface : con(root, "interface")) {
      std::string type;
      if (xmlAttr* typeAttr = xmlHasNsProp(const_cast<xmlNode*>(interface), BAD_CAST "type", BAD_CAST xsiNs)) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(typeAttr));
        type = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
      }
      if (type.ends_with("RestService")) {
        project.restServices.push_back(restService(interface));
      } else if (type.ends_with("WsdlInterface") || (type.empty() && carriesWsdl(interface))) {
        soapInterface(interface, project);
      } else {
        result.skipped.push_back(message("soapui.interfaceSkipped", {{"name", attrOr(interface, "name", "")},
                                                                     {"type", type.empty() ? message("soapui.typeUnknown") : type}}));
      }
    }
    project_ = &project;
    reportInterfaces(project, result.imported);

    for (const xmlNode* suite : con(root, "testSuite")) project.testSuites.push_back(testSuite(suite));
    reportTests(project, result.imported);

    for (const xmlNode* mock : con(root, "mockService")) project.mockServices.push_back(mockService(mock, model::MockKind::soap));
    for (const xmlNode* mock : con(root, "restMockService")) project.mockServices.push_back(mockService(mock, model::MockKind::rest));
    if (!project.mockServices.empty()) {
      std::int64_t operations = 0;
      for (const auto& mock : project.mockServices) operations += static_cast<std::int64_t>(mock.operations.size());
      result.imported.push_back(message("soapui.with", {{"a", count("count.mockservice", project.mockServices.size())},
                                                        {"b", count("count.operation", operations)}}));
    }

    if (securityTests_ > 0)
      result.skipped.push_back(message("soapui.securityTests", {{"a", count("count.securitytest", securityTests_)}}));
    if (loadAssertions_ > 0)
      result.skipped.push_back(message("soapui.loadAssertions", {{"a", count("count.assertion", loadAssertions_)}}));
    for (const auto& [type, n] : unsupportedSteps_.entries)
      result.skipped.push_back(message("soapui.stepUnsupported", {{"a", count("count.teststep", n)}, {"type", type}}));
    for (const auto& [type, n] : unsupportedAssertions_.entries)
      result.skipped.push_back(message("soapui.assertionUnsupported", {{"a", count("count.assertion", n)}, {"type", type}}));
    if (groovy_ > 0) result.skipped.push_back(message("soapui.scripts", {{"a", count("count.groovyskript", groovy_)}}));
    if (unknownRefs_ > 0)
      result.skipped.push_back(message("soapui.unknownOps", {{"a", count("count.requeststepRef", unknownRefs_)}}));

    if (loadTests_ > 0) result.imported.push_back(count("count.lasttest", loadTests_));

    reportCredentials(root, result);
    return result;
  }

 private:
  // Interfaces written by older versions have no type; one that carries a WSDL's binding,
  // definition or operations is a WSDL interface.
  static bool carriesWsdl(const xmlNode* interface) {
    return attr(interface, "bindingName") || attr(interface, "definition") || first(interface, "definitionCache") ||
           first(interface, "operation");
  }

  std::string message(std::string_view key, const text::Arguments& arguments = {}) const {
    return text::message(language_, key, arguments);
  }
  std::string count(std::string_view key, std::int64_t n) const { return text::plural(language_, key, n); }
  std::string count(std::string_view key, std::size_t n) const { return count(key, static_cast<std::int64_t>(n)); }

  // ---------------------------------------------------------------- shared rules

  static std::vector<model::Property> properties(const xmlNode* node) {
    // A missing list gives an empty result. Entries keep document order and are not filtered, so a
    // property without a value stays with an empty one.
    std::vector<model::Property> out;
    const xmlNode* list = first(node, "properties");
    if (!list) return out;
    for (const xmlNode* property : con(list, "property"))
      out.push_back({childText(property, "name"), childText(property, "value")});
    return out;
  }

  // Matches the end of the setting's id, so whatever stands before the suffix is ignored: an id
  // "x@socket_timeout" answers to "socket_timeout". The first match wins. Nothing means no such
  // setting, while an empty text means a setting without content.
  static std::optional<std::string> setting(const xmlNode* node, std::string_view suffix) {
    const xmlNode* settings = first(node, "settings");
    if (!settings) return std::nullopt;
    for (const xmlNode* entry : con(settings, "setting"))
      if (attrOr(entry, "id", "").ends_with(suffix)) return textOf(entry);
    return std::nullopt;
  }

  // What a credentials element gives: an authentication, an unsupported type's name, or nothing.
  struct Credentials {
    std::optional<model::AuthSettings> auth;
    std::string unsupported;
  };

  // Shared by the request conversion and the credentials report, so both judge an element by the
  // same rules. A result holds an authentication, an unsupported type name, or neither, but not
  // both.
  static Credentials credentials(const xmlNode* node) {
    Credentials out;
    if (!node) return out;
    std::string authType = trimmed(childText(node, "authType"));
    std::string username = childText(node, "username");
    std::string password = childText(node, "password");
    std::string domain = childText(node, "domain");
    // Type names are compared exactly, including case, after trimming. A type that is missing from
    // this table ends up in `unsupported` unless it is one of the two special names handled below.
    static constexpr std::array types{std::pair{"Basic", model::AuthType::basic}, std::pair{"NTLM", model::AuthType::ntlm},
                                      std::pair{"Digest", model::AuthType::digest}};
    std::optional<model::AuthType> type;
    for (const auto& [name, value] : types)
      if (authType == name) type = value;
    // This type names no scheme of its own. With a user name it is taken as Basic so that the
    // login is not lost; without one it means no authentication.
    if (!type && authType == "Global HTTP Settings" && !username.empty()) type = model::AuthType::basic;
    if (!type) {
      // An absent type, "No Authorization" and global settings without a user name are ordinary
      // cases of having no login, so they are not reported as unsupported.
      if (!authType.empty() && authType != "No Authorization" && authType != "Global HTTP Settings")
        out.unsupported = authType;
      return out;
    }
    model::AuthSettings auth;
    auth.type = *type;
    auth.username = username;
    auth.password = password;
    // The domain is carried over for NTLM alone; a domain stored beside Basic or Digest is
    // dropped.
    if (*type == model::AuthType::ntlm) auth.domain = domain;
    out.auth = std::move(auth);
    return out;
  }

  // The headers are stored as XML inside the text of a setting, so that text is parsed a second
  // time as a document of its own.
  static std::vector<model::HeaderEntry> headers(const xmlNode* node) {
    std::vector<model::HeaderEntry> out;
    auto text = setting(node, "request-headers");
    // A setting without entries may be blank or hold just an empty wrapper. Leaving early spares
    // the parse and the chance of failing over it.
    if (!text || text->find("entry") == std::string::npos) return out;
    // The added root element makes several sibling entries well-formed XML. If the text still
    // cannot be parsed, Stop leaves all nested conversions at once and the whole import fails with
    // this message.
    auto parsed = definitions::parseXml("<headers>" + *text + "</headers>", "Request-Header");
    if (!parsed.doc)
      throw Stop{DefinitionError{"xml.invalid", {{"what", "Request-Header"}, {"error", trimmed(parsed.error)}}}};
    // Entries are collected at any depth and in any namespace, so an extra wrapper element around
    // them makes no difference.
    std::vector<const xmlNode*> entries;
    descendants(parsed.doc->root(), "entry", std::nullopt, entries);
    for (const xmlNode* entry : entries) {
      auto key = attr(entry, "key");
      // An entry without a key, or with an empty one, is skipped. A key without a value is kept
      // with an empty value.
      if (!key || key->empty()) continue;
      out.push_back({*key, attrOr(entry, "value", ""), true});
    }
    return out;
  }

  // Milliseconds. A missing, blank, unreadable, zero or negative setting gives 60000, so "0" does
  // not mean waiting without limit.
  static double timeout(const xmlNode* node) {
    auto n = numberIn(setting(node, "socket_timeout"));
    return n && *n > 0 ? *n : 60000;
  }

  // An endpoint of white space alone counts as absent. The fallback is what the caller found on
  // the owning interface or service, and may itself be empty.
  static std::string endpointOr(const xmlNode* node, const std::string& fallback) {
    std::string endpoint = trimmed(childText(node, "endpoint"));
    return endpoint.empty() ? fallback : endpoint;
  }

  // Converts a request element of an interface as well as the one inside a test step; for the
  // latter, requestStep replaces the id and name afterwards.
  static model::SoapRequest soapRequest(const xmlNode* node, const std::string& fallback) {
    model::SoapRequest request;
    request.id = model::newId();
    request.name = attrOr(node, "name", "Request");
    request.endpoint = endpointOr(node, fallback);
    request.body = model::normaliseLineBreaks(childText(node, "request"));
    request.headers = headers(node);
    request.timeoutMs = timeout(node);
    // An unsupported type gives a request without authentication; its name is dropped at this
    // point and surfaces again in reportCredentials.
    request.auth = credentials(first(node, "credentials")).auth;
    return request;
  }

  // Starts from the parameters declared on the resource and method, then lays the request's own
  // values over them. This keeps the declared style of a parameter, which the request's entries do
  // not carry.
  static model::RestRequest restRequest(const xmlNode* node, const std::string& fallback,
                                        const std::vector<model::RestParam>& defaults) {
    model::RestRequest request;
    request.id = model::newId();
    request.params = defaults;
    if (const xmlNode* parameters = first(node, "parameters")) {
      std::vector<const xmlNode*> entries;
      descendants(parameters, "entry", std::nullopt, entries);
      for (const xmlNode* entry : entries) {
        std::string key = attrOr(entry, "key", "");
        // Searched anew for each entry in the growing list, so a key that was just appended counts
        // as known: if an undeclared key occurs twice, the later value replaces the earlier one
        // instead of adding a second parameter.
        auto known = std::find_if(request.params.begin(), request.params.end(),
                                  [&key](const model::RestParam& p) { return p.name == key; });
        // With a declared template parameter "id", the entry id=7 sets its value to 7 and leaves
        // it a template. An undeclared "page"=2 is appended as a query parameter. An entry without
        // a key matching nothing is ignored.
        if (known != request.params.end()) known->value = attrOr(entry, "value", "");
        else if (!key.empty()) request.params.push_back({key, attrOr(entry, "value", ""), ParamStyle::query, false});
      }
    }
    request.name = attrOr(node, "name", "Request");
    request.endpoint = endpointOr(node, fallback);
    request.headers = headers(node);
    request.auth = credentials(first(node, "credentials")).auth;
    request.timeoutMs = timeout(node);
    request.mediaType = attrOr(node, "mediaType", "");
    request.body = model::normaliseLineBreaks(childText(node, "request"));
    return request;
  }

  // Blank entries are dropped, so the front element, which callers use as the fallback for
  // requests, holds a real text whenever the list is not empty.
  static std::vector<std::string> endpoints(const xmlNode* interface) {
    std::vector<std::string> out;
    if (const xmlNode* list = first(interface, "endpoints"))
      for (const xmlNode* endpoint : con(list, "endpoint")) {
        std::string text = trimmed(textOf(endpoint));
        if (!text.empty()) out.push_back(std::move(text));
      }
    return out;
  }

  static std::vector<model::RestParam> params(const xmlNode* node) {
    std::vector<model::RestParam> out;
    const xmlNode* list = first(node, "parameters");
    if (!list) return out;
    static constexpr std::array styles{std::pair{"QUERY", ParamStyle::query}, std::pair{"TEMPLATE", ParamStyle::templated},
                                       std::pair{"MATRIX", ParamStyle::matrix}, std::pair{"HEADER", ParamStyle::header},
                                       std::pair{"PLAIN", ParamStyle::query}};
    for (const xmlNode* parameter : con(list, "parameter")) {
      model::RestParam param;
      param.name = childText(parameter, "name");
      // The presence of the element decides, not its content: an empty value element gives an
      // empty value and does not bring in the default.
      if (const xmlNode* value = first(parameter, "value")) param.value = textOf(value);
      else param.value = childText(parameter, "default");
      const xmlNode* styleNode = first(parameter, "style");
      // A missing style is read as QUERY. A style that is not in the table leaves the parameter
      // with the style a new RestParam has, since the loop below then assigns nothing.
      std::string style = styleNode ? trimmed(textOf(styleNode)) : "QUERY";
      for (const auto& [name, value] : styles)
        if (style == name) param.style = value;
      out.push_back(std::move(param));
    }
    return out;
  }

  // ---------------------------------------------------------------- interfaces

  void soapInterface(const xmlNode* node, model::Project& project) {
    model::SoapInterface interface;
    interface.id = model::newId();
    // The stored documents of the service description. They are kept in the project once per
    // address, apart from the interface, which refers to them by definitionUrl.
    std::vector<model::DefinitionFile> parts;
    const xmlNode* cache = first(node, "definitionCache");
    if (cache)
      for (const xmlNode* part : con(cache, "part")) parts.push_back({childText(part, "url"), childText(part, "content")});
    // The address is sought in three places in turn: the cache's root part, the interface's own
    // definition attribute, and the first cached part. It must be settled before `parts` is moved
    // from below.
    std::string url = attrOr(cache, "rootPart", "");
    if (url.empty()) url = attrOr(node, "definition", "");
    if (url.empty() && !parts.empty()) url = parts.front().url;
    // The first interface with an address supplies its documents; a later one with the same
    // address shares that entry and its own copy is dropped. Without cached parts there is no
    // entry, though definitionUrl is still set.
    if (!parts.empty() && !url.empty() && !project.definitions.count(url)) project.definitions.emplace(url, std::move(parts));
    interface.definitionUrl = url;
    interface.name = attrOr(node, "name", "");
    interface.bindingName = attrOr(node, "bindingName", "");
    // Only "1_2" means SOAP 1.2; any other value, or none, gives 1.1. Mock responses later derive
    // their default media type from this text.
    interface.soapVersion = attr(node, "soapVersion") == std::optional<std::string>("1_2") ? "1.2" : "1.1";
    interface.endpoints = endpoints(node);
    std::string fallback = interface.endpoints.empty() ? "" : interface.endpoints.front();
    for (const xmlNode* operationNode : con(node, "operation")) {
      model::SoapOperation operation;
      operation.id = model::newId();
      operation.name = attrOr(operationNode, "name", "");
      operation.soapAction = attrOr(operationNode, "action", "");
      for (const xmlNode* call : con(operationNode, "call")) operation.requests.push_back(soapRequest(call, fallback));
      interface.operations.push_back(std::move(operation));
    }
    project.interfaces.push_back(std::move(interface));
  }

  // The tree of nested resources becomes one flat list in which each path is complete, starting
  // with the service's base path. Parameters are handed down in the same way, so no resource needs
  // its parent later.
  model::RestService restService(const xmlNode* node) {
    model::RestService service;
    service.id = model::newId();
    service.name = attrOr(node, "name", "REST-Service");
    service.endpoints = endpoints(node);
    std::string basePath = attrOr(node, "basePath", "");
    std::string fallback = service.endpoints.empty() ? "" : service.endpoints.front();
    for (const xmlNode* resource : con(node, "resource")) addResource(resource, basePath, {}, fallback, service.resources, 0);
    return service;
  }

  // Joins with exactly one slash between the parts: "/api/" and "/users" give "/api/users", and an
  // empty parent with "users" gives "/users".
  static std::string joinPath(std::string parent, const std::string& own) {
    while (parent.ends_with('/')) parent.pop_back();
    std::string rest = own;
    while (rest.starts_with('/')) rest.erase(0, 1);
    // The test is on `own` before its slashes were removed. An empty path returns the parent
    // without trailing slashes, while "/" below "/api" gives "/api/".
    if (own.empty()) return parent;
    std::string path = parent + "/" + rest;
    return path.starts_with('/') ? path : "/" + path;
  }

  void addResource(const xmlNode* node, const std::string& parentPath, const std::vector<model::RestParam>& inherited,
                   const std::string& fallback, std::vector<model::RestResource>& out, std::size_t depth) {
    if (depth > text::maxNestingDepth) return;  // each level is an element deeper in the outside file
    model::RestResource resource;
    resource.id = model::newId();
    resource.path = joinPath(parentPath, attrOr(node, "path", ""));
    std::string name = attrOr(node, "name", "");
    resource.name = !name.empty() ? name : !resource.path.empty() ? resource.path : "/";
    resource.params = inherited;
    auto own = params(node);
    resource.params.insert(resource.params.end(), own.begin(), own.end());
    for (const xmlNode* methodNode : con(node, "method")) {
      model::RestMethod method;
      method.id = model::newId();
      method.name = attrOr(methodNode, "name", "");
      method.method = methodOr(attr(methodNode, "method"));
      method.params = params(methodNode);
      std::vector<model::RestParam> defaults = resource.params;
      defaults.insert(defaults.end(), method.params.begin(), method.params.end());
      for (const xmlNode* request : con(methodNode, "request")) method.requests.push_back(restRequest(request, fallback, defaults));
      renameGenericRequests(method);
      resource.methods.push_back(std::move(method));
    }
    std::string path = resource.path;
    std::vector<model::RestParam> passed = resource.params;
    out.push_back(std::move(resource));
    for (const xmlNode* nested : con(node, "resource")) addResource(nested, path, passed, fallback, out, depth + 1);
  }

  // Gives requests with meaningless names the name of their method. It does nothing when the
  // method has no name or is named like its HTTP method, as "GET" would tell no more than the old
  // name.
  static void renameGenericRequests(model::RestMethod& method) {
    std::string name = trimmed(method.name);
    if (name.empty() || name == model::toText(method.method)) return;
    // Matches an empty name, "Request", "request 12" and "3", but not "Request copy". Names that
    // do not match are left as they are.
    static const std::regex generic(R"(^\s*(request)?\s*[0-9]*\s*$)", std::regex::icase);
    for (auto& request : method.requests) {
      if (!std::regex_match(request.name, generic)) continue;
      // For a method "getUser", a sole "Request 1" becomes "getUser". With several requests it
      // becomes "getUser – Request 1", which keeps the number that tells them apart. The size
      // includes requests with names of their own.
      if (method.requests.size() == 1) {
        request.name = name;
      } else {
        std::string own = trimmed(request.name);
        request.name = name + " – " + (own.empty() ? "Request" : own);
      }
    }
  }

  // The three SOAP lines are written even when their counts are zero; the lines for REST services
  // and project properties appear only if there are some.
  void reportInterfaces(const model::Project& project, std::vector<std::string>& lines) const {
    std::size_t operations = 0, requests = 0;
    for (const auto& interface : project.interfaces) {
      operations += interface.operations.size();
      for (const auto& operation : interface.operations) requests += operation.requests.size();
    }
    lines.push_back(message("soapui.with", {{"a", count("count.soapinterface", project.interfaces.size())},
                                            {"b", count("count.operation", operations)}}));
    lines.push_back(count("count.request", requests));
    // Counts stored addresses rather than interfaces, so two interfaces that share a description
    // count once.
    lines.push_back(message("soapui.wsdlCache", {{"a", count("count.wsdldefinition", project.definitions.size())}}));
    if (!project.restServices.empty()) {
      std::size_t resources = 0, restRequests = 0;
      for (const auto& service : project.restServices) {
        // Nested resources are included, because addResource has already flattened them.
        resources += service.resources.size();
        for (const auto& resource : service.resources)
          for (const auto& method : resource.methods) restRequests += method.requests.size();
      }
      lines.push_back(message("soapui.withAnd", {{"a", count("count.restservice", project.restServices.size())},
                                                 {"b", count("count.ressource", resources)},
                                                 {"c", count("count.request", restRequests)}}));
    }
    if (!project.properties.empty()) lines.push_back(count("count.projektproperty", project.properties.size()));
  }

  // ---------------------------------------------------------------- tests

  model::TestSuite testSuite(const xmlNode* node) {
    model::TestSuite suite;
    suite.id = model::newId();
    suite.name = attrOr(node, "name", "Test-Suite");
    suite.disabled = isTrue(node, "disabled");
    suite.properties = properties(node);
    // The loop variable hides the method of the same name, so the call has to go through this->.
    for (const xmlNode* testCase : con(node, "testCase")) suite.testCases.push_back(this->testCase(testCase));
    return suite;
  }

  model::TestCase testCase(const xmlNode* node) {
    model::TestCase result;
    result.id = model::newId();
    result.name = attrOr(node, "name", "Test-Case");
    result.disabled = isTrue(node, "disabled");
    result.abortOnError = attr(node, "failOnError") != std::optional<std::string>("false");
    result.properties = properties(node);
    for (const xmlNode* step : con(node, "testStep"))
      if (auto converted = testStep(step)) result.steps.push_back(std::move(*converted));
    for (const xmlNode* load : con(node, "loadTest")) result.loadTests.push_back(loadTest(load));
    securityTests_ += static_cast<std::int64_t>(con(node, "securityTest").size());
    return result;
  }

  model::LoadTest loadTest(const xmlNode* node) {
    ++loadTests_;
    loadAssertions_ += static_cast<std::int64_t>(con(node, "assertion").size());
    model::LoadTest load;
    load.id = model::newId();
    load.name = attrOr(node, "name", "Last-Test");
    load.limitType = trimmed(childText(node, "limitType")) == "COUNT" ? model::LimitType::count : model::LimitType::time;
    auto threads = positive(numberIn(first(node, "threadCount")));
    if (!threads) threads = positive(numberIn(attr(node, "threadCount")));
    load.threads = std::max(1.0, threads.value_or(5));
    load.limit = numberIn(first(node, "testLimit")).value_or(60);
    load.rampUpSec = 0;
    const xmlNode* strategy = first(node, "loadStrategy");
    const xmlNode* config = firstAnyNs(strategy, "config");
    load.delayMs = numberIn(firstAnyNs(config, "testDelay")).value_or(0);
    return load;
  }

  // Chooses the converter by the step's type. Id and name must be set before that, because the
  // request converters copy them from the step into the request.
  std::optional<model::TestStep> testStep(const xmlNode* node) {
    std::string type = attrOr(node, "type", "");
    model::TestStep step;
    step.id = model::newId();
    // A step without a name takes its type as its name.
    step.name = attrOr(node, "name", type);
    step.disabled = isTrue(node, "disabled");
    const xmlNode* config = first(node, "config");
    if (type == "request") step.body = requestStep(config, step);
    else if (type == "restrequest") step.body = restRequestStep(config, step);
    else if (type == "httprequest") step.body = httpRequestStep(config, step);
    else if (type == "transfer") step.body = transferStep(config);
    else if (type == "properties") step.body = model::PropertiesStep{properties(config)};
    else if (type == "delay") step.body = model::DelayStep{positive(numberIn(firstAnyNs(config, "delay"))).value_or(1000)};
    else if (type == "goto") step.body = gotoStep(config);
    else if (type == "groovy") step.body = scriptStep(config);
    else {
      // Counted by type and then dropped, so an unknown step does not stop the import of its test
      // case.
      unsupportedSteps_.add(type);
      return std::nullopt;
    }
    return step;
  }

  template <typename Request>
  static void takeIdentity(Request& request, const model::TestStep& step) {
    // The converted request has an id and name from its own element; both are replaced so that a
    // step and its request share one identity.
    request.id = step.id;
    request.name = step.name;
  }

  // Ties the step to an interface and operation already in the project by comparing names. If that
  // fails the step is kept with its own request and empty ids.
  model::RequestStep requestStep(const xmlNode* config, const model::TestStep& step) {
    model::RequestStep out;
    std::string interfaceName = childText(config, "interface");
    std::string operationName = childText(config, "operation");
    const model::SoapInterface* interface = nullptr;
    // With several interfaces of the same name the first one is used, even if the operation exists
    // only in a later one.
    for (const auto& candidate : project_->interfaces)
      if (candidate.name == interfaceName) {
        interface = &candidate;
        break;
      }
    const model::SoapOperation* operation = nullptr;
    if (interface)
      for (const auto& candidate : interface->operations)
        if (candidate.name == operationName) {
          operation = &candidate;
          break;
        }
    // A missing interface leaves the operation null too, so this one test covers both cases and
    // counts a step once.
    if (!operation) ++unknownRefs_;
    out.interfaceId = interface ? interface->id : "";
    out.operationId = operation ? operation->id : "";
    const xmlNode* request = first(config, "request");
    std::string fallback = interface && !interface->endpoints.empty() ? interface->endpoints.front() : "";
    out.request = request ? soapRequest(request, fallback) : model::SoapRequest{};
    // Comes after the request is assigned, so that it also gives an identity to the empty request
    // used when the element is missing.
    takeIdentity(out.request, step);
    out.assertions = assertions(con(request, "assertion"));
    return out;
  }

  // Finds service, resource and method by name or path, then builds the request on the same
  // defaults as a request stored below the service: resource parameters first, method parameters
  // after them.
  model::RestRequestStep restRequestStep(const xmlNode* config, const model::TestStep& step) {
    model::RestRequestStep out;
    std::string serviceName = attrOr(config, "service", "");
    std::string resourcePath = attrOr(config, "resourcePath", "");
    std::string methodName = attrOr(config, "methodName", "");
    const model::RestService* service = nullptr;
    for (const auto& candidate : project_->restServices)
      if (candidate.name == serviceName) {
        service = &candidate;
        break;
      }
    const model::RestResource* resource = nullptr;
    if (service) {
      for (const auto& candidate : service->resources)
        if (candidate.path == resourcePath) {
          resource = &candidate;
          break;
        }
      // Stored paths include the base path, the step's path may not: "/users" then finds
      // "/api/users". An exact match has priority, and an empty path is excluded because every
      // text ends with the empty one.
      if (!resource && !resourcePath.empty())
        for (const auto& candidate : service->resources)
          if (candidate.path.ends_with(resourcePath)) {
            resource = &candidate;
            break;
          }
    }
    const model::RestMethod* method = nullptr;
    if (resource)
      for (const auto& candidate : resource->methods)
        if (candidate.name == methodName) {
          method = &candidate;
          break;
        }
    // A method that is not found does not count as an unknown reference; the step then uses GET
    // and the resource's parameters alone.
    if (!service || !resource) ++unknownRefs_;
    std::vector<model::RestParam> defaults;
    if (resource) defaults = resource->params;
    if (method) defaults.insert(defaults.end(), method->params.begin(), method->params.end());
    const xmlNode* request = first(config, "restRequest");
    std::string fallback = service && !service->endpoints.empty() ? service->endpoints.front() : "";
    out.request = request ? restRequest(request, fallback, defaults) : model::RestRequest{};
    takeIdentity(out.request, step);
    out.serviceId = service ? service->id : "";
    out.resourceId = resource ? resource->id : "";
    out.method = method ? method->method : HttpMethod::GET;
    // Without a resource the path written in the step is kept, so the request still shows where it
    // was meant to go.
    out.path = resource ? resource->path : resourcePath;
    out.assertions = assertions(con(request, "assertion"));
    return out;
  }

  model::RestRequestStep httpRequestStep(const xmlNode* config, const model::TestStep& step) {
    model::RestRequestStep out;
    std::string address = trimmed(childText(config, "endpoint"));
    // Taken apart the way a new REST request takes a full address apart.
    auto split = requests::parseRestAddress(address, requests::AddressForm::normalised);
    std::string endpoint = split ? split->endpoint : address;
    out.path = split ? split->path : "";
    out.request = config ? restRequest(config, endpoint, split ? split->params : std::vector<model::RestParam>{})
                         : model::RestRequest{};
    out.request.endpoint = endpoint;
    takeIdentity(out.request, step);
    out.method = methodOr(attr(config, "method"));
    out.assertions = assertions(con(config, "assertion"));
    return out;
  }

  static model::TransferStep transferStep(const xmlNode* config) {
    model::TransferStep out;
    // Despite the plural, one such element describes one transfer.
    for (const xmlNode* node : con(config, "transfers")) {
      model::PropertyTransfer transfer;
      transfer.name = childText(node, "name");
      transfer.disabled = isTrue(node, "disabled");
      transfer.source = {childText(node, "sourceStep"), childText(node, "sourceType"), model::normaliseLineBreaks(childText(node, "sourcePath"))};
      transfer.target = {childText(node, "targetStep"), childText(node, "targetType"), model::normaliseLineBreaks(childText(node, "targetPath"))};
      // The default applies only when the attribute is absent; if it is present, anything but
      // "true" is false. This matters for setNullOnMissingSource, whose default is true.
      auto flag = [node](const char* name, bool fallback) {
        auto value = attr(node, name);
        return value ? *value == "true" : fallback;
      };
      transfer.setNullOnMissingSource = flag("setNullOnMissingSource", true);
      transfer.ignoreEmpty = flag("ignoreEmpty", false);
      transfer.transferToAll = flag("transferToAll", false);
      out.transfers.push_back(std::move(transfer));
    }
    return out;
  }

  static model::GotoStep gotoStep(const xmlNode* config) {
    model::GotoStep out;
    // Conditions keep their document order. A missing part of a condition becomes an empty text
    // rather than dropping the condition.
    for (const xmlNode* condition : anyNs(config, "condition"))
      out.conditions.push_back({textOf(firstAnyNs(condition, "name")), model::normaliseLineBreaks(textOf(firstAnyNs(condition, "expression"))),
                                textOf(firstAnyNs(condition, "targetStep"))});
    return out;
  }

  // The script is taken over as text and marked as Groovy. The count makes convert() mention it
  // among the skipped items although the step exists.
  model::ScriptStep scriptStep(const xmlNode* config) {
    ++groovy_;
    return {model::ScriptLanguage::groovy, model::normaliseLineBreaks(textOf(firstAnyNs(config, "script")))};
  }

  std::vector<model::Assertion> assertions(const std::vector<const xmlNode*>& nodes) {
    std::vector<model::Assertion> out;
    for (const xmlNode* node : nodes) out.push_back(assertion(node));
    return out;
  }

  // Translates one assertion by its type name. Name and disabled flag are set before the type is
  // examined, so they are kept for unsupported types as well.
  model::Assertion assertion(const xmlNode* node) {
    using model::AssertionType;
    std::string type = attrOr(node, "type", "");
    model::Assertion out;
    std::string name = attrOr(node, "name", "");
    out.name = name.empty() ? type : name;
    out.disabled = isTrue(node, "disabled");
    const xmlNode* configuration = first(node, "configuration");
    // Missing settings read as empty text, which makes the flags below false and the texts empty.
    auto value = [configuration](std::string_view key) { return textOf(firstAnyNs(configuration, key)); };
    static constexpr std::array plain{std::pair{"SOAP Response", AssertionType::soapResponse},
                                      std::pair{"SOAP Fault Assertion", AssertionType::soapFault},
                                      std::pair{"Not SOAP Fault Assertion", AssertionType::notSoapFault},
                                      std::pair{"Schema Compliance", AssertionType::schemaCompliance}};
    // These types need nothing from the configuration, so the function ends here for them.
    for (const auto& [soapUiType, ours] : plain)
      if (type == soapUiType) {
        out.type = ours;
        return out;
      }
    if (type == "Simple Contains" || type == "Simple NotContains") {
      out.type = type == "Simple Contains" ? AssertionType::contains : AssertionType::notContains;
      out.token = value("token");
      out.ignoreCase = value("ignoreCase") == "true";
      out.useRegex = value("useRegEx") == "true";
    } else if (type == "XPath Match" || type == "JsonPath Match") {
      out.type = type == "XPath Match" ? AssertionType::xpath : AssertionType::jsonPath;
      // An XPath gets its line breaks normalised; a JsonPath is stored exactly as it was written.
      out.path = type == "XPath Match" ? model::normaliseLineBreaks(value("path")) : value("path");
      out.expected = value("content");
      out.allowWildcards = value("allowWildcards") == "true";
    } else if (type == "JsonPath Existence Match" || type == "JsonPath Count") {
      out.type = type == "JsonPath Count" ? AssertionType::jsonPathCount : AssertionType::jsonPathExists;
      out.path = value("path");
      out.expected = value("content");
    } else if (type == "Valid HTTP Status Codes" || type == "Invalid HTTP Status Codes") {
      out.type = type == "Valid HTTP Status Codes" ? AssertionType::httpStatus : AssertionType::invalidHttpStatus;
      out.codes = value("codes");
    } else if (type == "Response SLA Assertion") {
      out.type = AssertionType::sla;
      // A limit that is missing, unreadable or zero becomes 1000 milliseconds.
      out.maxMs = positive(numberIn(firstAnyNs(configuration, "SLA"))).value_or(1000);
    } else {
      // The assertion is kept with its type name and its configuration as XML, so nothing of it is
      // lost, and is counted for the report.
      out.type = AssertionType::unsupported;
      out.soapUiType = type;
      out.config = serialise(configuration);
      unsupportedAssertions_.add(type);
    }
    return out;
  }

  void reportTests(const model::Project& project, std::vector<std::string>& lines) const {
    if (project.testSuites.empty()) return;
    std::size_t cases = 0, steps = 0, checks = 0;
    for (const auto& suite : project.testSuites)
      for (const auto& testCase : suite.testCases) {
        ++cases;
        steps += testCase.steps.size();
        for (const auto& step : testCase.steps) {
          if (const auto* request = std::get_if<model::RequestStep>(&step.body)) checks += request->assertions.size();
          if (const auto* rest = std::get_if<model::RestRequestStep>(&step.body)) checks += rest->assertions.size();
        }
      }
    // After "with" German needs the dative plural ("mit 9 Testfällen, 12 Schritten").
    lines.push_back(message("soapui.tests", {{"a", count("count.testsuite", project.testSuites.size())},
                                             {"b", count("count.testcase.dative", cases)},
                                             {"c", count("count.step.dative", steps)},
                                             {"d", count("count.assertion", checks)}}));
  }

  // ---------------------------------------------------------------- mocks

  model::MockService mockService(const xmlNode* node, model::MockKind kind) {
    model::MockService mock;
    mock.id = model::newId();
    mock.name = attrOr(node, "name", "Mock");
    // A missing, unreadable or zero port becomes 8088.
    mock.port = positive(numberIn(attr(node, "port"))).value_or(8088);
    mock.path = attrOr(node, "path", "");
    // The root path is stored as an empty text, so "/" and an absent path mean the same
    // afterwards.
    if (mock.path == "/") mock.path.clear();
    for (const xmlNode* operation : con(node, kind == model::MockKind::soap ? "mockOperation" : "restMockAction"))
      mock.operations.push_back(mockOperation(operation, kind));
    return mock;
  }

  // Links a SOAP operation to its interface, or reads method and path for a REST action, then
  // translates how a response is chosen and the responses themselves. Needs project_ to be set
  // with all interfaces converted.
  model::MockOperation mockOperation(const xmlNode* node, model::MockKind kind) {
    using model::MockDispatch;
    model::MockOperation operation;
    operation.id = model::newId();
    operation.name = attrOr(node, "name", "");
    operation.kind = kind;
    // Remembered beyond the search because the responses further down need the SOAP version. It
    // stays null for REST and for an operation that was not found, which is then kept without ids.
    const model::SoapInterface* linked = nullptr;
    if (kind == model::MockKind::soap) {
      std::string interfaceName = attrOr(node, "interface", "");
      std::string operationName = attrOr(node, "operation", "");
      for (const auto& interface : project_->interfaces) {
        // The search goes on past an interface that has the right name but lacks the operation, so
        // a later one of the same name can still match.
        if (interface.name != interfaceName) continue;
        for (const auto& candidate : interface.operations)
          if (candidate.name == operationName) {
            linked = &interface;
            operation.interfaceId = interface.id;
            operation.operationId = candidate.id;
            operation.soapAction = candidate.soapAction;
            break;
          }
        if (linked) break;
      }
    } else {
      operation.method = methodOr(attr(node, "method"));
      auto path = attr(node, "resourcePath");
      // The name attribute serves as the path when no resourcePath is given; an empty resourcePath
      // counts as given.
      if (!path) path = attr(node, "name");
      operation.path = path.value_or("");
    }
    const xmlNode* styleNode = first(node, "dispatchStyle");
    // A missing style and an unknown one both end in sequence, the first through this default and
    // the second through the assignment before the loop.
    std::string style = styleNode ? trimmed(textOf(styleNode)) : "SEQUENCE";
    static constexpr std::array styles{std::pair{"SEQUENCE", MockDispatch::sequence}, std::pair{"RANDOM", MockDispatch::random},
                                       std::pair{"QUERY_MATCH", MockDispatch::rules}, std::pair{"XPATH", MockDispatch::expression},
                                       std::pair{"SCRIPT", MockDispatch::script}};
    operation.dispatch = MockDispatch::sequence;
    for (const auto& [name, value] : styles)
      if (style == name) operation.dispatch = value;
    // One element with two meanings: an expression for the XPATH style, a script for SCRIPT. For
    // other styles the text is not used.
    std::string dispatchPath = childText(node, "dispatchPath");
    if (operation.dispatch == MockDispatch::rules)
      if (const xmlNode* config = first(node, "dispatchConfig"))
        for (const xmlNode* query : con(config, "query"))
          operation.rules.push_back({childText(query, "name"), model::RuleSource::body, childText(query, "query"),
                                     childText(query, "match"), childText(query, "response")});
    if (operation.dispatch == MockDispatch::expression) operation.expression = dispatchPath;
    // A blank script is neither stored nor counted, though the operation keeps the script
    // dispatch.
    if (operation.dispatch == MockDispatch::script && !trimmed(dispatchPath).empty()) {
      ++groovy_;
      std::string script = message("soapui.dispatchScript");
      std::string groovy = model::normaliseLineBreaks(dispatchPath);
      // Puts each Groovy line behind "//" below the localised heading, so the old script can be
      // read but does not run: "a\nb" adds "// a" and "// b". The bound is inclusive so that an
      // empty last line is handled too; start then passes the size and the loop ends.
      for (std::size_t start = 0; start <= groovy.size();) {
        auto end = groovy.find('\n', start);
        if (end == std::string::npos) end = groovy.size();
        script += "\n// " + groovy.substr(start, end - start);
        start = end + 1;
      }
      operation.script = std::move(script);
    }
    operation.defaultResponse = childText(node, "defaultResponse");
    for (const xmlNode* responseNode : con(node, "response")) {
      model::MockResponse response;
      response.id = model::newId();
      response.name = attrOr(responseNode, "name", "Response");
      // A missing, unreadable or zero status becomes 200.
      response.status = positive(numberIn(attr(responseNode, "httpResponseStatus"))).value_or(200);
      // A given media type is used even when it is empty. Otherwise a SOAP response takes the type
      // of its interface's version, with the 1.1 type when no interface is linked; a REST response
      // is left without an assignment.
      if (auto mediaType = attr(responseNode, "mediaType")) response.mediaType = *mediaType;
      else if (kind == model::MockKind::soap)
        response.mediaType = linked && linked->soapVersion == "1.2" ? "application/soap+xml;charset=UTF-8" : "text/xml;charset=UTF-8";
      for (const xmlNode* header : con(responseNode, "header"))
        response.headers.push_back({childText(header, "name"), childText(header, "value"), true});
      response.body = model::normaliseLineBreaks(childText(responseNode, "responseContent"));
      operation.responses.push_back(std::move(response));
    }
    return operation;
  }

  // ---------------------------------------------------------------- credentials report

  void reportCredentials(const xmlNode* root, SoapUiImport& result) const {
    // Collects the elements wherever they stand, so requests of interfaces and of test steps are
    // covered by one search.
    std::vector<const xmlNode*> all;
    descendants(root, "credentials", conNs, all);
    std::int64_t withAuth = 0;
    Tally unsupported;
    for (const xmlNode* node : all) {
      auto found = credentials(node);
      // Elements that give neither an authentication nor an unsupported type, such as "No
      // Authorization", are not reported.
      if (found.auth) ++withAuth;
      else if (!found.unsupported.empty()) unsupported.add(found.unsupported);
    }
    if (withAuth > 0) result.imported.push_back(message("soapui.auth", {{"a", count("count.request", withAuth)}}));
    for (const auto& [type, n] : unsupported.entries)
      result.skipped.push_back(message("soapui.authUnsupported", {{"type", type}, {"a", count("count.request", n)}}));
  }

  text::Language language_;
  const model::Project* project_ = nullptr;
  Tally unsupportedSteps_;
  Tally unsupportedAssertions_;
  std::int64_t groovy_ = 0;
  std::int64_t unknownRefs_ = 0;
  std::int64_t loadTests_ = 0;
  std::int64_t securityTests_ = 0;
  std::int64_t loadAssertions_ = 0;
};

}  // namespace

definitions::Outcome<SoapUiImport> convertSoapUi(std::string_view text, text::Language language) {
  auto parsed = definitions::parseXml(text, "SoapUI project");
  if (!parsed.doc)
    return DefinitionError{"xml.invalid", {{"what", text::message(language, "file.filterSoapUi")}, {"error", trimmed(parsed.error)}}};
  const xmlNode* root = parsed.doc->root();
  if (!root || !xml::is(root, conNs, "soapui-project")) return DefinitionError{"soapui.notProject", {}};
  // A project saved with a project password holds only its encrypted content: importing it would
  // give an empty project reported as a success.
  if (first(root, "encryptedContent")) return DefinitionError{"soapui.encrypted", {}};
  try {
    return Converter(language).convert(root);
  } catch (const Stop& stop) {
    return stop.error;
  }
}

}  // namespace velmora::imports
