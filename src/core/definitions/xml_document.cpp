#include "core/definitions/xml_document.h"

#include "base/utf8.h"
#include "core/paths/xml_library.h"

#include <algorithm>
#include <iterator>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>

namespace velmora::definitions {

namespace {

// A null message gives an empty text, which parseXml then replaces with its own wording. libxml2
// ends messages with a line break, so the text is cut there and trailing spaces go too.
std::string firstLine(const char* message) {
  std::string text = message ? message : "";
  if (auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A context owns the parser's error state, so concurrent parses never share it.
struct ParserContext {
  xmlParserCtxtPtr ctxt = (paths::initialiseXmlLibrary(), xmlNewParserCtxt());
  ~ParserContext() { xmlFreeParserCtxt(ctxt); }
};

// Walks the subtree in document order: an element holding x, a child element with y, then z gives
// xyz. Comments and entity reference nodes match neither branch and add nothing.
void appendText(const xmlNode* node, std::string& out) {
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content) out += reinterpret_cast<const char*>(child->content);
    } else if (child->type == XML_ELEMENT_NODE) {
      appendText(child, out);
    }
  }
}

}  // namespace

XmlParse parseXml(std::string_view text, const std::string& url) {
  XmlParse result;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    result.error = "Document too large";
    return result;
  }
  ParserContext context;
  if (!context.ctxt) {
    result.error = "Out of memory";
    return result;
  }
  // Deliberately without XML_PARSE_NOENT, XML_PARSE_DTDLOAD and XML_PARSE_HUGE.
  constexpr int safe = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  // Bodies and stored texts are decoded to UTF-8 already; a declared encoding must not decode
  // them again. Only what is not UTF-8 (a file's bytes) is read as its declaration says.
  const int options = base::isValidUtf8(text) ? safe | XML_PARSE_IGNORE_ENC : safe;
  xmlDocPtr doc = xmlCtxtReadMemory(context.ctxt, text.data(), static_cast<int>(text.size()), url.c_str(),
                                    nullptr, options);
  if (!doc || !context.ctxt->wellFormed) {
    if (doc) xmlFreeDoc(doc);
    const xmlError* error = xmlCtxtGetLastError(context.ctxt);
    result.error = firstLine(error ? error->message : nullptr);
    if (result.error.empty()) result.error = "Document is empty";
    return result;
  }
  result.doc = std::make_unique<XmlDocument>(doc);
  if (!result.doc->root()) {
    result.doc.reset();
    result.error = "Document is empty";
  }
  return result;
}

void readOldSchemaNamespacesAsCurrent(XmlDocument& doc) {
  static constexpr std::string_view drafts[] = {"http://www.w3.org/2000/10/XMLSchema", "http://www.w3.org/1999/XMLSchema"};
  const std::string current(ns::xsd);
  std::vector<xmlNode*> pending{doc.root()};
  while (!pending.empty()) {
    xmlNode* node = pending.back();
    pending.pop_back();
    for (xmlNs* declared = node->nsDef; declared; declared = declared->next) {
      const std::string_view href = declared->href ? reinterpret_cast<const char*>(declared->href) : "";
      if (std::find(std::begin(drafts), std::end(drafts), href) == std::end(drafts)) continue;
      xmlFree(const_cast<xmlChar*>(declared->href));
      declared->href = xmlStrdup(reinterpret_cast<const xmlChar*>(current.c_str()));
    }
    for (xmlNode* child = node->children; child; child = child->next)
      if (child->type == XML_ELEMENT_NODE) pending.push_back(child);
  }
}

namespace xml {

std::string_view localName(const xmlNode* node) {
  return node && node->name ? reinterpret_cast<const char*>(node->name) : "";
}

std::string_view namespaceOf(const xmlNode* node) {
  return node && node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

// An empty ns matches only an element without a namespace. It is no wildcard here or in
// firstChild, unlike in children.
bool is(const xmlNode* node, std::string_view ns, std::string_view local) {
  return node && node->type == XML_ELEMENT_NODE && namespaceOf(node) == ns && localName(node) == local;
}

std::vector<const xmlNode*> children(const xmlNode* node, std::string_view ns, std::string_view local) {
  std::vector<const xmlNode*> found;
  if (!node) return found;
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (!ns.empty() && namespaceOf(child) != ns) continue;
    if (!local.empty() && localName(child) != local) continue;
    found.push_back(child);
  }
  return found;
}

const xmlNode* firstChild(const xmlNode* node, std::string_view ns, std::string_view local) {
  if (!node) return nullptr;
  for (const xmlNode* child = node->children; child; child = child->next)
    if (is(child, ns, local)) return child;
  return nullptr;
}

std::vector<const xmlNode*> schemaChildren(const xmlNode* node) { return children(node, ns::xsd); }

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  if (!node || node->type != XML_ELEMENT_NODE) return std::nullopt;
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
    // Only unqualified attributes: WSDL and XML Schema attributes carry no namespace.
    if (attr->ns || !attr->name || std::string_view(reinterpret_cast<const char*>(attr->name)) != name) continue;
    std::string value;
    for (const xmlNode* child = attr->children; child; child = child->next)
      if (child->type == XML_TEXT_NODE && child->content) value += reinterpret_cast<const char*>(child->content);
    return value;
  }
  return std::nullopt;
}

// The fallback stands in only for an absent attribute; one that is present but empty gives an
// empty text.
std::string attributeOr(const xmlNode* node, const char* name, std::string fallback) {
  auto value = attribute(node, name);
  return value ? *value : std::move(fallback);
}

std::string textContent(const xmlNode* node) {
  std::string out;
  if (node) appendText(node, out);
  return out;
}

// The node must not be null, since its document is read. With prefix a bound to urn:x on the node
// or an ancestor, a:b gives {urn:x}b. A name without a prefix takes the default namespace, and an
// unbound prefix gives {}b.
QName resolveQName(const xmlNode* node, std::string_view written) {
  std::string prefix;
  std::string_view local = written;
  if (auto colon = written.find(':'); colon != std::string_view::npos) {
    prefix = std::string(written.substr(0, colon));
    local = written.substr(colon + 1);
  }
  // "xml" is bound by definition; asking libxml2 for it would write to the shared document.
  if (prefix == "xml") return "{http://www.w3.org/XML/1998/namespace}" + std::string(local);
  const xmlNs* found = xmlSearchNs(node->doc, const_cast<xmlNode*>(node),
                                   prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
  std::string_view uri = found && found->href ? reinterpret_cast<const char*>(found->href) : "";
  std::string qname;
  qname.reserve(uri.size() + local.size() + 2);
  qname += '{';
  qname += uri;
  qname += '}';
  qname += local;
  return qname;
}

std::string_view localPart(std::string_view qname) {
  auto close = qname.find('}');
  return close == std::string_view::npos ? qname : qname.substr(close + 1);
}

// For {urn:x}b the brace closes at index 6, so five characters from index 1 give urn:x. The view
// points into the argument.
std::string_view namespacePart(std::string_view qname) {
  if (qname.empty() || qname.front() != '{') return {};
  auto close = qname.find('}');
  return close == std::string_view::npos ? std::string_view{} : qname.substr(1, close - 1);
}

}  // namespace xml
}  // namespace velmora::definitions
