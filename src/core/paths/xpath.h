#pragma once
// XPath 1.0 over XML documents (libxml2 behind this header): reading XML safely,
// namespace declarations in front of an expression, text forms of results, and writing
// values at an XPath. Every operation throws PathError with the user-facing message.
#include "core/paths/path_error.h"
#include "core/text/catalogue.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::paths {

// A parsed document. Movable; nodes handed out stay valid while a copy of it lives.
class XmlDocument {
 public:
  struct Impl;
  explicit XmlDocument(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

// A node of a document, kept alive by the document it belongs to.
struct XmlNode {
  const void* handle = nullptr;
  std::shared_ptr<XmlDocument::Impl> document;
};

// `readXml`: nothing when the text (after leading white space) does not begin with "<" or
// does not parse. No network, no external DTD, entities are not expanded; libxml2's limits
// for huge documents (depth, text size) stay on.
std::optional<XmlDocument> readXml(std::string_view text);

// The companion that raises `xml.invalid` ("{what} isn't valid XML: {error}") instead.
XmlDocument readXmlOrThrow(std::string_view text, text::Language language, std::string_view what = "XML");

// An XPath result: a string, a number, a boolean or a node list in document order.
struct XPathResult {
  enum class Kind { string, number, boolean, nodes } kind = Kind::nodes;
  std::string string;
  double number = 0;
  bool boolean = false;
  std::vector<XmlNode> nodes;
};

// `evaluateXPath`: leading "declare namespace p='uri';" declarations, then the expression,
// with the prefixes declared anywhere in the document (first declaration wins, the
// expression's own declarations override).
XPathResult evaluateXPath(const XmlDocument& document, std::string_view expression, text::Language language);

// `xpathOnText`: reads the text ("{what} isn't XML" when it is not) and evaluates.
struct XPathOnText {
  XmlDocument doc;
  XPathResult value;
};
XPathOnText xpathOnText(std::string_view text, std::string_view expression, text::Language language,
                        std::string_view what = "Inhalt");

// Node text: an attribute's, text's or CDATA's value; otherwise the text content.
std::string nodeText(const XmlNode& node);
// Text form of a non-node result: string as is, "true"/"false", numbers as JavaScript prints them.
std::string xpathValueText(const XPathResult& result);
// `xpathFirstText`: first node's text (nothing for an empty list), else the text form.
std::optional<std::string> xpathFirstText(const XPathResult& result);
// `xpathResultText`: nodes one per line (elements with child elements serialised compactly).
std::string xpathResultText(const XPathResult& result);

// `setXmlAtPath`: writes `valueText` at the first node (or all with `all`) of the XPath. The
// result is the text's leading declaration, verbatim, and the root element: nodes outside the
// root (comments, processing instructions, a DOCTYPE) are not kept.
struct XmlWritten {
  std::string xml;
  std::size_t count = 0;
};
XmlWritten setXmlAtPath(std::string_view text, std::string_view expression, std::string_view valueText, bool all,
                        text::Language language);

}  // namespace velmora::paths
