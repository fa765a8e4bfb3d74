#include "core/paths/xpath.h"

#include "core/paths/xml_library.h"

#include "core/text/js.h"
#include "core/text/regex.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <variant>

namespace velmora::paths {

// Sole owner of the libxml2 tree. Documents and nodes share it through a shared_ptr, and copying
// is deleted because a second owner would free the tree twice.
struct XmlDocument::Impl {
  xmlDocPtr doc = nullptr;
  explicit Impl(xmlDocPtr d) : doc(d) {}
  ~Impl() { xmlFreeDoc(doc); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

namespace {

using text::Language;

// Enough for any sensible expression on a large document; ends runaway nested predicates.
constexpr unsigned long xpathOperationLimit = 100'000'000;

void ignoreMessage(void*, const char*, ...) {}

// Library set-up, and silence for the generic error channel of this thread (the messages
// that matter are collected per call).
void initialiseOnce() {
  initialiseXmlLibrary();
  xmlSetGenericErrorFunc(nullptr, ignoreMessage);
}

// The four white space characters of XML, independent of the locale, unlike std::isspace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string firstLineTrimmed(const char* message) {
  std::string_view text = message ? message : "";
  // Without a line break find returns npos, and substr then takes the whole message.
  return std::string(trim(text.substr(0, text.find('\n'))));
}

const xmlChar* chars(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
// The view borrows libxml2's string and is valid only while that string lives; null becomes an
// empty view.
std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

struct ParserContext {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  ~ParserContext() { xmlFreeParserCtxt(ctxt); }
};

// Parses or returns the parser's first error line.
std::variant<xmlDocPtr, std::string> parse(std::string_view text) {
  initialiseOnce();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::string("document too large");
  ParserContext context;
  if (!context.ctxt) return std::string("out of memory");
  // No NOENT (entities stay references), no DTDLOAD, no HUGE: libxml2's limits stay on.
  // The text is already decoded to UTF-8, so a declared encoding must not decode it again.
  const int options =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC;
  xmlDocPtr doc = xmlCtxtReadMemory(context.ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr, options);
  if (doc && context.ctxt->wellFormed && context.ctxt->nsWellFormed && xmlDocGetRootElement(doc)) return doc;
  xmlFreeDoc(doc);
  const xmlError* error = xmlCtxtGetLastError(context.ctxt);
  std::string message = error ? firstLineTrimmed(error->message) : std::string();
  return message.empty() ? std::string("Document is empty") : message;
}

// Looks only at the first character after white space, so plain text or JSON is turned away
// without starting the parser.
bool beginsWithTag(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  return i < text.size() && text[i] == '<';
}

// Text of every text and CDATA node below `node`, in order; entity references are not expanded.
void appendDescendantText(xmlNodePtr node, std::string& out) {
  std::vector<xmlNodePtr> stack;
  // Children are pushed last to first so that they pop in document order: "<a>1<b>2</b>3</a>"
  // gives "123". The explicit stack keeps deep nesting off the call stack.
  for (xmlNodePtr child = node->last; child; child = child->prev) stack.push_back(child);
  while (!stack.empty()) {
    xmlNodePtr current = stack.back();
    stack.pop_back();
    if (current->type == XML_TEXT_NODE || current->type == XML_CDATA_SECTION_NODE) {
      out.append(view(current->content));
    } else if (current->type == XML_ELEMENT_NODE) {
      // Comments and processing instructions match neither branch and add nothing.
      for (xmlNodePtr child = current->last; child; child = child->prev) stack.push_back(child);
    }
  }
}

bool hasChildElement(xmlNodePtr node) {
  for (xmlNodePtr child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return true;
  return false;
}

// The node and what is below it as UTF-8 XML text, without a declaration.
std::string xmlText(xmlNodePtr node) {
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  xmlSaveTree(save, node);
  xmlSaveClose(save);
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

// The DOM-like serialisation of one node: in-scope namespaces it uses are declared on it.
std::string serialise(xmlNodePtr node) {
  xmlDocPtr scratch = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr copy = xmlDocCopyNode(node, scratch, 1);
  std::string out;
  if (copy) {
    xmlDocSetRootElement(scratch, copy);
    out = xmlText(copy);
  }
  xmlFreeDoc(scratch);
  return out;
}

// Drops white space that stands between a ">" and the next "<", and keeps it next to text: "<a>
// <b>x </b> y</a>" becomes "<a><b>x </b> y</a>".
std::string withoutInterTagSpace(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  for (std::size_t i = 0; i < xml.size(); ++i) {
    out.push_back(xml[i]);
    if (xml[i] != '>') continue;
    std::size_t j = i + 1;
    while (j < xml.size() && isSpace(xml[j])) ++j;
    // Continues at the "<": i stops one before it because the loop increments it.
    if (j > i + 1 && j < xml.size() && xml[j] == '<') i = j - 1;
  }
  return std::string(trim(out));
}

// "declare namespace p = 'uri';" at the start of `rest`: consumes it and records it.
bool takeDeclaration(std::string_view& rest, std::map<std::string, std::string>& declared) {
  // Parsing works on a copy and an index; the caller's view moves only on success, so text that is
  // no complete declaration stays in the expression.
  std::string_view s = rest;
  std::size_t i = 0;
  // With `required`, succeeds only if at least one white space character was skipped.
  auto spaces = [&](bool required) {
    std::size_t start = i;
    while (i < s.size() && isSpace(s[i])) ++i;
    return !required || i > start;
  };
  auto word = [&](std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  };
  spaces(false);
  if (!word("declare") || !spaces(true) || !word("namespace") || !spaces(true)) return false;
  // The prefix may hold ASCII letters, digits and "_", ".", "-" in the default C locale. The cast
  // to unsigned char is needed because isalnum is undefined for negative values.
  std::size_t prefixStart = i;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.' || s[i] == '-')) ++i;
  if (i == prefixStart) return false;
  std::string prefix(s.substr(prefixStart, i - prefixStart));
  spaces(false);
  if (!word("=")) return false;
  spaces(false);
  if (i >= s.size() || (s[i] != '\'' && s[i] != '"')) return false;
  // The URI ends at the same quote that opened it, so it may contain the other kind.
  std::size_t close = s.find(s[i], i + 1);
  if (close == std::string_view::npos) return false;
  std::string uri(s.substr(i + 1, close - i - 1));
  i = close + 1;
  spaces(false);
  // The semicolon is optional. From "declare namespace s='urn:x'; //s:a" this records s as "urn:x"
  // and leaves " //s:a".
  if (i < s.size() && s[i] == ';') ++i;
  // A repeated prefix takes the last URI, unlike documentNamespaces, where the first one stays.
  declared[prefix] = uri;
  rest = s.substr(i);
  return true;
}

// Every "xmlns:p" of the document, elements in document order, the first one winning.
std::map<std::string, std::string> documentNamespaces(xmlDocPtr doc) {
  std::map<std::string, std::string> found;
  std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
  while (!stack.empty()) {
    xmlNodePtr node = stack.back();
    stack.pop_back();
    if (!node || node->type != XML_ELEMENT_NODE) continue;
    // Default namespaces have no prefix and are skipped. Since an unprefixed name in XPath 1.0
    // means no namespace, an expression must declare its own prefix to reach such elements by
    // name.
    for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
      if (ns->prefix && ns->href) found.emplace(std::string(view(ns->prefix)), std::string(view(ns->href)));
    // Pushed in reverse to visit elements in document order, which matters because emplace keeps
    // the first URI found for a prefix.
    for (xmlNodePtr child = node->last; child; child = child->prev)
      if (child->type == XML_ELEMENT_NODE) stack.push_back(child);
  }
  return found;
}

// ---- XPath 2.0 functions that imported assertions use, as extensions of XPath 1.0

constexpr const char* functionsNamespace = "http://www.w3.org/2005/xpath-functions";

std::string popText(xmlXPathParserContextPtr ctxt) {
  xmlChar* value = xmlXPathPopString(ctxt);
  std::string out = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return out;
}

void returnText(xmlXPathParserContextPtr ctxt, const std::string& text) {
  valuePush(ctxt, xmlXPathNewString(reinterpret_cast<const xmlChar*>(text.c_str())));
}

// exists(x) and empty(x): a node-set by its size; any other value is one item.
bool holdsItems(xmlXPathParserContextPtr ctxt) {
  xmlXPathObjectPtr value = valuePop(ctxt);
  const bool items = !value || value->type != XPATH_NODESET || (value->nodesetval && value->nodesetval->nodeNr > 0);
  xmlXPathFreeObject(value);
  return items;
}

void existsFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  CHECK_ARITY(1);
  xmlXPathReturnBoolean(ctxt, holdsItems(ctxt));
}

void emptyFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  CHECK_ARITY(1);
  xmlXPathReturnBoolean(ctxt, !holdsItems(ctxt));
}

void endsWithFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  CHECK_ARITY(2);
  const std::string suffix = popText(ctxt);
  const std::string text = popText(ctxt);
  xmlXPathReturnBoolean(ctxt, text.ends_with(suffix));
}

template <bool upper>
void caseFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  CHECK_ARITY(1);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(popText(ctxt));
  if (upper) text.toUpper(icu::Locale::getRoot());
  else text.toLower(icu::Locale::getRoot());
  std::string out;
  returnText(ctxt, text.toUTF8String(out));
}

// matches(input, pattern[, flags]) with the flags i, m and s; the pattern in the regular
// expression syntax used everywhere else here.
void matchesFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (nargs != 2 && nargs != 3) XP_ERROR(XPATH_INVALID_ARITY);
  const std::string flags = nargs == 3 ? popText(ctxt) : "";
  const std::string pattern = popText(ctxt);
  const std::string input = popText(ctxt);
  if (flags.find_first_not_of("ims") != std::string::npos) XP_ERROR(XPATH_INVALID_OPERAND);
  try {
    xmlXPathReturnBoolean(ctxt, text::JsRegex(pattern, flags + "u").test(input));
  } catch (const std::exception&) {
    XP_ERROR(XPATH_INVALID_OPERAND);
  }
}

void registerFunctions(xmlXPathContextPtr ctxt) {
  static constexpr std::pair<const char*, xmlXPathFunction> functions[] = {
      {"exists", existsFunction},         {"empty", emptyFunction},           {"ends-with", endsWithFunction},
      {"lower-case", caseFunction<false>}, {"upper-case", caseFunction<true>}, {"matches", matchesFunction},
  };
  for (const auto& [name, function] : functions) {
    xmlXPathRegisterFunc(ctxt, BAD_CAST name, function);
    xmlXPathRegisterFuncNS(ctxt, BAD_CAST name, BAD_CAST functionsNamespace, function);
  }
}

// The context borrows the document, which must outlive it.
struct XPathContext {
  xmlXPathContextPtr ctxt;
  explicit XPathContext(xmlDocPtr doc) : ctxt(xmlXPathNewContext(doc)) {}
  ~XPathContext() { xmlXPathFreeContext(ctxt); }
};

// Owns an evaluation result. Freeing it releases the node set but not the tree nodes it points to,
// which is why they can be handed out; namespace nodes are the exception.
struct XPathObject {
  xmlXPathObjectPtr object = nullptr;
  ~XPathObject() { xmlXPathFreeObject(object); }
};

// Owns the compiled expression; null after a failed compilation, which the free function accepts.
struct CompiledXPath {
  xmlXPathCompExprPtr comp = nullptr;
  ~CompiledXPath() { xmlXPathFreeCompExpr(comp); }
};

// libxml2 hands a context's own error handler the XPath error code without its text, so the
// evaluator's messages are looked up here by code.
std::string xpathErrorText(int code) {
  static constexpr std::pair<xmlXPathError, const char*> texts[] = {
      {XPATH_NUMBER_ERROR, "Number encoding"},
      {XPATH_UNFINISHED_LITERAL_ERROR, "Unfinished literal"},
      {XPATH_START_LITERAL_ERROR, "Start of literal"},
      {XPATH_VARIABLE_REF_ERROR, "Expected $ for variable reference"},
      {XPATH_UNDEF_VARIABLE_ERROR, "Undefined variable"},
      {XPATH_INVALID_PREDICATE_ERROR, "Invalid predicate"},
      {XPATH_EXPR_ERROR, "Invalid expression"},
      {XPATH_UNCLOSED_ERROR, "Missing closing curly brace"},
      {XPATH_UNKNOWN_FUNC_ERROR, "Unregistered function"},
      {XPATH_INVALID_OPERAND, "Invalid operand"},
      {XPATH_INVALID_TYPE, "Invalid type"},
      {XPATH_INVALID_ARITY, "Invalid number of arguments"},
      {XPATH_INVALID_CTXT_SIZE, "Invalid context size"},
      {XPATH_INVALID_CTXT_POSITION, "Invalid context position"},
      {XPATH_MEMORY_ERROR, "Memory allocation error"},
      {XPATH_UNDEF_PREFIX_ERROR, "Undefined namespace prefix"},
      {XPATH_ENCODING_ERROR, "Encoding error"},
      {XPATH_INVALID_CHAR_ERROR, "Char out of XML range"},
      {XPATH_INVALID_CTXT, "Invalid or incomplete context"},
      {XPATH_STACK_ERROR, "Stack usage error"},
      {XPATH_FORBID_VARIABLE_ERROR, "Forbidden variable"},
      {XPATH_OP_LIMIT_EXCEEDED, "Operation limit exceeded"},
      {XPATH_RECURSION_LIMIT_EXCEEDED, "Recursion limit exceeded"},
  };
  // The reported code is the enum value plus a fixed base: XPATH_EXPR_ERROR is 7 and arrives as
  // XML_XPATH_EXPRESSION_OK + 7.
  for (const auto& [error, text] : texts)
    if (code == XML_XPATH_EXPRESSION_OK + static_cast<int>(error)) return text;
  // An unlisted code gives an empty text.
  return {};
}

// Callback for libxml2; `data` is the string set as the context's userData. Only the first message
// is kept, since later ones are often consequences of it.
void collectError(void* data, xmlErrorPtr error) {
  auto* message = static_cast<std::string*>(data);
  if (!message->empty() || !error) return;
  *message = firstLineTrimmed(error->message);
  if (message->empty()) *message = xpathErrorText(error->code);
}

}  // namespace

// Drops the parser's message; readXmlOrThrow is the variant that reports it.
std::optional<XmlDocument> readXml(std::string_view text) {
  if (!beginsWithTag(text)) return std::nullopt;
  auto parsed = parse(text);
  if (auto* doc = std::get_if<xmlDocPtr>(&parsed)) return XmlDocument(std::make_shared<XmlDocument::Impl>(*doc));
  return std::nullopt;
}

XmlDocument readXmlOrThrow(std::string_view text, Language language, std::string_view what) {
  // Text without a leading "<" gets a fixed message in the parser's style. The explicit variant
  // gives both branches of the conditional the same type.
  auto parsed = beginsWithTag(text) ? parse(text) : std::variant<xmlDocPtr, std::string>(std::string("Start tag expected, '<' not found"));
  if (auto* doc = std::get_if<xmlDocPtr>(&parsed)) return XmlDocument(std::make_shared<XmlDocument::Impl>(*doc));
  throw PathError(text::message(language, "xml.invalid", {{"what", std::string(what)}, {"error", std::get<std::string>(parsed)}}));
}

XPathResult evaluateXPath(const XmlDocument& document, std::string_view expression, Language language) {
  std::map<std::string, std::string> declared;
  initialiseOnce();
  std::string_view rest = expression;
  while (takeDeclaration(rest, declared)) {
  }
  const std::string path(trim(rest));
  if (path.empty()) throw PathError(text::message(language, "xpath.empty"));
  const auto failure = [&](std::string error) {
    return PathError(text::message(language, "xpath.error", {{"path", path}, {"error", std::move(error)}}));
  };
  xmlDocPtr doc = document.impl()->doc;
  std::map<std::string, std::string> namespaces = documentNamespaces(doc);
  for (auto& [prefix, uri] : declared) namespaces[prefix] = uri;

  XPathContext context(doc);
  if (!context.ctxt) throw failure("out of memory");
  std::string error;
  context.ctxt->error = collectError;
  context.ctxt->userData = &error;
  context.ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
  context.ctxt->opLimit = xpathOperationLimit;
  if (!namespaces.count("fn")) namespaces["fn"] = functionsNamespace;
  for (auto& [prefix, uri] : namespaces) xmlXPathRegisterNs(context.ctxt, chars(prefix), chars(uri));
  registerFunctions(context.ctxt);
  auto fail = [&]() -> PathError { return failure(error.empty() ? text::message(language, "xpath.invalid") : error); };
  CompiledXPath compiled{xmlXPathCtxtCompile(context.ctxt, chars(path))};
  if (!compiled.comp) throw fail();
  XPathObject result{xmlXPathCompiledEval(compiled.comp, context.ctxt)};
  if (!result.object || !error.empty()) throw fail();

  XPathResult out;
  switch (result.object->type) {
    case XPATH_STRING:
      out.kind = XPathResult::Kind::string;
      out.string = std::string(view(result.object->stringval));
      break;
    case XPATH_NUMBER:
      out.kind = XPathResult::Kind::number;
      out.number = result.object->floatval;
      break;
    case XPATH_BOOLEAN:
      out.kind = XPathResult::Kind::boolean;
      out.boolean = result.object->boolval != 0;
      break;
    default:
      out.kind = XPathResult::Kind::nodes;
      if (xmlNodeSetPtr set = result.object->nodesetval) {
        xmlXPathNodeSetSort(set);
        for (int i = 0; i < set->nodeNr; ++i) {
          // Namespace nodes are copies owned by the result object: not handed out.
          if (set->nodeTab[i]->type == XML_NAMESPACE_DECL) continue;
          out.nodes.push_back({set->nodeTab[i], document.impl()});
        }
      }
  }
  return out;
}

XPathOnText xpathOnText(std::string_view text, std::string_view expression, Language language, std::string_view what) {
  std::optional<XmlDocument> doc = readXml(text);
  if (!doc) throw PathError(text::message(language, "xml.notXml", {{"what", std::string(what)}}));
  XPathResult value = evaluateXPath(*doc, expression, language);
  return {std::move(*doc), std::move(value)};
}

// An attribute keeps its value in child text nodes, so it takes the same route as an element.
// Comments and processing instructions return their own content.
std::string nodeText(const XmlNode& node) {
  auto* n = static_cast<xmlNodePtr>(const_cast<void*>(node.handle));
  if (!n) return {};
  std::string out;
  switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return std::string(view(n->content));
    case XML_ATTRIBUTE_NODE:
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      appendDescendantText(n, out);
      return out;
    default:
      return {};  // the document and others have no text content
  }
}

std::string xpathValueText(const XPathResult& result) {
  switch (result.kind) {
    case XPathResult::Kind::string: return result.string;
    case XPathResult::Kind::number: return text::jsNumberText(result.number);
    case XPathResult::Kind::boolean: return result.boolean ? "true" : "false";
    case XPathResult::Kind::nodes: break;
  }
  return {};
}

// Separates no match (nullopt) from a matching node whose text is empty (an empty string).
std::optional<std::string> xpathFirstText(const XPathResult& result) {
  if (result.kind != XPathResult::Kind::nodes) return xpathValueText(result);
  if (result.nodes.empty()) return std::nullopt;
  return nodeText(result.nodes.front());
}

std::string xpathResultText(const XPathResult& result) {
  if (result.kind != XPathResult::Kind::nodes) return xpathValueText(result);
  std::string out;
  for (std::size_t i = 0; i < result.nodes.size(); ++i) {
    // The separator goes before each node but the first, so two nodes give "a\nb" without a
    // trailing line break.
    if (i > 0) out.push_back('\n');
    auto* n = static_cast<xmlNodePtr>(const_cast<void*>(result.nodes[i].handle));
    // Markup is shown only for elements with child elements; "<a>1</a>" yields just "1".
    if (n->type == XML_ELEMENT_NODE && hasChildElement(n))
      out += withoutInterTagSpace(serialise(n));
    else
      out += nodeText(result.nodes[i]);
  }
  return out;
}

namespace {

// Nodes taken out of the tree stay alive until the write is done, so later targets that
// sat inside them are written harmlessly (and invisibly), as in the DOM.
struct Detached {
  std::vector<xmlNodePtr> nodes;
  // Each entry was unlinked before it was stored, so it heads its own subtree and no node is freed
  // twice, even when a later write takes children out of a detached element.
  ~Detached() {
    for (xmlNodePtr node : nodes) xmlFreeNode(node);
  }
  void takeChildren(xmlNodePtr parent) {
    // Unlinking moves parent->children on to the next sibling, which ends the loop.
    while (xmlNodePtr child = parent->children) {
      xmlUnlinkNode(child);
      nodes.push_back(child);
    }
  }
};

void writeNode(xmlNodePtr node, const std::string& value, Detached& detached) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      detached.takeChildren(node);
      // An empty value leaves an element without children, written as "<a/>"; an attribute still
      // gets an empty text node.
      if (!value.empty() || node->type == XML_ATTRIBUTE_NODE) {
        // The value is stored as plain text and escaped on saving: "a<b" is written as "a&lt;b".
        xmlNodePtr text = xmlNewDocTextLen(node->doc, chars(value), static_cast<int>(value.size()));
        if (node->type == XML_ELEMENT_NODE) {
          xmlAddChild(node, text);
        } else {
          // Linked by hand as the only child, which holds because takeChildren has just emptied
          // the attribute.
          node->children = node->last = text;
          text->parent = node;
        }
      }
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      xmlNodeSetContentLen(node, chars(value), static_cast<int>(value.size()));
      break;
    default:
      break;  // the document node has no value to set
  }
}

// The leading XML declaration with the white space around it, verbatim.
std::string_view declarationOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  // White space must follow "<?xml", so a processing instruction such as "<?xml-stylesheet" is not
  // mistaken for the declaration.
  if (text.substr(i, 5) != "<?xml" || i + 5 >= text.size() || !isSpace(text[i + 5])) return {};
  std::size_t end = text.find("?>", i);
  if (end == std::string_view::npos) return {};
  end += 2;
  while (end < text.size() && isSpace(text[end])) ++end;
  // A view into the caller's text, ending before the first character after the declaration that is
  // not white space.
  return text.substr(0, end);
}

}  // namespace

XmlWritten setXmlAtPath(std::string_view text, std::string_view expression, std::string_view valueText, bool all,
                        Language language) {
  XPathOnText target = xpathOnText(text, expression, language, text::message(language, "json.target"));
  if (target.value.kind != XPathResult::Kind::nodes) throw PathError(text::message(language, "xpath.targetNodes"));
  std::vector<XmlNode>& nodes = target.value.nodes;
  if (nodes.empty()) return {std::string(text), 0};
  if (!all) nodes.resize(1);
  const std::string value(valueText);
  {
    Detached detached;
    for (const XmlNode& node : nodes) writeNode(static_cast<xmlNodePtr>(const_cast<void*>(node.handle)), value, detached);
  }
  std::string out(declarationOf(text));
  out += xmlText(xmlDocGetRootElement(target.doc.impl()->doc));
  return {std::move(out), nodes.size()};
}

}  // namespace velmora::paths
