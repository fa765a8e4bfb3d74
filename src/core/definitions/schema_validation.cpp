#include "core/definitions/schema_validation.h"

#include "core/definitions/xml_document.h"
#include "core/definitions/simple_values.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <unordered_map>

namespace velmora::definitions {
namespace {

using text::Language;

constexpr std::string_view xsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view xmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Bounds for hostile schemas and instances: nesting of particles and simple types (a group
// or type that refers to itself ends here as if empty), and the total work of one validation,
// which grows with the response (a few steps per element suffice for sound schemas).
constexpr int maxParticleNesting = 64;
constexpr int maxTypeNesting = 64;
constexpr std::size_t baseWork = 2'000'000;
constexpr std::size_t workPerByte = 20;

// A schema element (particle, attribute, type) with the schema it belongs to.
struct Node {
  const xmlNode* el = nullptr;
  const SchemaInfo* schema = nullptr;
};

// The type that holds a simple-content value: by name (resolved at `at`) or inline.
struct ValueType {
  std::optional<QName> name;
  Node inlineType;
};

// An attribute the model allows, with the name and namespace an instance must use.
struct DeclaredAttribute {
  std::string name;
  std::string ns;
  Node typeHolder;  // the declaration that carries `type` or an inline simple type
  bool required = false;
};

struct ContentModel {
  std::vector<Node> particles;
  std::vector<DeclaredAttribute> declared;  // from `attributes`, without the prohibited ones
  std::vector<Node> attributes;
  std::vector<Node> anyAttributes;  // the wildcards, each with its namespace rule
  bool mixed = false;
  std::optional<ValueType> simpleContent;
};

struct Match {
  const xmlNode* instance = nullptr;
  Node declaration;
};

// What matching needs of a particle, read from its schema element once per validation.
enum class ParticleKind { element, sequence, choice, all, group, any, other };
struct ParticleInfo {
  ParticleKind kind = ParticleKind::other;
  std::size_t min = 1;
  std::size_t max = 1;
  std::vector<Node> children;  // model groups: their particles; a group reference: the group's first one
  std::string local;           // element: the name the instance must have
  std::string ns;
  std::string display;
};

// A named type looked up from a referring schema.
struct NamedType {
  enum class Kind { builtin, complex, simple, missing } kind = Kind::missing;
  Node node;
};

// What validating against an element declaration needs, read once per validation.
struct DeclarationInfo {
  bool isRef = false;
  Node refTarget;  // the referenced global element, when found
  bool nillable = false;
  std::optional<QName> type;
  const NamedType* named = nullptr;  // `type` looked up, once needed
  Node inlineComplex;
  Node inlineSimple;
};

// The capped error list.
class Errors {
 public:
  explicit Errors(Language language) : language_(language) {}
  void add(std::string error) {
    if (closed_) return;
    if (items_.size() == maxSchemaErrors) {
      items_.push_back(text::message(language_, "validate.more"));
      closed_ = true;
      return;
    }
    items_.push_back(std::move(error));
  }
  bool full() const { return closed_; }
  // Nothing more is recorded.
  void close() { closed_ = true; }
  std::vector<std::string> take() { return std::move(items_); }

 private:
  Language language_;
  std::vector<std::string> items_;
  bool closed_ = false;
};

std::string str(std::string_view view) { return std::string(view); }

std::string displayName(std::string_view ns, std::string_view local) {
  return ns.empty() ? str(local) : "{" + str(ns) + "}" + str(local);
}
std::string displayName(const xmlNode* el) { return displayName(xml::namespaceOf(el), xml::localName(el)); }

// The name of an attribute as written (with its prefix).
std::string writtenName(const xmlAttr* attr) {
  std::string local = reinterpret_cast<const char*>(attr->name);
  if (attr->ns && attr->ns->prefix) return reinterpret_cast<const char*>(attr->ns->prefix) + (":" + local);
  return local;
}

std::string attrValue(const xmlAttr* attr) {
  std::string value;
  for (const xmlNode* child = attr->children; child; child = child->next)
    if (child->content) value += reinterpret_cast<const char*>(child->content);
  return value;
}

std::optional<std::string> instanceAttribute(const xmlNode* el, std::string_view ns, std::string_view local) {
  for (const xmlAttr* attr = el->properties; attr; attr = attr->next) {
    std::string_view attrNs = attr->ns && attr->ns->href ? reinterpret_cast<const char*>(attr->ns->href) : "";
    if (attrNs == ns && local == reinterpret_cast<const char*>(attr->name)) return attrValue(attr);
  }
  return std::nullopt;
}

const xmlNode* firstChildElement(const xmlNode* el) {
  for (const xmlNode* child = el->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return child;
  return nullptr;
}

// Text and CDATA directly below `el`.
std::string directText(const xmlNode* el) {
  std::string text;
  for (const xmlNode* child = el->children; child; child = child->next)
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
      text += reinterpret_cast<const char*>(child->content);
  return text;
}

bool isParticle(const xmlNode* el) {
  static constexpr std::string_view kinds[] = {"element", "sequence", "choice", "all", "group", "any"};
  return std::find(std::begin(kinds), std::end(kinds), xml::localName(el)) != std::end(kinds);
}

// The namespace rule of a wildcard (`namespace` of `any` or `anyAttribute`) for a name in `ns`.
bool wildcardAllows(Node wildcard, std::string_view ns) {
  std::string rule = xml::attributeOr(wildcard.el, "namespace", "##any");
  std::string_view target = wildcard.schema->targetNamespace;
  std::string_view rest = detail::trimXml(rule);
  if (rest == "##any") return true;
  if (rest == "##other") return !ns.empty() && ns != target;
  while (!rest.empty()) {
    auto end = rest.find_first_of(" \t\r\n");
    std::string_view token = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : detail::trimXml(rest.substr(end));
    if (token == "##targetNamespace" ? ns == target : token == "##local" ? ns.empty() : ns == token) return true;
  }
  return false;
}

std::size_t minOccurs(const xmlNode* el) {
  auto value = xml::attribute(el, "minOccurs");
  if (!value) return 1;
  auto trimmed = detail::trimXml(*value);
  std::size_t n = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return 1;
    n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), 1'000'000'000);
  }
  return trimmed.empty() ? 1 : n;
}

std::size_t maxOccurs(const xmlNode* el) {
  auto value = xml::attribute(el, "maxOccurs");
  if (!value) return 1;
  if (detail::trimXml(*value) == "unbounded") return std::numeric_limits<std::size_t>::max();
  auto trimmed = detail::trimXml(*value);
  std::size_t n = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return 1;
    n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), std::numeric_limits<std::size_t>::max() / 20);
  }
  return trimmed.empty() ? 1 : n;
}

// A restriction's base and facets as written.
struct Restriction {
  Node inlineBase;
  std::optional<QName> base;
  std::string baseName = "string";
  std::vector<detail::Facet> facets;
};

// What validations learn of a schema set, reusable by later ones on the same set.
struct Learned {
  std::map<std::pair<const SchemaInfo*, QName>, NamedType> namedTypes;
  std::unordered_map<const xmlNode*, Restriction> restrictions;
  std::unordered_map<const xmlNode*, const xmlNode*> varieties;  // simple type → its list, union or restriction
  detail::PatternCache patterns;
  std::map<const xmlNode*, ContentModel> models;
  std::map<const xmlNode*, bool> matchesEmpty;
  std::unordered_map<const xmlNode*, ParticleInfo> particles;
  std::unordered_map<const xmlNode*, DeclarationInfo> declarations;
};

class Validator {
 public:
  Validator(const SchemaSet& schemas, Learned& learned, Language language, std::size_t responseBytes)
      : schemas_(schemas),
        language_(language),
        errors_(language),
        learned_(learned),
        maxWork_(baseWork + workPerByte * responseBytes) {}

  Errors& errors() { return errors_; }
  Language language() const { return language_; }

  void error(std::string_view key, text::Arguments args = {}) { errors_.add(text::message(language_, key, args)); }

  const SchemaSet::Entry* find(SchemaKind kind, const QName& name, const SchemaInfo* referring) const {
    return schemas_.get(kind, name, referring);
  }

  const DeclarationInfo& declaration(Node decl) {
    auto it = learned_.declarations.find(decl.el);
    if (it != learned_.declarations.end()) return it->second;
    DeclarationInfo info;
    if (auto ref = xml::attribute(decl.el, "ref")) {
      info.isRef = true;
      if (const auto* target = find(SchemaKind::element, xml::resolveQName(decl.el, *ref), decl.schema))
        info.refTarget = {target->el, target->schema};
    }
    info.nillable = xml::attributeOr(decl.el, "nillable") == "true";
    if (auto type = xml::attribute(decl.el, "type")) info.type = xml::resolveQName(decl.el, *type);
    info.inlineComplex = {xml::firstChild(decl.el, definitions::ns::xsd, "complexType"), decl.schema};
    info.inlineSimple = {xml::firstChild(decl.el, definitions::ns::xsd, "simpleType"), decl.schema};
    return learned_.declarations.emplace(decl.el, std::move(info)).first->second;
  }

  // Validating an element against a declaration.
  void validateElement(const xmlNode* e, Node decl, const std::string& path) {
    if (!spend()) return;
    const DeclarationInfo& info = declaration(decl);
    if (info.isRef) {
      if (!info.refTarget.el || ++refNesting_ > maxTypeNesting) return;
      validateElement(e, info.refTarget, path);
      --refNesting_;
      return;
    }
    if (auto nil = instanceAttribute(e, xsiNamespace, "nil"); nil && detail::trimXml(*nil) == "true") {
      if (!info.nillable)
        error("validate.nilNotAllowed", {{"path", path}});
      else if (firstChildElement(e) || !detail::trimXml(directText(e)).empty())
        error("validate.nilNotEmpty", {{"path", path}});
      return;
    }
    if (auto type = instanceAttribute(e, xsiNamespace, "type")) {
      validateNamedType(e, xml::resolveQName(e, detail::trimXml(*type)), decl.schema, path);
      return;
    }
    if (info.type) {
      if (xml::namespacePart(*info.type) == definitions::ns::xsd) {
        validateNamedType(e, *info.type, decl.schema, path);
        return;
      }
      if (!info.named) resolveDeclaredType(decl, info);
      validateResolved(e, *info.type, *info.named, path);
      return;
    }
    if (info.inlineComplex.el) {
      validateComplex(e, info.inlineComplex, path);
      return;
    }
    if (info.inlineSimple.el) {
      if (textOnly(e, path)) addAll(simpleErrors(directText(e), info.inlineSimple, path));
    }
  }

  // Validating an element against a named type.
  void validateNamedType(const xmlNode* e, const QName& type, const SchemaInfo* referring, const std::string& path) {
    if (xml::namespacePart(type) == definitions::ns::xsd) {
      if (xml::localPart(type) == "anyType") return;
      if (!textOnly(e, path)) return;
      if (auto message = detail::builtinError(directText(e), xml::localPart(type), language_))
        errors_.add(path + ": " + *message);
      return;
    }
    validateResolved(e, type, namedType(type, referring), path);
  }

  void resolveDeclaredType(Node decl, const DeclarationInfo& info) {
    learned_.declarations[decl.el].named = &namedType(*info.type, decl.schema);
  }

  void validateResolved(const xmlNode* e, const QName& type, const NamedType& named, const std::string& path) {
    if (named.kind == NamedType::Kind::complex) {
      validateComplex(e, named.node, path);
      return;
    }
    if (named.kind == NamedType::Kind::simple) {
      if (textOnly(e, path)) addAll(simpleErrors(directText(e), named.node, path));
      return;
    }
    error("validate.noType", {{"path", path}, {"type", type}});
  }

  // A global complex type of that name, else a global simple type (not for built-ins).
  const NamedType& namedType(const QName& type, const SchemaInfo* referring) {
    auto key = std::make_pair(referring, type);
    auto it = learned_.namedTypes.find(key);
    if (it != learned_.namedTypes.end()) return it->second;
    NamedType named;
    if (const auto* complex = find(SchemaKind::complexType, type, referring))
      named = {NamedType::Kind::complex, {complex->el, complex->schema}};
    else if (const auto* simple = find(SchemaKind::simpleType, type, referring))
      named = {NamedType::Kind::simple, {simple->el, simple->schema}};
    return learned_.namedTypes.emplace(std::move(key), named).first->second;
  }

  // Validating complex content.
  void validateComplex(const xmlNode* e, Node type, const std::string& path) {
    if (++typeNesting_ > maxTypeNesting * 16) {  // instance depth is libxml2's to bound; this is a backstop
      --typeNesting_;
      return;
    }
    const ContentModel& model = contentModel(type);
    checkAttributes(e, model, path);
    if (model.simpleContent) {
      if (textOnly(e, path)) checkValue(directText(e), *model.simpleContent, path);
      --typeNesting_;
      return;
    }
    if (!model.mixed) {
      std::string text(detail::trimXml(directText(e)));
      if (!text.empty()) error("validate.noText", {{"path", path}, {"text", detail::firstCodePoints(text, 40)}});
    }
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = e->children; child; child = child->next)
      if (child->type == XML_ELEMENT_NODE) children.push_back(child);
    std::vector<Match> matches = matchChildren(children, model, path);
    for (const auto& match : matches) {
      if (errors_.full() || exhausted_) break;
      validateElement(match.instance, match.declaration, path + "/" + str(xml::localName(match.instance)));
    }
    --typeNesting_;
  }

  // The simple-type check: the errors it finds, not yet added.
  std::vector<std::string> simpleErrors(const std::string& text, Node type, const std::string& path) {
    std::vector<std::string> found;
    if (!spend() || simpleNesting_ >= maxTypeNesting) return found;
    ++simpleNesting_;
    if (const xmlNode* child = variety(type.el)) {
      std::string_view kind = xml::localName(child);
      if (kind == "list") found = listErrors(text, {child, type.schema}, path);
      else if (kind == "union") found = unionErrors(text, {child, type.schema}, path);
      else found = restrictionErrors(text, {child, type.schema}, path);
    }
    --simpleNesting_;
    return found;
  }

 private:
  bool spend() {
    if (++work_ <= maxWork_) return true;
    if (!exhausted_) {
      exhausted_ = true;
      error("validate.tooMuchWork");
      errors_.close();  // what follows would be an artefact of stopping
    }
    return false;
  }

  void addAll(const std::vector<std::string>& found) {
    for (const auto& e : found) errors_.add(e);
  }

  const xmlNode* variety(const xmlNode* simpleType) {
    auto [it, added] = learned_.varieties.try_emplace(simpleType, nullptr);
    if (added)
      for (const xmlNode* child : xml::schemaChildren(simpleType)) {
        std::string_view kind = xml::localName(child);
        if (kind == "list" || kind == "union" || kind == "restriction") {
          it->second = child;
          break;
        }
      }
    return it->second;
  }

  // "No child element": reports the first one and says whether the text may be checked.
  bool textOnly(const xmlNode* e, const std::string& path) {
    const xmlNode* child = firstChildElement(e);
    if (!child) return true;
    error("validate.textOnly", {{"path", path}, {"found", displayName(child)}});
    return false;
  }

  // Checking a value against a named type.
  void checkNamed(const std::string& text, const QName& type, const SchemaInfo* referring, const std::string& path,
                  std::vector<std::string>& out) {
    if (xml::namespacePart(type) == definitions::ns::xsd) {
      if (auto message = detail::builtinError(text, xml::localPart(type), language_)) out.push_back(path + ": " + *message);
      return;
    }
    const NamedType& named = namedType(type, referring);
    if (named.kind == NamedType::Kind::simple) {
      auto found = simpleErrors(text, named.node, path);
      out.insert(out.end(), found.begin(), found.end());
      return;
    }
    if (named.kind == NamedType::Kind::complex) {
      const ContentModel& model = contentModel(named.node);
      if (model.simpleContent && simpleNesting_ < maxTypeNesting) {
        ++simpleNesting_;
        checkValueInto(text, *model.simpleContent, path, out);
        --simpleNesting_;
      }
    }
  }

  void checkValueInto(const std::string& text, const ValueType& value, const std::string& path,
                      std::vector<std::string>& out) {
    if (value.name) {
      checkNamed(text, *value.name, value.inlineType.schema, path, out);
    } else if (value.inlineType.el) {
      auto found = simpleErrors(text, value.inlineType, path);
      out.insert(out.end(), found.begin(), found.end());
    }
  }

  void checkValue(const std::string& text, const ValueType& value, const std::string& path) {
    std::vector<std::string> out;
    checkValueInto(text, value, path, out);
    addAll(out);
  }

  // The declared type of an attribute or list item: `attr` names it, else an inline simple type.
  std::vector<std::string> typedErrors(const std::string& text, Node holder, const char* attr, const std::string& path) {
    std::vector<std::string> out;
    if (auto type = xml::attribute(holder.el, attr)) {
      checkNamed(text, xml::resolveQName(holder.el, *type), holder.schema, path, out);
    } else if (const auto* inline_ = xml::firstChild(holder.el, definitions::ns::xsd, "simpleType")) {
      out = simpleErrors(text, {inline_, holder.schema}, path);
    }
    return out;
  }

  std::vector<std::string> listErrors(const std::string& text, Node list, const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos) ++i;
      std::size_t start = i;
      while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) == std::string_view::npos) ++i;
      if (i == start) break;
      auto found = typedErrors(text.substr(start, i - start), list, "itemType", path);
      out.insert(out.end(), found.begin(), found.end());
      if (!spend()) break;
    }
    return out;
  }

  std::vector<std::string> unionErrors(const std::string& text, Node union_, const std::string& path) {
    std::string members = xml::attributeOr(union_.el, "memberTypes");
    std::size_t i = 0;
    while (i < members.size()) {
      while (i < members.size() && std::isspace(static_cast<unsigned char>(members[i]))) ++i;
      std::size_t start = i;
      while (i < members.size() && !std::isspace(static_cast<unsigned char>(members[i]))) ++i;
      if (i == start) break;
      std::vector<std::string> out;
      checkNamed(text, xml::resolveQName(union_.el, members.substr(start, i - start)), union_.schema, path, out);
      if (out.empty()) return {};
    }
    for (const xmlNode* member : xml::children(union_.el, definitions::ns::xsd, "simpleType"))
      if (simpleErrors(text, {member, union_.schema}, path).empty()) return {};
    return {text::message(language_, "validate.union", {{"path", path}, {"value", text}})};
  }

  const Restriction& restrictionOf(Node node) {
    auto it = learned_.restrictions.find(node.el);
    if (it != learned_.restrictions.end()) return it->second;
    Restriction r;
    if (const auto* inline_ = xml::firstChild(node.el, definitions::ns::xsd, "simpleType")) {
      r.inlineBase = {inline_, node.schema};
    } else if (auto base = xml::attribute(node.el, "base")) {
      r.base = xml::resolveQName(node.el, *base);
      r.baseName = str(xml::localPart(*r.base));
    }
    for (const xmlNode* child : xml::schemaChildren(node.el))
      r.facets.push_back({str(xml::localName(child)), xml::attributeOr(child, "value")});
    return learned_.restrictions.emplace(node.el, std::move(r)).first->second;
  }

  std::vector<std::string> restrictionErrors(const std::string& text, Node node, const std::string& path) {
    const Restriction& restriction = restrictionOf(node);
    std::vector<std::string> found;
    if (restriction.inlineBase.el) found = simpleErrors(text, restriction.inlineBase, path);
    else if (restriction.base) checkNamed(text, *restriction.base, node.schema, path, found);
    if (!found.empty()) return found;
    return detail::facetErrors(text, restriction.baseName, restriction.facets, path, learned_.patterns, language_);
  }

  // Content model of a complex type, built once per type and validation.
  const ContentModel& contentModel(Node type) {
    auto it = learned_.models.find(type.el);
    if (it != learned_.models.end()) return it->second;
    std::set<const xmlNode*> visited;
    ContentModel model = buildModel(type, visited);
    model.declared = declaredAttributes(model);
    return learned_.models.emplace(type.el, std::move(model)).first->second;
  }

  ContentModel buildModel(Node type, std::set<const xmlNode*>& visited) {
    ContentModel model;
    if (!visited.insert(type.el).second) return model;
    model.mixed = xml::attributeOr(type.el, "mixed") == "true";
    Node holder = type;
    const xmlNode* simple = xml::firstChild(type.el, definitions::ns::xsd, "simpleContent");
    const xmlNode* content = simple ? simple : xml::firstChild(type.el, definitions::ns::xsd, "complexContent");
    if (content) {
      if (xml::attributeOr(content, "mixed") == "true") model.mixed = true;
      const xmlNode* derivation = xml::firstChild(content, definitions::ns::xsd, "extension");
      bool extension = derivation != nullptr;
      if (!derivation) derivation = xml::firstChild(content, definitions::ns::xsd, "restriction");
      if (!derivation) return model;
      QName base = xml::resolveQName(derivation, xml::attributeOr(derivation, "base"));
      const SchemaSet::Entry* baseType = xml::namespacePart(base) == definitions::ns::xsd
                                             ? nullptr
                                             : find(SchemaKind::complexType, base, type.schema);
      if (baseType) {
        ContentModel inherited = buildModel({baseType->el, baseType->schema}, visited);
        model.attributes = std::move(inherited.attributes);
        model.anyAttributes = std::move(inherited.anyAttributes);
        model.simpleContent = std::move(inherited.simpleContent);
        if (extension) model.particles = std::move(inherited.particles);
      }
      if (simple) {
        if (!baseType) model.simpleContent = ValueType{base, {nullptr, type.schema}};
        else if (!model.simpleContent)
          model.simpleContent = ValueType{"{" + str(definitions::ns::xsd) + "}string", {nullptr, type.schema}};
      }
      holder = {derivation, type.schema};
    }
    std::set<const xmlNode*> groupsSeen;
    for (const xmlNode* child : xml::schemaChildren(holder.el)) {
      std::string_view kind = xml::localName(child);
      if (kind == "sequence" || kind == "choice" || kind == "all" || kind == "group") model.particles.push_back({child, type.schema});
      else if (kind == "attribute") model.attributes.push_back({child, type.schema});
      else if (kind == "attributeGroup") addAttributeGroup(model, {child, type.schema}, groupsSeen);
      else if (kind == "anyAttribute") model.anyAttributes.push_back({child, type.schema});
    }
    return model;
  }

  void addAttributeGroup(ContentModel& model, Node reference, std::set<const xmlNode*>& seen) {
    auto ref = xml::attribute(reference.el, "ref");
    if (!ref) return;
    const auto* group = find(SchemaKind::attributeGroup, xml::resolveQName(reference.el, *ref), reference.schema);
    if (!group || !seen.insert(group->el).second) return;
    for (const xmlNode* child : xml::schemaChildren(group->el)) {
      std::string_view kind = xml::localName(child);
      if (kind == "attribute") model.attributes.push_back({child, group->schema});
      else if (kind == "attributeGroup") addAttributeGroup(model, {child, group->schema}, seen);
      else if (kind == "anyAttribute") model.anyAttributes.push_back({child, group->schema});
    }
  }

  std::vector<DeclaredAttribute> declaredAttributes(const ContentModel& model) {
    std::vector<DeclaredAttribute> declared;
    for (const Node& attribute : model.attributes) {
      std::string use = xml::attributeOr(attribute.el, "use");
      if (use == "prohibited") continue;
      DeclaredAttribute d;
      d.required = use == "required";
      if (auto ref = xml::attribute(attribute.el, "ref")) {
        QName name = xml::resolveQName(attribute.el, *ref);
        d.name = str(xml::localPart(name));
        d.ns = str(xml::namespacePart(name));
        const auto* global = find(SchemaKind::attribute, name, attribute.schema);
        d.typeHolder = global ? Node{global->el, global->schema} : Node{};
      } else {
        d.name = xml::attributeOr(attribute.el, "name");
        auto form = xml::attribute(attribute.el, "form");
        bool qualified = form ? *form == "qualified" : attribute.schema->attributesQualified;
        d.ns = qualified ? attribute.schema->targetNamespace : "";
        d.typeHolder = attribute;
      }
      declared.push_back(std::move(d));
    }
    return declared;
  }

  // Attributes of an instance element.
  void checkAttributes(const xmlNode* e, const ContentModel& model, const std::string& path) {
    const auto& declared = model.declared;
    for (const auto& d : declared)
      if (d.required && !instanceAttribute(e, d.ns, d.name)) error("validate.attributeMissing", {{"path", path}, {"name", d.name}});
    for (const xmlAttr* attr = e->properties; attr; attr = attr->next) {
      std::string_view ns = attr->ns && attr->ns->href ? reinterpret_cast<const char*>(attr->ns->href) : "";
      if (ns == xsiNamespace || ns == xmlNamespace) continue;
      std::string_view local = reinterpret_cast<const char*>(attr->name);
      auto it = std::find_if(declared.begin(), declared.end(),
                             [&](const DeclaredAttribute& d) { return d.name == local && d.ns == ns; });
      if (it == declared.end()) {
        bool open = std::any_of(model.anyAttributes.begin(), model.anyAttributes.end(),
                                [&](const Node& wildcard) { return wildcardAllows(wildcard, ns); });
        if (!open) error("validate.attributeUnknown", {{"path", path}, {"name", writtenName(attr)}});
        continue;
      }
      if (it->typeHolder.el) addAll(typedErrors(attrValue(attr), it->typeHolder, "type", path + "/@" + writtenName(attr)));
    }
  }

  // Matching child elements against a content model.
  struct MatchState {
    std::vector<const xmlNode*> children;
    std::vector<Match> matches;
    long furthest = -1;
    std::vector<std::string> expected;
  };

  std::vector<Match> matchChildren(std::vector<const xmlNode*> children, const ContentModel& model,
                                   const std::string& path) {
    MatchState state{std::move(children), {}, -1, {}};
    state.matches.reserve(state.children.size());
    std::size_t position = 0;
    bool failed = false;
    for (const Node& particle : model.particles) {
      auto next = matchBounded(state, particle, position, 0);
      if (!next) {
        failed = true;
        break;
      }
      position = *next;
    }
    if (failed || position < state.children.size()) {
      long offending = std::max<long>(state.furthest, failed ? 0 : static_cast<long>(position));
      std::string list;
      for (const auto& name : state.expected)
        list = list.empty() ? name : text::message(language_, "validate.or", {{"a", list}, {"b", name}});
      if (offending < static_cast<long>(state.children.size())) {
        const std::string name = displayName(state.children[offending]);
        if ((failed || state.furthest >= static_cast<long>(position)) && !list.empty())
          error("validate.elementUnexpectedExpected", {{"path", path}, {"name", name}, {"expected", list}});
        else
          error("validate.elementUnexpected", {{"path", path}, {"name", name}});
      } else if (list.empty()) {
        error("validate.elementMissing", {{"path", path}});
      } else {
        error("validate.elementMissingOf", {{"path", path}, {"expected", list}});
      }
    }
    return std::move(state.matches);
  }

  const ParticleInfo& info(Node particle) {
    auto it = learned_.particles.find(particle.el);
    if (it != learned_.particles.end()) return it->second;
    ParticleInfo info;
    info.min = minOccurs(particle.el);
    info.max = maxOccurs(particle.el);
    static const std::pair<std::string_view, ParticleKind> kinds[] = {
        {"element", ParticleKind::element}, {"sequence", ParticleKind::sequence}, {"choice", ParticleKind::choice},
        {"all", ParticleKind::all},         {"group", ParticleKind::group},       {"any", ParticleKind::any},
    };
    for (auto [name, kind] : kinds)
      if (xml::localName(particle.el) == name) info.kind = kind;
    if (info.kind == ParticleKind::sequence || info.kind == ParticleKind::choice || info.kind == ParticleKind::all) {
      for (const xmlNode* child : xml::schemaChildren(particle.el))
        if (isParticle(child)) info.children.push_back({child, particle.schema});
    } else if (info.kind == ParticleKind::group) {
      auto ref = xml::attribute(particle.el, "ref");
      const auto* group = ref ? find(SchemaKind::group, xml::resolveQName(particle.el, *ref), particle.schema) : nullptr;
      if (group)
        for (const xmlNode* child : xml::schemaChildren(group->el))
          if (isParticle(child)) {
            info.children.push_back({child, group->schema});
            break;
          }
    } else if (info.kind == ParticleKind::element) {
      elementTarget(particle, info);
    }
    return learned_.particles.emplace(particle.el, std::move(info)).first->second;
  }

  void elementTarget(Node particle, ParticleInfo& info) {
    if (auto ref = xml::attribute(particle.el, "ref")) {
      QName name = xml::resolveQName(particle.el, *ref);
      info.local = str(xml::localPart(name));
      const auto* target = find(SchemaKind::element, name, particle.schema);
      info.ns = target ? target->schema->targetNamespace : str(xml::namespacePart(name));
    } else {
      info.local = xml::attributeOr(particle.el, "name");
      bool global = particle.el->parent && xml::is(particle.el->parent, definitions::ns::xsd, "schema");
      auto form = xml::attribute(particle.el, "form");
      bool qualified = global || (form ? *form == "qualified" : particle.schema->elementsQualified);
      info.ns = qualified ? particle.schema->targetNamespace : "";
    }
    info.display = displayName(info.ns, info.local);
  }

  std::optional<std::size_t> matchBounded(MatchState& state, Node particle, std::size_t position, int depth) {
    const ParticleInfo& particleInfo = info(particle);
    std::size_t min = particleInfo.min;
    std::size_t max = particleInfo.max;
    std::size_t count = 0;
    std::size_t current = position;
    while (count < max) {
      std::size_t saved = state.matches.size();
      auto next = matchOnce(state, particle, current, depth);
      if (!next) {
        state.matches.resize(saved);
        break;
      }
      ++count;
      bool consumed = *next != current;
      current = *next;
      if (!consumed) break;
    }
    if (count >= min || (count > 0 && canMatchEmpty(particle, depth))) return current;
    return std::nullopt;
  }

  std::optional<std::size_t> matchOnce(MatchState& state, Node particle, std::size_t position, int depth) {
    if (!spend() || depth > maxParticleNesting) return position;
    const ParticleInfo& particleInfo = info(particle);
    switch (particleInfo.kind) {
      case ParticleKind::element: return matchElement(state, particle, particleInfo, position);
      case ParticleKind::sequence:
        for (const Node& child : particleInfo.children) {
          auto next = matchBounded(state, child, position, depth + 1);
          if (!next) return std::nullopt;
          position = *next;
        }
        return position;
      case ParticleKind::choice: {
        bool empty = false;
        for (const Node& child : particleInfo.children) {
          std::size_t saved = state.matches.size();
          auto next = matchBounded(state, child, position, depth + 1);
          if (next.value_or(position) > position) return next;
          state.matches.resize(saved);
          empty = empty || next.has_value();
        }
        if (empty) return position;
        return std::nullopt;
      }
      case ParticleKind::all: return matchAll(state, particleInfo, position, depth);
      case ParticleKind::group:
        if (particleInfo.children.empty()) return position;
        return matchOnce(state, particleInfo.children.front(), position, depth + 1);
      case ParticleKind::any:
        if (position < state.children.size() && wildcardAllows(particle, xml::namespaceOf(state.children[position])))
          return position + 1;
        return std::nullopt;
      case ParticleKind::other: break;
    }
    return position;
  }

  std::optional<std::size_t> matchElement(MatchState& state, Node particle, const ParticleInfo& target,
                                          std::size_t position) {
    if (position < state.children.size()) {
      const xmlNode* child = state.children[position];
      if (xml::localName(child) == target.local && xml::namespaceOf(child) == target.ns) {
        state.matches.push_back({child, particle});
        return position + 1;
      }
    }
    long at = static_cast<long>(position);
    if (at >= state.furthest) {
      if (at > state.furthest) state.expected.clear();
      state.furthest = at;
      if (std::find(state.expected.begin(), state.expected.end(), target.display) == state.expected.end())
        state.expected.push_back(target.display);
    }
    return std::nullopt;
  }

  std::optional<std::size_t> matchAll(MatchState& state, const ParticleInfo& all, std::size_t position, int depth) {
    std::vector<Node> remaining = all.children;
    bool progress = true;
    while (progress && position < state.children.size()) {
      progress = false;
      for (auto it = remaining.begin(); it != remaining.end(); ++it) {
        std::size_t saved = state.matches.size();
        auto next = matchOnce(state, *it, position, depth + 1);
        if (next.value_or(position) > position) {
          position = *next;
          remaining.erase(it);
          progress = true;
          break;
        }
        state.matches.resize(saved);
      }
    }
    bool done = std::all_of(remaining.begin(), remaining.end(), [this](const Node& n) { return info(n).min == 0; });
    if (done) return position;
    return std::nullopt;
  }

  bool canMatchEmpty(Node particle, int depth) {
    auto it = learned_.matchesEmpty.find(particle.el);
    if (it != learned_.matchesEmpty.end()) return it->second;
    learned_.matchesEmpty[particle.el] = false;  // a cycle through this particle does not make it empty
    MatchState empty;
    auto end = matchOnce(empty, particle, 0, depth);
    bool result = end && *end == 0;
    learned_.matchesEmpty[particle.el] = result;
    return result;
  }

  const SchemaSet& schemas_;
  Language language_;
  Errors errors_;
  Learned& learned_;
  std::size_t maxWork_;
  std::size_t work_ = 0;
  bool exhausted_ = false;
  int refNesting_ = 0;
  int typeNesting_ = 0;
  int simpleNesting_ = 0;
};

std::string bodyExpected(Language language, const std::string& expected, const std::string& found) {
  return text::message(language, "validate.bodyExpected", {{"expected", expected}, {"found", found}});
}

void validateRpc(Validator& v, const std::string& targetNamespace, const definitions::ParsedOperation& operation,
                 const std::vector<const xmlNode*>& body) {
  std::string wrapperName = operation.name + "Response";
  if (body.empty()) {
    v.error("validate.emptyBody", {{"name", wrapperName}});
    return;
  }
  for (std::size_t i = 1; i < body.size(); ++i) v.error("validate.elementUnexpected", {{"path", "/Body"}, {"name", displayName(body[i])}});
  const xmlNode* wrapper = body.front();
  std::string ns = operation.output->namespace_.value_or(targetNamespace);
  if (xml::localName(wrapper) != wrapperName || xml::namespaceOf(wrapper) != ns)
    v.errors().add(bodyExpected(v.language(), "{" + ns + "}" + wrapperName, displayName(wrapper)));
  std::string wrapperPath = "/" + str(xml::localName(wrapper));
  auto children = xml::children(wrapper);
  for (const auto& part : operation.output->parts) {
    std::string path = wrapperPath + "/" + part.name;
    auto found = std::find_if(children.begin(), children.end(),
                              [&](const xmlNode* child) { return xml::localName(child) == part.name; });
    if (found == children.end()) v.error("validate.partMissing", {{"path", path}});
    else if (part.type) v.validateNamedType(*found, *part.type, nullptr, path);
  }
}

void validateDocument(Validator& v, const definitions::ParsedOperation& operation,
                      const std::vector<const xmlNode*>& body, const SchemaSet& schemas) {
  std::size_t position = 0;
  for (const auto& part : operation.output->parts) {
    if (!part.element) continue;
    const auto* declaration = schemas.get(SchemaKind::element, *part.element);
    if (!declaration) {
      v.error("validate.noElement", {{"name", *part.element}});
      ++position;
      continue;
    }
    if (position >= body.size()) {
      v.error("validate.bodyElementMissing", {{"name", *part.element}});
      continue;
    }
    const xmlNode* child = body[position++];
    std::string expected = part.element->starts_with("{}") ? part.element->substr(2) : *part.element;
    if (displayName(child) == expected)
      v.validateElement(child, {declaration->el, declaration->schema}, "/" + str(xml::localName(child)));
    else
      v.errors().add(bodyExpected(v.language(), *part.element, displayName(child)));
  }
  for (std::size_t i = position; i < body.size(); ++i)
    v.error("validate.elementUnexpected", {{"path", "/Body"}, {"name", displayName(body[i])}});
}

}  // namespace

namespace {

std::vector<std::string> validateWith(std::string_view response, const SchemaSet& schemas, const std::string& targetNamespace,
                                      Learned& learned, const definitions::ParsedOperation& operation,
                                      std::string_view soapVersion, Language language) {
  auto one = [&](std::string_view key, text::Arguments args = {}) {
    return std::vector<std::string>{text::message(language, key, args)};
  };
  auto parsed = definitions::parseXml(response, "response.xml");
  if (!parsed.doc) return one("validate.notXml");
  const xmlNode* envelope = parsed.doc->root();
  std::string_view envelopeNs = xml::namespaceOf(envelope);
  bool isEnvelope = xml::localName(envelope) == "Envelope" &&
                    (envelopeNs == definitions::ns::soap11Envelope || envelopeNs == definitions::ns::soap12Envelope);
  if (!isEnvelope) {
    std::string name = envelope->ns && envelope->ns->prefix
                           ? reinterpret_cast<const char*>(envelope->ns->prefix) + (":" + str(xml::localName(envelope)))
                           : str(xml::localName(envelope));
    return one("validate.noEnvelope", {{"name", name}});
  }
  std::string_view expectedNs = soapVersion == "1.2" ? definitions::ns::soap12Envelope : definitions::ns::soap11Envelope;
  if (envelopeNs != expectedNs) return one("validate.version", {{"version", str(soapVersion)}});
  const xmlNode* body = xml::firstChild(envelope, envelopeNs, "Body");
  if (!body) return one("validate.noBody");
  auto children = xml::children(body);
  if (!xml::children(body, envelopeNs, "Fault").empty()) return {};
  if (!operation.output) return children.empty() ? std::vector<std::string>{} : one("validate.noOutput");
  Validator validator(schemas, learned, language, response.size());
  if (operation.style == "rpc") validateRpc(validator, targetNamespace, operation, children);
  else validateDocument(validator, operation, children, schemas);
  return validator.errors().take();
}

}  // namespace

std::vector<std::string> validateSoapResponse(std::string_view response, const definitions::ParsedWsdl& wsdl,
                                              const definitions::ParsedOperation& operation,
                                              std::string_view soapVersion, Language language) {
  Learned learned;
  return validateWith(response, wsdl.schemas, wsdl.targetNamespace, learned, operation, soapVersion, language);
}

struct SchemaValidator::Cache {
  std::mutex mutex;
  Learned learned;
};

SchemaValidator::SchemaValidator(const definitions::ParsedWsdl& wsdl)
    : schemas_(wsdl.schemas), targetNamespace_(wsdl.targetNamespace), cache_(std::make_unique<Cache>()) {}
SchemaValidator::~SchemaValidator() = default;
SchemaValidator::SchemaValidator(SchemaValidator&&) noexcept = default;
SchemaValidator& SchemaValidator::operator=(SchemaValidator&&) noexcept = default;

std::vector<std::string> SchemaValidator::validate(std::string_view response, const definitions::ParsedOperation& operation,
                                                   std::string_view soapVersion, Language language) const {
  std::lock_guard lock(cache_->mutex);
  return validateWith(response, schemas_, targetNamespace_, cache_->learned, operation, soapVersion, language);
}

std::optional<OperationOf> findOperation(const definitions::ParsedWsdl& wsdl, std::string_view binding,
                                         std::string_view operation) {
  for (const auto& interface : wsdl.interfaces) {
    if (!binding.empty() && interface.bindingName != binding && interface.name != binding) continue;
    for (const auto& candidate : interface.operations)
      if (candidate.name == operation) return OperationOf{&interface, &candidate};
  }
  return std::nullopt;
}

}  // namespace velmora::definitions
