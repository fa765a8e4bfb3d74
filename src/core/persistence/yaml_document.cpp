// YAML through yaml-cpp's event parser into our own tree (so aliases, a second document and
// duplicate keys can be refused, and plain scalars resolve by the YAML 1.2 core schema), and
// our own block-style emitter with the project file's scalar rules.
#include "core/persistence/yaml_document.h"

#include "base/utf8.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_set>

namespace velmora::persistence {
namespace {

using model::tree::Kind;
using model::tree::Value;

// ---------------------------------------------------------------- core schema

bool isDigits(std::string_view s, int base) {
  // An empty run is refused, so "1e", with no digits after the exponent mark, fails in isCoreFloat
  // and stays a string.
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = base == 8 ? (c >= '0' && c <= '7')
              : base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                           : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Expects digits that isDigits has already checked. Summing in a double means a long run cannot
// overflow an integer, though digits beyond 53 bits are rounded. "1F" in base 16 gives 1 * 16 + 15
// = 31.
double digitsValue(std::string_view s, int base) {
  double n = 0;
  for (char c : s) {
    // Setting bit 0x20 turns an upper-case letter into lower case, so 'F' and 'f' both give 15.
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    n = n * base + d;
  }
  return n;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isCoreFloat(std::string_view s) {
  // Walks the pattern above by hand with one index; the text matches only if the index finishes
  // exactly at its end.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t intStart = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  bool intDigits = i > intStart;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t fracStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A dot needs a digit on at least one side: "1." and ".5" pass, "." alone does not.
    if (!intDigits && i == fracStart) return false;
  } else if (!intDigits) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!isDigits(s.substr(i), 10)) return false;
    i = s.size();
  }
  return i == s.size();
}

// The value a plain scalar stands for under the core schema; nullopt for a string.
std::optional<Value> resolvePlain(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value{};
  if (s == "true" || s == "True" || s == "TRUE") return Value::boolean(true);
  if (s == "false" || s == "False" || s == "FALSE") return Value::boolean(false);
  char first = s.front();
  // A core number starts with a sign, a dot or a digit, so ordinary words leave here before the
  // costlier tests.
  if (first != '-' && first != '+' && first != '.' && (first < '0' || first > '9')) return std::nullopt;
  // The prefixes are tested with any sign still in place, so "-0x1F" matches neither form, then
  // fails isCoreFloat and stays a string. "0o17" gives 1 * 8 + 7 = 15.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && isDigits(s.substr(2), 8)) return Value::numeric(digitsValue(s.substr(2), 8));
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && isDigits(s.substr(2), 16)) return Value::numeric(digitsValue(s.substr(2), 16));
  std::string_view unsigned_ = s;
  bool negative = false;
  // std::from_chars does not accept a leading plus, so the sign is cut off here and applied to the
  // result at the end.
  if (!unsigned_.empty() && (unsigned_[0] == '-' || unsigned_[0] == '+')) {
    negative = unsigned_[0] == '-';
    unsigned_.remove_prefix(1);
  }
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF")
    return Value::numeric(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  // Compared with the sign still in place: "-.inf" is a number, but "-.nan" stays a string.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return Value::numeric(std::numeric_limits<double>::quiet_NaN());
  if (!isCoreFloat(s)) return std::nullopt;
  double n = 0;
  auto [ptr, ec] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), n);
  if (ec == std::errc::result_out_of_range) n = std::numeric_limits<double>::infinity();
  else if (ec != std::errc() || ptr != unsigned_.data() + unsigned_.size()) {
    // from_chars takes "1." but not every spelling; a digit-wise fallback for the rest.
    n = std::strtod(std::string(unsigned_).c_str(), nullptr);
  }
  return Value::numeric(negative ? -n : n);
}

// yaml-cpp passes the tag "?" for an untagged plain scalar and "!" for a quoted one. Only the
// first, or an explicit core tag other than str, goes through resolvePlain, so 42 becomes a number
// while "42" stays text. A core tag whose text does not resolve, such as !!int abc, also ends as a
// string.
Value resolveScalar(const std::string& tag, const std::string& text) {
  constexpr std::string_view core = "tag:yaml.org,2002:";
  if (tag == "?") {
    if (auto resolved = resolvePlain(text)) return std::move(*resolved);
    return Value::string(text);
  }
  if (tag.size() > core.size() && tag.compare(0, core.size(), core) == 0 && tag.compare(core.size(), 3, "str") != 0) {
    if (auto resolved = resolvePlain(text)) return std::move(*resolved);
  }
  return Value::string(text);
}

// ---------------------------------------------------------------- reading

std::string where(const YAML::Mark& mark) {
  // yaml-cpp marks count from zero, the messages from one.
  return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// Builds the tree from parser events with a stack of open containers. open() pushes a frame;
// close() pops it and hands the finished container to add(), which attaches it to the new top or,
// with no frame left, stores it as root. In a mapping frame keys and values alternate, and whether
// `key` is set tells which one is due.
class TreeBuilder : public YAML::EventHandler {
 public:
  Value root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t) override {
    // A null key is stored as the empty string, so it collides with a quoted empty key.
    if (awaitingKey()) return setKey(mark, "");
    add(Value{});
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
    throw YamlError("aliases are not allowed" + where(mark));
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t, const std::string& value) override {
    // Keys keep their raw text and the tag is ignored, so 1 and "1" are the same key and the
    // second is refused as a duplicate.
    if (awaitingKey()) return setKey(mark, value);
    add(resolveScalar(tag, value));
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(mark, Value::sequence());
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(mark, Value::mapping());
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    Value value;
    // Set between a key and its value; stays empty in a sequence frame.
    std::optional<std::string> key;
    std::unordered_set<std::string> keys;  // filled once a mapping grows large
  };
  std::vector<Frame> stack_;

  bool awaitingKey() const {
    return !stack_.empty() && stack_.back().value.kind == Kind::mapping && !stack_.back().key;
  }
  void setKey(const YAML::Mark& mark, const std::string& key) {
    Frame& top = stack_.back();
    auto& members = top.value.members;
    bool duplicate = false;
    // Small mappings are simply scanned; from 16 finished members on a hash set answers, which
    // keeps large mappings from taking quadratic time.
    if (members.size() < 16) {
      for (const auto& member : members) duplicate = duplicate || member.key == key;
    } else {
      // Happens once, at the seventeenth key: the set takes over the 16 keys so far, and from then
      // on one insert both tests and records.
      if (top.keys.empty())
        for (const auto& member : members) top.keys.insert(member.key);
      duplicate = !top.keys.insert(key).second;
    }
    if (duplicate) throw YamlError("duplicated mapping key \"" + key + "\"" + where(mark));
    top.key = key;
  }
  void open(const YAML::Mark& mark, Value value) {
    if (awaitingKey()) throw YamlError("complex mapping keys are not supported" + where(mark));
    stack_.push_back({std::move(value), std::nullopt, {}});
  }
  void close() {
    // The container has to leave the stack before add() runs, because add() attaches to whatever
    // frame is on top, which must be the parent by then.
    Value done = std::move(stack_.back().value);
    stack_.pop_back();
    add(std::move(done));
  }
  void add(Value value) {
    if (stack_.empty()) {
      root = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (top.value.kind == Kind::sequence) {
      top.value.items.push_back(std::move(value));
      return;
    }
    if (!top.keys.empty()) top.keys.insert(*top.key);
    // The key is set here, since nulls, scalars and containers are checked with awaitingKey()
    // before they reach add(). Clearing it afterwards makes the next event a key again.
    top.value.members.push_back({std::move(*top.key), std::move(value)});
    top.key.reset();
  }
};

// Counts a second document without building it.
class DocumentCounter : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// ---------------------------------------------------------------- writing

// Decodes one UTF-8 code point at `i`; nullopt (and one byte) for an invalid sequence.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { ++i; return c; }
  // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot start a sequence and get length
  // 0. Starting at 0xC2 already rules out overlong two-byte forms, so the later test covers only
  // lengths 3 and 4.
  int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
  if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) { ++i; return std::nullopt; }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07. For C3 A9 that leaves 3,
  // and (3 << 6) | 0x29 gives U+00E9.
  char32_t cp = c & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    // Only the lead byte is skipped, so a valid character right after a cut-off sequence is still
    // decoded.
    if ((cc & 0xC0) != 0x80) { ++i; return std::nullopt; }
    cp = (cp << 6) | (cc & 0x3F);
  }
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return std::nullopt; }
  i += static_cast<std::size_t>(length);
  return cp;
}

// Texts from outside may hold bytes that are not UTF-8: they go out as U+FFFD (base::utf8Lossy),
// and the style is chosen for the text as it will read back.
// Characters that only a double-quoted scalar can hold (or that we never leave bare).
bool isSpecial(char32_t cp, bool allowLineFeedAndTab) {
  // The exception serves literal blocks, which hold line feeds and tabs as they are.
  if (allowLineFeedAndTab && (cp == '\n' || cp == '\t')) return false;
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF;
}

// Printable ASCII is passed over without decoding. A byte that is not valid UTF-8 also answers
// true.
bool needsEscapes(std::string_view s, bool allowLineFeedAndTab) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) { ++i; continue; }
    auto cp = nextCodePoint(s, i);
    if (!cp || isSpecial(*cp, allowLineFeedAndTab)) return true;
  }
  return false;
}

bool plainReadsBack(std::string_view s) {
  // Texts such as "42", "true" or "~" would come back as a number, a boolean or null, so they must
  // be quoted to remain strings.
  if (s.empty() || resolvePlain(s)) return false;
  // Stricter than YAML demands: "-a" would be legal without quotes but is quoted as well.
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@` \t";
  if (indicators.find(s.front()) != std::string_view::npos) return false;
  char last = s.back();
  // A reader drops trailing blanks and takes a final colon for the end of a key.
  if (last == ' ' || last == '\t' || last == ':') return false;
  // Inside a bare text, ": " would split it into key and value and " #" would start a comment.
  return s.find(": ") == std::string_view::npos && s.find(" #") == std::string_view::npos;
}

bool endsWithBlankLine(std::string_view s) {
  std::size_t lastBreak = s.rfind('\n');
  // With "a\n  " the tail is two blanks and the answer is true; with "a\n" the tail is empty and
  // the answer is false.
  std::string_view tail = s.substr(lastBreak + 1);
  return !tail.empty() && tail.find_first_not_of(" \t") == std::string_view::npos;
}

ScalarStyle quotedStyle(std::string_view s) {
  bool hasDouble = s.find('"') != std::string_view::npos;
  bool hasSingle = s.find('\'') != std::string_view::npos;
  // A text like "hi" with its double quotes goes into single quotes and needs no escapes; one with
  // both kinds of quote, or neither, gets double quotes.
  return hasDouble && !hasSingle ? ScalarStyle::singleQuoted : ScalarStyle::doubleQuoted;
}

void appendDoubleQuoted(std::string_view s, std::string& out) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    auto cp = nextCodePoint(s, i);
    if (!cp) { out += "\\uFFFD"; continue; }
    switch (*cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0: out += "\\0"; continue;
      case 0x07: out += "\\a"; continue;
      case 0x08: out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case 0x0B: out += "\\v"; continue;
      case 0x0C: out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case 0x1B: out += "\\e"; continue;
      // U+0085 goes out as \x85 below: yaml-cpp reads "\N" as a lone byte.
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      case 0xFEFF: out += "\\uFEFF"; continue;
      default: break;
    }
    // The special characters left at this point all lie below 0x100, so two hex digits are enough.
    if (isSpecial(*cp, false)) {
      out += "\\x";
      out.push_back(hex[(*cp >> 4) & 0xF]);
      out.push_back(hex[*cp & 0xF]);
    } else {
      // Copies the source bytes of the whole character, so multi-byte letters stay readable in the
      // file.
      out.append(s.substr(start, i - start));
    }
  }
  out.push_back('"');
}

void appendQuoted(std::string_view s, ScalarStyle style, std::string& out) {
  if (style == ScalarStyle::singleQuoted) {
    out.push_back('\'');
    out.append(s);  // chosen only when the text holds no single quote
    out.push_back('\'');
  } else {
    appendDoubleQuoted(s, out);
  }
}

void appendIndent(std::size_t indent, std::string& out) { out.append(indent, ' '); }

// "|" with indicators, then the lines at indent + 2 (empty lines stay empty).
void appendLiteral(std::string_view s, std::size_t indent, std::string& out) {
  // Relies on scalarStyle choosing a literal only for a text that holds something besides line
  // breaks; otherwise firstContent would be npos and no valid index.
  out.push_back('|');
  std::size_t firstContent = s.find_first_not_of('\n');
  // Without an explicit width the reader would count the first line's own blanks as indentation. "
  // a\nb" therefore starts with "|2-".
  if (s[firstContent] == ' ' || s[firstContent] == '\t') out.push_back('2');
  // The mark after "|" tells the reader which final breaks to keep: none for "a\nb" ("-"), one for
  // "a\n" (no mark), all for "a\n\n" ("+").
  std::size_t trailing = s.size() - s.find_last_not_of('\n') - 1;
  if (trailing == 0) out.push_back('-');
  else if (trailing > 1) out.push_back('+');
  out.push_back('\n');
  std::string_view body = s.substr(0, s.size() - trailing);
  std::size_t start = 0;
  // For the body "a\nb" of size 3, start takes the values 0 and 2 and the loop ends at 4, so the
  // last line is written although no break follows it.
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (!line.empty()) {
      appendIndent(indent + 2, out);
      out.append(line);
    }
    out.push_back('\n');
    start = end + 1;
  }
  // The last line has already written one break, so "a\n\n" needs just one more.
  for (std::size_t k = 1; k < trailing; ++k) out.push_back('\n');
}

std::string numberText(double n) {
  if (std::isnan(n)) return ".nan";
  if (std::isinf(n)) return n < 0 ? "-.inf" : ".inf";
  return model::tree::formatNumber(n);
}

// Writes a scalar value after "key:" or "-" (the leading blank included) and ends the line.
void appendScalar(const Value& v, std::size_t indent, bool allowLiteral, std::string& out) {
  out.push_back(' ');
  switch (v.kind) {
    case Kind::null: out += "null"; break;
    case Kind::boolean: out += v.flag ? "true" : "false"; break;
    case Kind::number: out += numberText(v.number); break;
    case Kind::string: {
      if (!base::isValidUtf8(v.text)) {
        Value clean = Value::string(base::utf8Lossy(v.text));
        out.pop_back();
        return appendScalar(clean, indent, allowLiteral, out);
      }
      ScalarStyle style = scalarStyle(v.text);
      if (style == ScalarStyle::literal && !allowLiteral) style = ScalarStyle::doubleQuoted;
      if (style == ScalarStyle::plain) out += v.text;
      else if (style == ScalarStyle::literal) {
        appendLiteral(v.text, indent, out);
        return;
      } else appendQuoted(v.text, style, out);
      break;
    }
    default: break;
  }
  out.push_back('\n');
}

void appendKey(std::string_view key, std::size_t indent, std::string& out) {
  if (!base::isValidUtf8(key)) return appendKey(base::utf8Lossy(key), indent, out);
  // Implicit keys are limited to 1024 characters; longer ones use the explicit "? " form.
  bool single = !needsEscapes(key, false);
  if (single && key.size() <= 1000) {
    if (plainReadsBack(key)) out.append(key);
    else appendQuoted(key, quotedStyle(key), out);
    out.push_back(':');
    return;
  }
  out += "? ";
  appendDoubleQuoted(key, out);
  out.push_back('\n');
  appendIndent(indent, out);
  out.push_back(':');
}

void appendMapping(const Value& map, std::size_t indent, bool firstInline, std::string& out);

// The dash and its blank take two columns, so a mapping item starts on the dash line and its
// further keys line up at indent + 2. Nested sequences begin on a new line instead.
void appendSequence(const Value& seq, std::size_t indent, std::string& out) {
  for (const Value& item : seq.items) {
    appendIndent(indent, out);
    out.push_back('-');
    if (item.kind == Kind::mapping && !item.members.empty()) {
      out.push_back(' ');
      appendMapping(item, indent + 2, true, out);
    } else if (item.kind == Kind::sequence && !item.items.empty()) {
      out.push_back('\n');
      appendSequence(item, indent + 2, out);
    } else if (item.kind == Kind::mapping) {
      // Block style cannot express an empty container, so the flow forms are used.
      out += " {}\n";
    } else if (item.kind == Kind::sequence) {
      out += " []\n";
    } else {
      // Literal blocks are not allowed for items, so a text with line breaks goes out
      // double-quoted with \n.
      appendScalar(item, indent, false, out);
    }
  }
}

// Entered with `out` ending in the key's colon; each branch adds what follows it and finishes the
// line.
void appendValue(const Value& v, std::size_t indent, std::string& out) {
  if (v.kind == Kind::mapping) {
    if (v.members.empty()) out += " {}\n";
    else {
      out.push_back('\n');
      appendMapping(v, indent + 2, false, out);
    }
  } else if (v.kind == Kind::sequence) {
    if (v.items.empty()) out += " []\n";
    else {
      out.push_back('\n');
      appendSequence(v, indent + 2, out);
    }
  } else {
    // Passes the key's own indent, because appendLiteral adds the two columns itself.
    appendScalar(v, indent, true, out);
  }
}

void appendMapping(const Value& map, std::size_t indent, bool firstInline, std::string& out) {
  bool first = true;
  for (const auto& [key, value] : map.members) {
    // With firstInline the caller has already written "- ", so the first key continues that line
    // and only later keys are indented.
    if (!(first && firstInline)) appendIndent(indent, out);
    first = false;
    appendKey(key, indent, out);
    appendValue(value, indent, out);
  }
}

}  // namespace

ScalarStyle scalarStyle(std::string_view s) {
  if (s.find('\n') != std::string_view::npos) {
    // Texts of line breaks only, or ending in a line of blanks, would not read back from a block.
    bool onlyBreaks = s.find_first_not_of('\n') == std::string_view::npos;
    if (onlyBreaks || endsWithBlankLine(s) || needsEscapes(s, true)) return ScalarStyle::doubleQuoted;
    return ScalarStyle::literal;
  }
  // No line break is left at this point, but a tab still forces double quotes here, unlike in a
  // literal block.
  if (needsEscapes(s, false)) return ScalarStyle::doubleQuoted;
  if (plainReadsBack(s)) return ScalarStyle::plain;
  return quotedStyle(s);
}

model::tree::Value parseYaml(std::string_view text) {
  try {
    std::istringstream stream{std::string(text)};
    YAML::Parser parser(stream);
    TreeBuilder builder;
    if (!parser.HandleNextDocument(builder)) return Value{};
    DocumentCounter counter;
    // The second call also parses whatever follows the first document, so a syntax error there is
    // reported too.
    if (parser.HandleNextDocument(counter)) throw YamlError("the text holds more than one document");
    return std::move(builder.root);
  } catch (const YAML::Exception& error) {
    // Uses the bare msg and adds the position in the same form as TreeBuilder's errors. A
    // YamlError thrown inside the try is not a YAML::Exception and passes through unchanged.
    std::string message = error.msg;
    if (!error.mark.is_null()) message += where(error.mark);
    throw YamlError(message);
  }
}

void emitYaml(const model::tree::Value& root, std::string& out) {
  // Any other kind of root appends nothing.
  if (root.kind == Kind::mapping) appendMapping(root, 0, false, out);
}

}  // namespace velmora::persistence
