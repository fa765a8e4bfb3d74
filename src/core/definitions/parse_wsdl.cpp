// From loaded documents to SOAP interfaces: messages, port types, bindings and ports of every
// WSDL 1.1 definitions element, read binding by binding.
#include "core/definitions/xml_document.h"

#include "core/text/collation.h"
#include "core/text/js.h"

#include <algorithm>
#include <sstream>
#include <unordered_map>

namespace velmora::definitions {

namespace {

// Index over the WSDL roots, filled by collect. The nodes are borrowed from the loaded documents,
// so those must outlive it. Bindings and ports stay in document order, which decides the order of
// interfaces and endpoints.
struct Definitions {
  std::unordered_map<QName, const xmlNode*> messages;
  std::unordered_map<QName, const xmlNode*> portTypes;
  std::vector<std::pair<const xmlNode*, std::string>> bindings;  // with their document's TNS
  std::vector<const xmlNode*> ports;
};

Definitions collect(const std::vector<const xmlNode*>& roots) {
  Definitions found;
  for (const xmlNode* root : roots) {
    std::string tns = xml::attributeOr(root, "targetNamespace");
    // Builds the same "{namespace}name" form that lookup gets from resolveQName. For the target
    // namespace "urn:shop" and the message "Order" the key is "{urn:shop}Order". If the two forms
    // differed, lookups would miss.
    auto key = [&tns](const xmlNode* node) { return "{" + tns + "}" + xml::attributeOr(node, "name"); };
    for (const xmlNode* child : xml::children(root, ns::wsdl)) {
      auto local = xml::localName(child);
      if (local == "message") {
        // When two messages have the same qualified name, the one read later replaces the earlier
        // one. Port types follow the same rule.
        found.messages.insert_or_assign(key(child), child);
      } else if (local == "portType") {
        found.portTypes.insert_or_assign(key(child), child);
      } else if (local == "binding") {
        found.bindings.emplace_back(child, tns);
      } else if (local == "service") {
        for (const xmlNode* port : xml::children(child, ns::wsdl, "port")) found.ports.push_back(port);
      }
    }
  }
  return found;
}

// Follows a reference such as message="tns:Order". The prefix is resolved at the node that carries
// it, because prefixes can be bound differently elsewhere. A missing attribute and an unknown name
// both give null.
const xmlNode* lookup(const std::unordered_map<QName, const xmlNode*>& map, const xmlNode* node, const char* attribute) {
  auto written = xml::attribute(node, attribute);
  if (!written) return nullptr;
  auto it = map.find(xml::resolveQName(node, *written));
  return it == map.end() ? nullptr : it->second;
}

// Element and type stay unset when the attribute is absent, and the sample writer chooses its way
// of writing by which one is set.
MessagePart readPart(const xmlNode* part) {
  MessagePart read{xml::attributeOr(part, "name"), std::nullopt, std::nullopt};
  if (auto element = xml::attribute(part, "element")) read.element = xml::resolveQName(part, *element);
  if (auto type = xml::attribute(part, "type")) read.type = xml::resolveQName(part, *type);
  return read;
}

// Stream extraction skips runs of blanks and line breaks, so "a  b" gives two words and blank text
// gives an empty list.
std::vector<std::string> splitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// One direction (input or output) of a binding operation.
struct Direction {
  const Definitions& defs;
  std::string_view soapNs;

  // Joins the abstract message of the port type with the SOAP details of the binding. Headers are
  // read first, because the choice of body parts depends on which parts of the same message
  // already went into a header.
  MessageDescription describe(const xmlNode* portTypeSide, const xmlNode* bindingSide) const {
    MessageDescription description;
    const xmlNode* message = lookup(defs.messages, portTypeSide, "message");

    std::vector<std::string> headerPartsOfThisMessage;
    for (const xmlNode* header : xml::children(bindingSide, soapNs, "header")) {
      const xmlNode* headerMessage = lookup(defs.messages, header, "message");
      auto partName = xml::attribute(header, "part");
      // A header whose message cannot be found or that names no part is left out, and the
      // remaining headers are still read.
      if (!headerMessage || !partName) continue;
      for (const xmlNode* part : xml::children(headerMessage, ns::wsdl, "part"))
        if (xml::attributeOr(part, "name") == *partName) {
          description.headers.push_back(readPart(part));
          // Part names are unique only within a message, so a header part taken from another
          // message must not remove a body part with the same name.
          if (headerMessage == message) headerPartsOfThisMessage.push_back(*partName);
          break;
        }
    }

    const xmlNode* body = xml::firstChild(bindingSide, soapNs, "body");
    if (auto ns = xml::attribute(body, "namespace")) description.namespace_ = *ns;
    // Without a message there are no body parts, but the headers and the namespace found so far
    // are still returned.
    if (!message) return description;
    auto listed = splitBlanks(xml::attributeOr(body, "parts"));
    // Names listed in the body's parts attribute decide alone. Otherwise the parts not used as
    // headers are taken. For a message with "auth" and "data", both parts="data" and a header
    // bound to "auth" leave just "data" for the body.
    auto wanted = [&](const std::string& name) {
      if (!listed.empty()) return std::find(listed.begin(), listed.end(), name) != listed.end();
      return std::find(headerPartsOfThisMessage.begin(), headerPartsOfThisMessage.end(), name) ==
             headerPartsOfThisMessage.end();
    };
    // Runs over the message, so the parts keep the message's order even if the binding lists them
    // in another.
    for (const xmlNode* part : xml::children(message, ns::wsdl, "part"))
      if (wanted(xml::attributeOr(part, "name"))) description.parts.push_back(readPart(part));
    return description;
  }
};

// The first operation with the name is returned, or null if the port type has none.
const xmlNode* portTypeOperation(const xmlNode* portType, const std::string& name) {
  for (const xmlNode* operation : xml::children(portType, ns::wsdl, "operation"))
    if (xml::attributeOr(operation, "name") == name) return operation;
  return nullptr;
}

ParsedOperation readOperation(const xmlNode* bindingOp, const xmlNode* portType, const std::string& defaultStyle,
                              const Direction& direction) {
  ParsedOperation operation;
  operation.name = xml::attributeOr(bindingOp, "name");
  const xmlNode* soapOp = xml::firstChild(bindingOp, direction.soapNs, "operation");
  operation.soapAction = xml::attributeOr(soapOp, "soapAction");
  std::string style = xml::attributeOr(soapOp, "style");
  // The operation's own style wins over the binding's. A missing or unknown value falls back to
  // the binding's default.
  operation.style = style == "rpc" || style == "document" ? style : defaultStyle;

  const xmlNode* abstract = portTypeOperation(portType, operation.name);
  // The name, action and style come from the binding, so the operation is still listed when the
  // port type does not describe it. It then has no message parts.
  if (!abstract) return operation;
  if (const xmlNode* doc = xml::firstChild(abstract, ns::wsdl, "documentation")) {
    std::string trimmed(text::jsTrim(xml::textContent(doc)));
    // Documentation made up of blanks leaves the field as it was.
    if (!trimmed.empty()) operation.documentation = std::move(trimmed);
  }
  if (const xmlNode* input = xml::firstChild(abstract, ns::wsdl, "input"))
    operation.input = direction.describe(input, xml::firstChild(bindingOp, ns::wsdl, "input"));
  // An operation without an output keeps this field unset, and sampleResponse then returns an
  // empty string.
  if (const xmlNode* output = xml::firstChild(abstract, ns::wsdl, "output"))
    operation.output = direction.describe(output, xml::firstChild(bindingOp, ns::wsdl, "output"));
  return operation;
}

// Reads one binding into an interface, or returns nothing when it has neither a SOAP 1.1 nor a
// SOAP 1.2 binding element, as with a plain HTTP binding. The namespace found here is then used
// for the address, operation, header and body elements.
std::optional<ParsedInterface> readBinding(const xmlNode* binding, const std::string& tns, const Definitions& defs,
                                           const text::Collation& collation) {
  ParsedInterface parsed;
  std::string_view soapNs;
  const xmlNode* soapBinding = nullptr;
  if ((soapBinding = xml::firstChild(binding, ns::soap11Binding, "binding"))) {
    parsed.soapVersion = "1.1";
    soapNs = ns::soap11Binding;
  } else if ((soapBinding = xml::firstChild(binding, ns::soap12Binding, "binding"))) {
    parsed.soapVersion = "1.2";
    soapNs = ns::soap12Binding;
  } else {
    return std::nullopt;
  }
  parsed.name = xml::attributeOr(binding, "name");
  parsed.bindingName = "{" + tns + "}" + parsed.name;
  std::string defaultStyle = xml::attributeOr(soapBinding, "style") == "rpc" ? "rpc" : "document";
  const xmlNode* portType = lookup(defs.portTypes, binding, "type");

  for (const xmlNode* port : defs.ports) {
    auto bindingRef = xml::attribute(port, "binding");
    // Ports come from all WSDL documents, so a service may stand in another document than its
    // binding. Comparing qualified names keeps bindings with the same local name in different
    // namespaces apart.
    if (!bindingRef || xml::resolveQName(port, *bindingRef) != parsed.bindingName) continue;
    std::string location = xml::attributeOr(xml::firstChild(port, soapNs, "address"), "location");
    // Repeated addresses are dropped and the order of the ports is kept. The first address becomes
    // the endpoint of a new request.
    if (!location.empty() && std::find(parsed.endpoints.begin(), parsed.endpoints.end(), location) == parsed.endpoints.end())
      parsed.endpoints.push_back(std::move(location));
  }

  Direction direction{defs, soapNs};
  for (const xmlNode* bindingOp : xml::children(binding, ns::wsdl, "operation"))
    parsed.operations.push_back(readOperation(bindingOp, portType, defaultStyle, direction));
  // Sorted by the collation of the chosen language. The stable sort leaves operations whose names
  // compare equal in document order.
  std::stable_sort(parsed.operations.begin(), parsed.operations.end(),
                   [&](const ParsedOperation& a, const ParsedOperation& b) { return collation.compare(a.name, b.name) < 0; });
  return parsed;
}

}  // namespace

Outcome<ParsedWsdl> parseWsdl(const std::vector<LoadedDocument>& documents, text::Language language) {
  std::vector<const xmlNode*> roots;
  for (const auto& document : documents)
    if (xml::is(document.doc->root(), ns::wsdl, "definitions")) roots.push_back(document.doc->root());
  if (roots.empty()) {
    // A root named description marks WSDL 2.0, which gets its own error instead of the general
    // one. Only the entry document is checked.
    if (!documents.empty() && xml::localName(documents.front().doc->root()) == "description")
      return DefinitionError{"wsdl.v2", {}};
    return DefinitionError{"wsdl.none", {}};
  }

  // The roots are indexed together before a binding is read, since a binding may refer to a port
  // type or message in a document loaded later.
  Definitions defs = collect(roots);
  text::Collation collation(text::localeTag(language));
  ParsedWsdl parsed;
  // The address is that of the entry document, while the target namespace comes from the first
  // WSDL root. These can be different documents.
  parsed.url = documents.front().url;
  parsed.targetNamespace = xml::attributeOr(roots.front(), "targetNamespace");
  for (const auto& [binding, tns] : defs.bindings)
    if (auto read = readBinding(binding, tns, defs, collation)) parsed.interfaces.push_back(std::move(*read));
  if (parsed.interfaces.empty()) return DefinitionError{"wsdl.noBinding", {}};
  parsed.schemas = buildSchemaSet(documents);
  return parsed;
}

// For rpc the wrapper in the body carries the operation's name. For document style the first part
// that refers to an element gives the name, without its namespace, and the operation's name stands
// in when there is none.
std::string requestElementName(const ParsedOperation& operation) {
  if (operation.style == "rpc") return operation.name;
  for (const auto& part : operation.input.parts)
    if (part.element) return std::string(xml::localPart(*part.element));
  return operation.name;
}

std::string describe(const DefinitionError& error, text::Language language) {
  return text::message(language, error.key, error.arguments);
}

}  // namespace velmora::definitions
