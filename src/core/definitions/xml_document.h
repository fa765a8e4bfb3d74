#pragma once
// The module's XML face: the one safe way to parse outside XML into a DOM, and the node helpers
// every reader of SOAP and project XML uses (definitions, requests, mocks, testing, imports).
// Includes libxml2: include it from .cpp files only, never from another header.
#include "core/definitions/wsdl.h"

#include <libxml/tree.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::definitions {

class XmlDocument {
 public:
  explicit XmlDocument(xmlDocPtr doc) : doc_(doc) {}
  ~XmlDocument() { xmlFreeDoc(doc_); }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  const xmlNode* root() const { return xmlDocGetRootElement(doc_); }
  xmlNode* root() { return xmlDocGetRootElement(doc_); }

 private:
  xmlDocPtr doc_;
};

// The parser's failure, first line only; empty when `text` is well-formed.
struct XmlParse {
  std::unique_ptr<XmlDocument> doc;
  std::string error;
};
// No network, no entity substitution, no DTD loading, the parser's size limits on. UTF-8 `text`
// is read as UTF-8 whatever encoding its declaration names; other bytes as the declaration says.
XmlParse parseXml(std::string_view text, const std::string& url);

// Declarations of the XML Schema drafts (2000/10 and 1999) made to name the 2001 namespace, so
// that old descriptions read like current ones; the stored text stays as it was.
void readOldSchemaNamespacesAsCurrent(XmlDocument& doc);

namespace xml {

std::string_view localName(const xmlNode* node);
std::string_view namespaceOf(const xmlNode* node);
bool is(const xmlNode* node, std::string_view ns, std::string_view local);
// Direct element children, filtered by namespace and local name (empty: any).
std::vector<const xmlNode*> children(const xmlNode* node, std::string_view ns = {}, std::string_view local = {});
const xmlNode* firstChild(const xmlNode* node, std::string_view ns, std::string_view local);
// Direct element children in the XML Schema namespace.
std::vector<const xmlNode*> schemaChildren(const xmlNode* node);
// The attribute's literal text (entity references are not expanded); nothing when absent.
std::optional<std::string> attribute(const xmlNode* node, const char* name);
std::string attributeOr(const xmlNode* node, const char* name, std::string fallback = {});
// Text and CDATA below `node`, without expanding entity references.
std::string textContent(const xmlNode* node);
// "{ns}local" for a prefixed or plain name written in an attribute of `node`.
QName resolveQName(const xmlNode* node, std::string_view written);
std::string_view localPart(std::string_view qname);
std::string_view namespacePart(std::string_view qname);

}  // namespace xml
}  // namespace velmora::definitions
