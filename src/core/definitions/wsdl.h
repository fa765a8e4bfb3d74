#pragma once
// The WSDL 1.1 and XML Schema reader: loads a description with every document it imports or
// includes, and parses it into SOAP interfaces and a schema set. libxml2 stays in the .cpp
// files; the schema set refers to its definitions by opaque node handles.
#include "core/text/catalogue.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct _xmlNode;  // libxml2's element node, only passed through

namespace velmora::definitions {

// A failure of loading or parsing: a catalogue key and its placeholders.
struct DefinitionError {
  std::string key;
  text::Arguments arguments;
};
// The complete user-facing text of `error`.
std::string describe(const DefinitionError& error, text::Language language);

template <typename T>
using Outcome = std::variant<T, DefinitionError>;

// What a loader gives for one address: the document's text, or the reason it could not.
struct LoadFailure {
  std::string message;
};
using LoadResult = std::variant<std::string, LoadFailure>;
// Maps an absolute address to its text. Called from several threads at once (one pass of
// loading fetches all its addresses in parallel).
using Loader = std::function<LoadResult(const std::string& url)>;

class XmlDocument;  // a parsed DOM (xml_document.h)

// One fetched document.
struct LoadedDocument {
  std::string url;
  std::string text;
  std::shared_ptr<const XmlDocument> doc;
};

// Qualified names are "{namespace}local".
using QName = std::string;

struct MessagePart {
  std::string name;
  std::optional<QName> element;
  std::optional<QName> type;
  bool operator==(const MessagePart&) const = default;
};

struct MessageDescription {
  std::vector<MessagePart> parts;    // go into the SOAP body
  std::vector<MessagePart> headers;  // go into the SOAP header
  std::optional<std::string> namespace_;  // the SOAP body's `namespace` (rpc wrapper)
  bool operator==(const MessageDescription&) const = default;
};

struct ParsedOperation {
  std::string name;
  std::string soapAction;
  std::string style = "document";  // "rpc" or "document"
  MessageDescription input;
  std::optional<MessageDescription> output;  // absent for one-way operations
  std::optional<std::string> documentation;
};

struct ParsedInterface {
  std::string name;
  QName bindingName;
  std::string soapVersion;  // "1.1" or "1.2"
  std::vector<std::string> endpoints;
  std::vector<ParsedOperation> operations;  // sorted by name, locale-aware
};

enum class SchemaKind { element, complexType, simpleType, group, attributeGroup, attribute };

struct SchemaInfo {
  std::string targetNamespace;
  bool elementsQualified = false;
  bool attributesQualified = false;
};

// The global definitions of every schema of a description. Immutable once built; copies
// share the documents, which stay alive as long as any copy does.
class SchemaSet {
 public:
  struct Entry {
    const _xmlNode* el = nullptr;
    const SchemaInfo* schema = nullptr;
  };

  SchemaSet();
  // The entry with exactly that key; else, when `referring` is given and the name has no
  // namespace, the entry under the referring schema's target namespace; else nothing.
  const Entry* get(SchemaKind kind, std::string_view qname, const SchemaInfo* referring = nullptr) const;
  // The first prefix declared for `ns` over all documents in load order.
  std::optional<std::string> preferredPrefix(std::string_view ns) const;
  std::size_t count(SchemaKind kind) const;

  struct Data;

 private:
  std::shared_ptr<const Data> data_;
  friend SchemaSet buildSchemaSet(const std::vector<LoadedDocument>& documents);
};

struct ParsedWsdl {
  std::string url;
  std::string targetNamespace;
  std::vector<ParsedInterface> interfaces;
  SchemaSet schemas;
};

// Trims `address` and turns a file path (also a Windows one) into a file URL; addresses with
// a scheme stay as they are.
std::string normaliseAddress(std::string_view address);
// `reference` resolved against `base` by standard URL rules; nothing when it cannot be.
std::optional<std::string> resolveAddress(const std::string& base, const std::string& reference);

// The asked-for document first, then every document it reaches, each once, in load order.
Outcome<std::vector<LoadedDocument>> loadDescription(std::string_view address, const Loader& loader);
// Parses `text` as a document of `url` the way loading does (for readers of stored documents).
Outcome<LoadedDocument> parseDocument(std::string url, std::string text);
SchemaSet buildSchemaSet(const std::vector<LoadedDocument>& documents);
// `language` chooses the collation that sorts the operations.
Outcome<ParsedWsdl> parseWsdl(const std::vector<LoadedDocument>& documents,
                              text::Language language = text::Language::en);

// The local name mock dispatch matches the first body element against.
std::string requestElementName(const ParsedOperation& operation);

// The standard namespaces the reader recognises.
namespace ns {
inline constexpr std::string_view wsdl = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr std::string_view soap11Binding = "http://schemas.xmlsoap.org/wsdl/soap/";
inline constexpr std::string_view soap12Binding = "http://schemas.xmlsoap.org/wsdl/soap12/";
inline constexpr std::string_view xsd = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view soap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view soap12Envelope = "http://www.w3.org/2003/05/soap-envelope";
}  // namespace ns

}  // namespace velmora::definitions
