// The schema set: the global definitions of every schema of a description, by qualified name.
#include "core/definitions/xml_document.h"

#include <array>
#include <deque>
#include <unordered_map>

namespace velmora::definitions {

// Indexes the global definitions of all schemas by kind and "{namespace}local" name.
// buildSchemaSet first gathers the schema elements and declared prefixes from the documents, then
// settles each schema's target namespace and files its named children in one map per kind. The
// entries are raw pointers into the documents and into the schemas list, so this struct owns both,
// and SchemaSet copies share it read-only.
struct SchemaSet::Data {
  std::vector<std::shared_ptr<const XmlDocument>> documents;  // keep the nodes alive
  std::deque<SchemaInfo> schemas;                             // stable addresses for entries
  std::array<std::unordered_map<std::string, Entry>, 6> defs;
  std::unordered_map<std::string, std::string> preferredPrefixes;
};

namespace {

// The enum value also serves as the index into defs, so a further kind needs a row here and a
// larger array there. With one map per kind, an element and a complex type may share a name.
constexpr std::array<std::pair<std::string_view, SchemaKind>, 6> kinds{{
    {"element", SchemaKind::element},
    {"complexType", SchemaKind::complexType},
    {"simpleType", SchemaKind::simpleType},
    {"group", SchemaKind::group},
    {"attributeGroup", SchemaKind::attributeGroup},
    {"attribute", SchemaKind::attribute},
}};

std::optional<SchemaKind> kindOf(std::string_view local) {
  for (const auto& [name, kind] : kinds)
    if (name == local) return kind;
  return std::nullopt;
}

void recordPrefixes(const xmlNode* node, std::unordered_map<std::string, std::string>& prefixes) {
  for (const xmlNs* declared = node->nsDef; declared; declared = declared->next) {
    // A default namespace declaration has no prefix and so cannot supply a preferred one.
    if (!declared->prefix || !declared->href || !*declared->href) continue;
    // emplace leaves an existing key alone, so the first prefix met for a namespace wins.
    prefixes.emplace(reinterpret_cast<const char*>(declared->href), reinterpret_cast<const char*>(declared->prefix));
  }
}

struct FoundSchema {
  const xmlNode* el;
  const std::string* url;
};

}  // namespace

SchemaSet::SchemaSet() : data_(std::make_shared<const Data>()) {}

const SchemaSet::Entry* SchemaSet::get(SchemaKind kind, std::string_view qname, const SchemaInfo* referring) const {
  const auto& map = data_->defs[static_cast<std::size_t>(kind)];
  if (auto it = map.find(std::string(qname)); it != map.end()) return &it->second;
  // For a referring schema of urn:a, an unqualified "Foo" that has no entry of its own is tried as
  // "{urn:a}Foo".
  if (referring && xml::namespacePart(qname).empty()) {
    std::string key = "{" + referring->targetNamespace + "}" + std::string(xml::localPart(qname));
    if (auto it = map.find(key); it != map.end()) return &it->second;
  }
  return nullptr;
}

std::optional<std::string> SchemaSet::preferredPrefix(std::string_view ns) const {
  auto it = data_->preferredPrefixes.find(std::string(ns));
  if (it == data_->preferredPrefixes.end()) return std::nullopt;
  return it->second;
}

std::size_t SchemaSet::count(SchemaKind kind) const { return data_->defs[static_cast<std::size_t>(kind)].size(); }

SchemaSet buildSchemaSet(const std::vector<LoadedDocument>& documents) {
  auto data = std::make_shared<SchemaSet::Data>();
  std::vector<FoundSchema> schemas;
  for (const auto& document : documents) {
    data->documents.push_back(document.doc);
    const xmlNode* root = document.doc->root();
    recordPrefixes(root, data->preferredPrefixes);
    if (xml::is(root, ns::xsd, "schema")) {
      schemas.push_back({root, &document.url});
      // A document that is itself a schema has no WSDL types section to search.
      continue;
    }
    for (const xmlNode* types : xml::children(root, ns::wsdl, "types"))
      for (const xmlNode* schema : xml::children(types, ns::xsd, "schema")) {
        recordPrefixes(schema, data->preferredPrefixes);
        schemas.push_back({schema, &document.url});
      }
  }

  // Included schemas without a target namespace take the including one's; an including schema
  // comes before what it includes in load order, so a chain of such includes carries it on.
  std::unordered_map<std::string, std::string> includedInto;
  for (const auto& schema : schemas) {
    SchemaInfo info;
    // An empty targetNamespace counts as absent, so such a schema can still take its includer's.
    if (auto tns = xml::attribute(schema.el, "targetNamespace"); tns && !tns->empty()) {
      info.targetNamespace = *tns;
    } else if (auto it = includedInto.find(*schema.url); it != includedInto.end()) {
      info.targetNamespace = it->second;
    }
    // This runs after the namespace is settled, so an inherited one is passed on too. If several
    // schemas include the same address, the first to do so decides.
    for (const xmlNode* include : xml::children(schema.el, ns::xsd, "include"))
      if (auto location = xml::attribute(include, "schemaLocation"))
        if (auto resolved = resolveAddress(*schema.url, *location)) includedInto.emplace(*resolved, info.targetNamespace);
    info.elementsQualified = xml::attributeOr(schema.el, "elementFormDefault") == "qualified";
    info.attributesQualified = xml::attributeOr(schema.el, "attributeFormDefault") == "qualified";
    // Entries keep this pointer while later schemas are appended; a deque does not move its
    // elements then, but a vector could.
    const SchemaInfo* stored = &data->schemas.emplace_back(std::move(info));
    for (const xmlNode* child : xml::schemaChildren(schema.el)) {
      auto kind = kindOf(xml::localName(child));
      auto name = xml::attribute(child, "name");
      if (!kind || !name) continue;
      // A later definition of the same kind and qualified name replaces the earlier one.
      data->defs[static_cast<std::size_t>(*kind)].insert_or_assign(
          "{" + stored->targetNamespace + "}" + *name, SchemaSet::Entry{child, stored});
    }
  }
  SchemaSet set;
  set.data_ = std::move(data);
  return set;
}

}  // namespace velmora::definitions
