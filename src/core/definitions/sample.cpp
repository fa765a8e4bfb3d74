// The sample writer: walks the schema from each message part and writes every element and
// attribute once, "?" for values, comments for occurrences and choices.
#include "core/definitions/sample.h"

#include "core/definitions/xml_document.h"
#include "core/text/js.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace velmora::definitions {

namespace {

constexpr std::string_view placeholder = "?";
constexpr std::string_view recursionCut = "<!--rekursive Struktur, hier abgebrochen-->";
constexpr std::string_view anyElement = "<!--beliebiges Element erlaubt-->";
constexpr std::string_view xmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Bounds that keep hostile schemas (deep chains of distinct types or groups, fan-outs that
// grow exponentially) from exhausting the stack or memory. Real schemas stay far below them.
constexpr int maxNesting = 400;
constexpr std::size_t maxLines = 200000;

using Lines = std::vector<std::string>;

// Three blanks for a level, so level 2, the children of Header and Body, starts after six.
std::string indent(int level) { return std::string(static_cast<std::size_t>(level) * 3, ' '); }

// Handles values that stand in double quotes, so single quotes can stay. Working character by
// character keeps the ampersands it adds from being escaped again.
std::string escapeAttribute(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The inside of a complex type, gathered before its start tag is written, because the attributes
// must be known by then. When text is set, the element holds a value and lines stays unused.
struct Content {
  std::vector<std::string> attributes;
  Lines lines;
  bool text = false;
};

// Writes the parts of one envelope. Prefixes and the line count build up across the calls, so one
// writer serves header and body together, and its declarations are complete only after the last
// part is written.
class SampleWriter {
 public:
  SampleWriter(const SchemaSet& schemas, text::Language language) : schemas_(schemas), language_(language) {}

  // Updates the three records of a prefix together: the set of taken names, the lookup by
  // namespace and the ordered list for the declarations. The last step moves the prefix, so it has
  // to come last.
  void reserve(std::string_view ns, std::string prefix) {
    used_.insert(prefix);
    prefixes_.emplace(std::string(ns), prefix);
    reserved_.emplace_back(std::move(prefix), std::string(ns));
  }

  // Prefix declarations in order of first use.
  const std::vector<std::pair<std::string, std::string>>& reserved() const { return reserved_; }

  // Asking for a tag also reserves a prefix for a new namespace, so the order of calls sets the
  // order of the declarations. A name without a namespace stays without a prefix.
  std::string tag(std::string_view ns, std::string_view local) {
    if (ns.empty()) return std::string(local);
    return prefixFor(ns) + ":" + std::string(local);
  }

  // The budget is counted here for the whole envelope. Once it is used up, further lines are
  // dropped silently.
  void emit(Lines& out, int level, std::string_view text) {
    if (exhausted()) return;
    ++lineCount_;
    out.push_back(indent(level) + std::string(text));
  }

  // An element part is written as that global element in its own schema. A type part has no
  // element of its own, so the part's name is used, without a namespace. A part with neither
  // writes nothing.
  void writePart(const MessagePart& part, int level, Lines& out) {
    if (part.element) {
      if (const auto* entry = schemas_.get(SchemaKind::element, *part.element)) {
        writeElement(entry->el, entry->schema, level, true, out);
      } else {
        comment(out, level, message("sample.notInSchema", {{"name", std::string(xml::localPart(*part.element))}}));
      }
    } else if (part.type) {
      writeTyped(part.name, "", *part.type, nullptr, level, out);
    }
  }

 private:
  // Counts nesting for the duration of one write; false once too deep or out of budget.
  class Nesting {
   public:
    // Counts before ok() is asked, so the outermost write is 1, the 400th still passes and the
    // 401st fails. The destructor counts down in both cases, which keeps the number right on early
    // returns.
    explicit Nesting(SampleWriter& writer) : writer_(writer) { ++writer_.nesting_; }
    ~Nesting() { --writer_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool ok() const { return writer_.nesting_ <= maxNesting && !writer_.exhausted(); }

   private:
    SampleWriter& writer_;
  };

  // Pushes a definition for the duration of one write.
  class Visit {
   public:
    // The destructor removes the last entry, so visits on the same stack must end in reverse order
    // of their start. Keeping them as local variables ensures that.
    Visit(std::vector<const xmlNode*>& stack, const xmlNode* node) : stack_(stack) { stack_.push_back(node); }
    ~Visit() { stack_.pop_back(); }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

   private:
    std::vector<const xmlNode*>& stack_;
  };

  // Compares nodes, not names, so two definitions with the same local name do not count as a
  // repeat.
  static bool contains(const std::vector<const xmlNode*>& stack, const xmlNode* node) {
    return std::find(stack.begin(), stack.end(), node) != stack.end();
  }

  bool exhausted() const { return lineCount_ >= maxLines; }

  std::string message(std::string_view key, const text::Arguments& arguments = {}) const {
    return text::message(language_, key, arguments);
  }

  void comment(Lines& out, int level, const std::string& text) { emit(out, level, "<!--" + text + "-->"); }

  std::string prefixFor(std::string_view ns) {
    // The xml prefix is bound by definition and must not be declared.
    if (ns == xmlNamespace) return "xml";
    if (auto it = prefixes_.find(std::string(ns)); it != prefixes_.end()) return it->second;
    std::string prefix;
    auto preferred = schemas_.preferredPrefix(ns);
    // The schema's own prefix is taken if it is still free. Prefixes starting with "xml" are
    // reserved by the XML namespace rules, so a generated one is used instead.
    if (preferred && !used_.count(*preferred) && preferred->rfind("xml", 0) != 0) {
      prefix = *preferred;
    } else {
      // The empty prefix starts the loop. If "ns1" is taken, the first round sets "ns1", the test
      // finds it in use, and the second round sets "ns2" and stops.
      for (int n = 1; prefix.empty() || used_.count(prefix); ++n) prefix = "ns" + std::to_string(n);
    }
    reserve(ns, prefix);
    return prefix;
  }

  // Gives the remark on how often a particle may occur. A minimum of 0 with a maximum of 5 is an
  // optional repeat, 1 with 5 is a repeat with a minimum, 0 with 1 is optional, and 1 with 1 needs
  // no remark.
  std::optional<std::string> occurrence(const xmlNode* node) const {
    std::string min = xml::attributeOr(node, "minOccurs", "1");
    std::string max = xml::attributeOr(node, "maxOccurs", "1");
    if (max == "unbounded" || text::jsNumberFromText(max) > 1) {
      std::string upper = max == "unbounded" ? message("sample.unbounded") : message("sample.upTo", {{"max", max}});
      if (min == "0") return message("sample.optionalRepeat", {{"upper", upper}});
      return message("sample.minRepeat", {{"min", min}, {"upper", upper}});
    }
    if (min == "0") return message("sample.optional");
    return std::nullopt;
  }

  // Writes an element declaration, following a reference to its global declaration. The schema is
  // the one the declaration stands in, since its namespace and form defaults apply. With topLevel
  // set no occurrence is written, because occurrences belong to the place of use.
  void writeElement(const xmlNode* el, const SchemaInfo* schema, int level, bool topLevel, Lines& out) {
    Nesting nesting(*this);
    if (!nesting.ok()) return;
    if (!topLevel)
      if (auto text = occurrence(el)) comment(out, level, *text);
    if (auto ref = xml::attribute(el, "ref")) {
      // The name is resolved where the reference stands, but the element found is written with its
      // own schema, which may have another namespace.
      const auto* entry = schemas_.get(SchemaKind::element, xml::resolveQName(el, *ref), schema);
      if (!entry) {
        comment(out, level, message("sample.notFound", {{"name", *ref}}));
      } else if (!contains(refs_, entry->el)) {  // a global element that refers to itself writes nothing
        Visit visit(refs_, entry->el);
        writeElement(entry->el, entry->schema, level, true, out);
      }
      return;
    }
    std::string name = xml::attributeOr(el, "name");
    // An abstract element may not appear in a document itself, so a remark takes its place.
    if (xml::attributeOr(el, "abstract") == "true") {
      emit(out, level, "<!--abstraktes Element " + name + " (Substitution erforderlich)-->");
      return;
    }
    auto form = xml::attribute(el, "form");
    // Global elements carry the target namespace. A local one follows its form attribute, and
    // without that the schema's default. With an unqualified default and no form, the name is
    // written without a prefix.
    bool qualified = topLevel || (form ? *form == "qualified" : schema->elementsQualified);
    std::string ns = qualified ? schema->targetNamespace : "";
    if (auto type = xml::attribute(el, "type")) {
      writeTyped(name, ns, xml::resolveQName(el, *type), schema, level, out);
    } else if (const xmlNode* complex = xml::firstChild(el, ns::xsd, "complexType")) {
      writeComplex(name, ns, complex, schema, level, out);
    } else {
      // Reached by elements with an inline simple type or with no type; both take a plain value.
      writeLeaf(name, ns, level, out);
    }
  }

  void writeLeaf(std::string_view name, std::string_view ns, int level, Lines& out) {
    std::string t = tag(ns, name);
    emit(out, level, "<" + t + ">" + std::string(placeholder) + "</" + t + ">");
  }

  void writeTyped(std::string_view name, std::string_view ns, const QName& type, const SchemaInfo* referring,
                  int level, Lines& out) {
    // Built-in types go straight to a plain value. So do names not found as complex types, which
    // covers the simple types of a schema.
    if (xml::namespacePart(type) != ns::xsd)
      if (const auto* entry = schemas_.get(SchemaKind::complexType, type, referring)) {
        writeComplex(name, ns, entry->el, entry->schema, level, out);
        return;
      }
    writeLeaf(name, ns, level, out);
  }

  // Writes an element with a complex type. The content is gathered first, then the form is chosen:
  // a value on one line, an empty element, or a start tag, the child lines and an end tag.
  void writeComplex(std::string_view name, std::string_view ns, const xmlNode* definition, const SchemaInfo* schema,
                    int level, Lines& out) {
    // Asked for before the content is read, so the element's prefix is declared ahead of those of
    // its children.
    std::string t = tag(ns, name);
    Nesting nesting(*this);
    // A type that is already being written ends here. For a Node type with a child of type Node,
    // the outer element is written in full and the child becomes an empty element with the remark.
    if (contains(types_, definition) || !nesting.ok()) {
      emit(out, level, "<" + t + "/>" + std::string(recursionCut));
      return;
    }
    Content content;
    {
      Visit visit(types_, definition);
      // One level deeper, because these lines will stand between the start and end tags.
      content = contentOf(definition, schema, level + 1);
    }
    std::string attributes;
    for (const auto& attribute : content.attributes) attributes += " " + attribute + "=\"" + std::string(placeholder) + "\"";
    if (content.text) {
      emit(out, level, "<" + t + attributes + ">" + std::string(placeholder) + "</" + t + ">");
    } else if (content.lines.empty()) {
      emit(out, level, "<" + t + attributes + "/>");
    } else {
      emit(out, level, "<" + t + attributes + ">");
      // These lines were indented and counted when they were first emitted. Sending them through
      // emit again would indent them twice and use up the budget twice.
      for (auto& line : content.lines) out.push_back(std::move(line));
      emit(out, level, "</" + t + ">");
    }
  }

  // Gathers attributes and child lines of a complex type. Without simpleContent or complexContent
  // the definition's own children are read. Otherwise the base type is read first and the
  // derivation is added to it.
  Content contentOf(const xmlNode* definition, const SchemaInfo* schema, int level) {
    Content content;
    const xmlNode* model = xml::firstChild(definition, ns::xsd, "simpleContent");
    bool simple = model != nullptr;
    if (!model) model = xml::firstChild(definition, ns::xsd, "complexContent");
    if (!model) {
      collect(definition, schema, level, content);
      return content;
    }
    // Must be set before collect runs, because collect leaves out child elements when the content
    // is a value.
    content.text = simple;
    const xmlNode* derivation = xml::firstChild(model, ns::xsd, "extension");
    bool extension = derivation != nullptr;
    if (!derivation) derivation = xml::firstChild(model, ns::xsd, "restriction");
    if (!derivation) return content;
    if (auto base = xml::attribute(derivation, "base")) {
      const auto* entry = schemas_.get(SchemaKind::complexType, xml::resolveQName(derivation, *base), schema);
      // The base is put on the same stack as the types being written, so a chain of bases that
      // returns to itself stops. A base that is not a known complex type, such as a built-in type,
      // adds nothing.
      if (entry && !contains(types_, entry->el)) {
        Content inherited;
        {
          Visit visit(types_, entry->el);
          Nesting nesting(*this);
          if (nesting.ok()) inherited = contentOf(entry->el, entry->schema, level);
        }
        content.attributes = std::move(inherited.attributes);
        // An extension adds to the base's children, while a restriction states its whole content
        // again. If the base has a and b, an extension with c gives a, b, c, and a restriction
        // listing a gives a alone. Attributes are inherited in both cases.
        if (extension && !simple) content.lines = std::move(inherited.lines);
      }
    }
    collect(derivation, schema, level, content);
    return content;
  }

  // Sorts the children of a type or derivation into child lines and attributes. Other children,
  // such as annotations, are passed over.
  void collect(const xmlNode* node, const SchemaInfo* schema, int level, Content& content) {
    for (const xmlNode* child : xml::schemaChildren(node)) {
      auto local = xml::localName(child);
      if (local == "sequence" || local == "choice" || local == "all" || local == "group") {
        if (!content.text) writeParticle(child, schema, level, content.lines);
      } else if (local == "attribute") {
        addAttribute(child, schema, content.attributes);
      } else if (local == "attributeGroup") {
        addAttributeGroup(child, schema, content.attributes);
      }
    }
  }

  // Writes one particle of a content model and calls itself for nested ones. A choice writes its
  // alternatives one after another, with a comment giving their number, so that the user can
  // delete the unwanted ones.
  void writeParticle(const xmlNode* node, const SchemaInfo* schema, int level, Lines& out) {
    Nesting nesting(*this);
    if (!nesting.ok()) return;
    auto local = xml::localName(node);
    if (local == "element") {
      writeElement(node, schema, level, false, out);
    } else if (local == "sequence" || local == "all" || local == "choice") {
      if (auto text = occurrence(node)) comment(out, level, *text);
      auto particles = xml::schemaChildren(node);
      // Removed before counting, so a choice with an annotation and three elements is announced as
      // 3.
      std::erase_if(particles, [](const xmlNode* child) { return xml::localName(child) == "annotation"; });
      if (local == "choice" && particles.size() > 1)
        comment(out, level, message("sample.choice", {{"n", std::to_string(particles.size())}}));
      for (const xmlNode* child : particles) writeParticle(child, schema, level, out);
    } else if (local == "group") {
      auto ref = xml::attribute(node, "ref");
      const auto* entry = ref ? schemas_.get(SchemaKind::group, xml::resolveQName(node, *ref), schema) : nullptr;
      // An unknown group, or one already being written further up, writes nothing; the second case
      // ends groups that contain themselves.
      if (!entry || contains(groups_, entry->el)) return;
      Visit visit(groups_, entry->el);
      // The children are written with the group's own schema, as its namespace and form defaults
      // may differ from those of the place of use.
      for (const xmlNode* child : xml::schemaChildren(entry->el)) writeParticle(child, entry->schema, level, out);
    } else if (local == "any") {
      emit(out, level, anyElement);
    }
  }

  void addAttribute(const xmlNode* node, const SchemaInfo* schema, std::vector<std::string>& attributes) {
    if (xml::attributeOr(node, "use") == "prohibited") return;
    if (auto ref = xml::attribute(node, "ref")) {
      QName name = xml::resolveQName(node, *ref);
      // A referenced attribute is global and keeps its namespace, so it gets a prefix where it has
      // one. A reference to xml:lang gives "xml:lang" and adds no declaration.
      addOnce(attributes, tag(xml::namespacePart(name), xml::localPart(name)));
      return;
    }
    auto name = xml::attribute(node, "name");
    if (!name) return;
    auto form = xml::attribute(node, "form");
    // Unlike global ones, a local attribute has a prefix only if its form or the schema's default
    // asks for it.
    bool qualified = form ? *form == "qualified" : schema->attributesQualified;
    addOnce(attributes, tag(qualified ? schema->targetNamespace : "", *name));
  }

  // A restriction declares its base's attributes again, and attribute groups may overlap: the
  // later declaration replaces the earlier one in its place, since an attribute written twice
  // makes the envelope ill-formed.
  static void addOnce(std::vector<std::string>& attributes, std::string qualified) {
    // The list holds names without values, so keeping the first entry and dropping the repeat
    // gives the same result as replacing it in place.
    if (std::find(attributes.begin(), attributes.end(), qualified) == attributes.end())
      attributes.push_back(std::move(qualified));
  }

  void addAttributeGroup(const xmlNode* node, const SchemaInfo* schema, std::vector<std::string>& attributes) {
    auto ref = xml::attribute(node, "ref");
    const auto* entry = ref ? schemas_.get(SchemaKind::attributeGroup, xml::resolveQName(node, *ref), schema) : nullptr;
    // Attribute groups share the stack with model groups. Entries are compared by node, so the two
    // kinds cannot be confused, and a group that refers to itself is entered once.
    if (!entry || contains(groups_, entry->el)) return;
    Visit visit(groups_, entry->el);
    for (const xmlNode* child : xml::schemaChildren(entry->el)) {
      auto local = xml::localName(child);
      if (local == "attribute") addAttribute(child, entry->schema, attributes);
      else if (local == "attributeGroup") addAttributeGroup(child, entry->schema, attributes);
    }
  }

  // Held by reference, so the schema set must outlive the writer.
  const SchemaSet& schemas_;
  text::Language language_;
  std::unordered_map<std::string, std::string> prefixes_;  // namespace → prefix
  std::unordered_set<std::string> used_;
  std::vector<std::pair<std::string, std::string>> reserved_;  // prefix, namespace
  // This stack and the two below hold just the path now being written, not what was written
  // before. A type used by two sibling elements is therefore written in full both times.
  std::vector<const xmlNode*> types_;   // complex types on the current path
  std::vector<const xmlNode*> groups_;  // model and attribute groups on the current path
  std::vector<const xmlNode*> refs_;    // global elements entered through ref
  int nesting_ = 0;
  std::size_t lineCount_ = 0;
};

// Builds the envelope in two steps: header and body lines first, then the text around them. The
// prefixes are known only after the parts have been written, yet they are declared in the first
// line.
std::string envelope(const ParsedWsdl& wsdl, const ParsedInterface& interface, const ParsedOperation& operation,
                     text::Language language) {
  SampleWriter writer(wsdl.schemas, language);
  bool soap12 = interface.soapVersion == "1.2";
  std::string env = soap12 ? "soap" : "soapenv";
  // Reserved before a part is written, so the envelope's declaration comes first and a schema that
  // prefers the same prefix gets a generated one.
  writer.reserve(soap12 ? ns::soap12Envelope : ns::soap11Envelope, env);

  Lines header;
  for (const auto& part : operation.input.headers) writer.writePart(part, 2, header);
  Lines body;
  if (operation.style == "rpc") {
    // For rpc the parts stand inside an element named after the operation. Its namespace comes
    // from the binding's body, or else from the description. Parts are then written at level 3,
    // one below the wrapper.
    std::string wrapper = writer.tag(operation.input.namespace_.value_or(wsdl.targetNamespace), operation.name);
    Lines inner;
    for (const auto& part : operation.input.parts) writer.writePart(part, 3, inner);
    if (inner.empty()) {
      writer.emit(body, 2, "<" + wrapper + "/>");
    } else {
      writer.emit(body, 2, "<" + wrapper + ">");
      for (auto& line : inner) body.push_back(std::move(line));
      writer.emit(body, 2, "</" + wrapper + ">");
    }
  } else {
    // In document style there is no wrapper, so the parts are direct children of the body.
    for (const auto& part : operation.input.parts) writer.writePart(part, 2, body);
  }

  std::string text = "<" + env + ":Envelope";
  // The namespace comes from the schemas and may contain an ampersand, as in an address with a
  // query, so it is escaped.
  for (const auto& [prefix, ns] : writer.reserved()) text += " xmlns:" + prefix + "=\"" + escapeAttribute(ns) + "\"";
  text += ">\n";
  if (header.empty()) {
    text += "   <" + env + ":Header/>\n";
  } else {
    text += "   <" + env + ":Header>\n";
    for (const auto& line : header) text += line + "\n";
    text += "   </" + env + ":Header>\n";
  }
  text += "   <" + env + ":Body>\n";
  for (const auto& line : body) text += line + "\n";
  text += "   </" + env + ":Body>\n";
  text += "</" + env + ":Envelope>";
  return text;
}

}  // namespace

std::string sampleRequest(const ParsedWsdl& wsdl, const ParsedInterface& interface, const ParsedOperation& operation,
                          text::Language language) {
  return envelope(wsdl, interface, operation, language);
}

std::string sampleResponse(const ParsedWsdl& wsdl, const ParsedInterface& interface, const ParsedOperation& operation,
                           text::Language language) {
  if (!operation.output) return "";
  // The response is written by the same code as the request, from a copy whose input is replaced
  // by the output. For rpc the wrapper of GetPrice becomes GetPriceResponse. In document style the
  // changed name has no effect, since the parts name their own elements.
  ParsedOperation response = operation;
  response.name = operation.name + "Response";
  response.input = *operation.output;
  return envelope(wsdl, interface, response, language);
}

}  // namespace velmora::definitions
