#include "core/paths/jsonpath.h"

#include "core/paths/json_text.h"
#include "core/text/js.h"
#include "core/text/regex.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace velmora::paths {
namespace {

using text::Language;

// ---------------------------------------------------------------- segments

struct KeySegment {
  std::vector<std::string> keys;
};
struct IndexSegment {
  std::vector<long long> indexes;
};
struct WildcardSegment {};
struct SliceSegment {
  std::optional<long long> start, end;
  long long step = 1;
};
struct FilterNode;
// Compiled on first use and shared by every evaluation of the cached path.
struct CompiledFilter {
  // The first evaluation that needs the filter builds the tree while others wait. After that root
  // is read without a lock, so it must not change again.
  std::once_flag once;
  std::unique_ptr<FilterNode> root;
};
struct FilterSegment {
  std::string expression;
  // A once_flag cannot be copied, so it sits behind a shared_ptr: the segment stays copyable, and
  // its copies share one compiled tree.
  std::shared_ptr<CompiledFilter> compiled = std::make_shared<CompiledFilter>();
};
struct DescendantSegment;
struct LengthSegment {};
using Segment = std::variant<KeySegment, IndexSegment, WildcardSegment, SliceSegment, FilterSegment,
                             std::shared_ptr<const DescendantSegment>, LengthSegment>;
// Holds the segment to try at each level reached by "..". A variant cannot contain itself by
// value, which is why Segment refers to this struct through a pointer.
struct DescendantSegment {
  Segment next;
};
using ParsedPath = std::vector<Segment>;

// ---------------------------------------------------------------- small text helpers

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// One UTF-8 character at i (for the "unexpected character" message).
std::string_view characterAt(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80 && n < 4) ++n;
  return s.substr(i, n);
}

// A signed integer: optional sign, digits. Values beyond the range saturate (they select nothing).
std::optional<long long> signedInteger(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = s[0] == '-';
  std::string_view digits = s[0] == '-' || s[0] == '+' ? s.substr(1) : s;
  if (digits.empty()) return std::nullopt;
  // from_chars would take a second minus sign and stop quietly at a foreign character, so "--5"
  // and "5x" have to be turned away first. The sign is applied last; the negative of the largest
  // long long still fits.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) value = std::numeric_limits<long long>::max();
  return negative ? -value : value;
}

// Skips a quoted run starting at the quote s[i]; returns the index after the closing quote
// (or s.size() when it never closes).
std::size_t skipQuoted(std::string_view s, std::size_t i) {
  // An escape counts as two characters, so an escaped quote does not end the run. A backslash at
  // the very end can push i past the size, which std::min brings back.
  char quote = s[i++];
  while (i < s.size() && s[i] != quote) i += s[i] == '\\' ? 2 : 1;
  return std::min(i + 1, s.size());
}

// After "=~" and optional white space: skips a /pattern/flags literal, if one stands there.
std::size_t skipRegexLiteral(std::string_view s, std::size_t i) {
  i = skipSpace(s, i);
  if (i >= s.size() || s[i] != '/') return i;
  // A slash inside a character class does not end the literal: in /[/]x/i the scan ends at the
  // slash after x and then takes the flag.
  bool inClass = false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '/' && !inClass) {
      ++i;
      while (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ++i;
      return i;
    }
  }
  return i;
}

// Splits at `separator` where it stands outside quotes, parentheses, brackets and regex literals.
std::vector<std::string_view> splitTopLevel(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0, i = 0;
  // Groups stay in one piece: "@.a && (@.b || @.c)" has no "||" at depth 0 and splits at "&&"
  // alone. Without a separator the whole text comes back as one part, so the result is never
  // empty.
  int depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      i = skipQuoted(s, i);
    } else if (c == '(' || c == '[') {
      ++depth, ++i;
    } else if (c == ')' || c == ']') {
      --depth, ++i;
    } else if (c == '=' && i + 1 < s.size() && s[i + 1] == '~') {
      i = skipRegexLiteral(s, i + 2);
    } else if (depth == 0 && s.substr(i, separator.size()) == separator) {
      parts.push_back(s.substr(start, i - start));
      i += separator.size();
      start = i;
    } else {
      ++i;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

// ---------------------------------------------------------------- parsing

class Parser {
 public:
  // path_ keeps the text as given for the messages, while parsing runs on the trimmed text_. The
  // parser holds views, so the path must outlive it.
  Parser(std::string_view path, Language language) : path_(path), text_(text::jsTrim(path)), language_(language) {}

  ParsedPath parse() {
    if (text_.empty() || text_[0] != '$')
      throw PathError(text::message(language_, "json.mustStart", {{"path", std::string(path_)}}));
    ParsedPath segments;
    std::size_t i = 1;
    while (i < text_.size()) {
      // Two dots must be tested before one, since a single dot followed by another would leave
      // name() with nothing to read.
      if (text_.substr(i, 2) == "..") {
        i += 2;
        Segment next;
        if (i < text_.size() && text_[i] == '[') {
          next = bracket(i);
        } else if (i < text_.size() && text_[i] == '*') {
          next = WildcardSegment{};
          ++i;
        } else {
          next = KeySegment{{name(i)}};
        }
        segments.emplace_back(std::make_shared<const DescendantSegment>(DescendantSegment{std::move(next)}));
      } else if (text_[i] == '.') {
        ++i;
        if (i < text_.size() && text_[i] == '*') {
          segments.emplace_back(WildcardSegment{});
          ++i;
        } else if (text_.substr(i, 8) == "length()") {
          // Looked for before a name, because name() stops at "(" and would leave the parentheses
          // behind. Plain ".length" reads an ordinary key.
          segments.emplace_back(LengthSegment{});
          i += 8;
        } else {
          segments.emplace_back(KeySegment{{name(i)}});
        }
      } else if (text_[i] == '[') {
        segments.push_back(bracket(i));
      } else if (isSpace(text_[i])) {
        ++i;
      } else {
        fail("json.unexpectedChar", {{"c", std::string(characterAt(text_, i))}});
      }
    }
    return segments;
  }

 private:
  [[noreturn]] void fail(std::string_view key, const text::Arguments& arguments) const {
    throw PathError(text::message(language_, "json.pathError",
                                  {{"path", std::string(path_)}, {"error", text::message(language_, key, arguments)}}));
  }

  std::string name(std::size_t& i) const {
    std::size_t start = i;
    while (i < text_.size() && std::string_view(".[]()").find(text_[i]) == std::string_view::npos &&
           !isSpace(text_[i]))
      ++i;
    // The position counts UTF-16 units, as the script language counts them.
    if (i == start) fail("json.nameExpected", {{"pos", std::to_string(text::utf16Length(text_.substr(0, start)))}});
    return std::string(text_.substr(start, i - start));
  }

  // Reads "[ … ]" starting at text_[i] == '['; leaves i after the closing bracket.
  Segment bracket(std::size_t& i) const {
    // Quoted text is skipped whole, so the key in ['a]b'] keeps its bracket. The depth lets a
    // filter hold brackets of its own: in [?(@.x[0] == 1)] it rises to 3 and is back at 0 only at
    // the last bracket.
    std::size_t open = i;
    int depth = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t k = i; k < text_.size();) {
      char c = text_[k];
      if (c == '\'' || c == '"') {
        k = skipQuoted(text_, k);
        continue;
      }
      if (c == '[' || c == '(') ++depth;
      if (c == ']' || c == ')') --depth;
      if (c == ']' && depth == 0) {
        close = k;
        break;
      }
      ++k;
    }
    if (close == std::string_view::npos) fail("json.bracketMissing", {});
    i = close + 1;
    return bracketContent(trim(text_.substr(open + 1, close - open - 1)));
  }

  Segment bracketContent(std::string_view content) const {
    if (content == "*") return WildcardSegment{};
    if (!content.empty() && content[0] == '?') {
      // For "?(@.a)" paren is 1 and the size 6, so the three characters from position 2 give
      // "@.a". The expression is stored as text; mistakes in it show when the filter is first
      // applied.
      std::size_t paren = skipSpace(content, 1);
      if (paren < content.size() && content[paren] == '(' && content.size() - paren >= 2 && content.back() == ')')
        return FilterSegment{std::string(content.substr(paren + 1, content.size() - paren - 2))};
      fail("json.badFilter", {{"filter", std::string(content)}});
    }
    // Slices are tried first, yet a quoted key with a colon is not lost: for 'a:b' the start text
    // is 'a, which is no integer, so sliceOf gives nothing and the keys below get their turn.
    if (auto slice = sliceOf(content)) return *slice;
    std::vector<std::string_view> parts = splitTopLevel(content, ",");
    for (auto& part : parts) part = trim(part);
    // A list must be of one kind: [0,2] becomes indexes and ['a','b'] keys, while [0,'a'] stops
    // both loops early and ends in the error. Empty brackets give one empty part, which fits
    // neither kind.
    IndexSegment indexes;
    for (auto part : parts) {
      auto number = signedInteger(part);
      if (!number) break;
      indexes.indexes.push_back(*number);
    }
    if (indexes.indexes.size() == parts.size()) return indexes;
    KeySegment keys;
    for (auto part : parts) {
      if (part.size() < 2 || (part[0] != '\'' && part[0] != '"') || part.back() != part[0]) break;
      std::string key;
      std::string_view inner = part.substr(1, part.size() - 2);
      for (std::size_t k = 0; k < inner.size(); ++k) {
        // A backslash is dropped only before a quote, and the quote itself is added on the next
        // round, so 'it\'s' gives it's. Other backslashes stay in the key.
        if (inner[k] == '\\' && k + 1 < inner.size() && (inner[k + 1] == '\'' || inner[k + 1] == '"')) continue;
        key.push_back(inner[k]);
      }
      keys.keys.push_back(std::move(key));
    }
    if (keys.keys.size() == parts.size()) return keys;
    fail("json.unknownExpr", {{"expr", std::string(content)}});
  }

  // [start] : [end] [: step], blanks allowed around the colons.
  static std::optional<SliceSegment> sliceOf(std::string_view content) {
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view startText = trim(content.substr(0, colon));
    std::string_view rest = content.substr(colon + 1);
    std::size_t second = rest.find(':');
    std::string_view endText = trim(rest.substr(0, second));
    SliceSegment slice;
    // The condition stores the bound and tests it in one go. An omitted bound stays unset, as both
    // do in "::2", and apply() then uses the ends of the array.
    if (!startText.empty() && !(slice.start = signedInteger(startText))) return std::nullopt;
    if (!endText.empty() && !(slice.end = signedInteger(endText))) return std::nullopt;
    if (second != std::string_view::npos) {
      auto step = signedInteger(trim(rest.substr(second + 1)));
      if (!step) return std::nullopt;
      slice.step = *step;
    }
    return slice;
  }

  std::string_view path_;
  std::string_view text_;
  Language language_;
};

// ---------------------------------------------------------------- filter expressions

// A value an operand yields: a pointer into the document or into the filter, or nothing
// (missing). `hold` keeps computed values ("length()") alive.
struct Operand {
  const Json* value = nullptr;
  std::shared_ptr<const Json> hold;
};

// Compiled trees are shared by callers of different languages, so an error is kept as message key
// and arguments, and raise() words it when the node is evaluated.
struct FilterError {
  std::string key;  // a catalogue key, or empty when `text` is final
  text::Arguments arguments;
  std::string text;
  std::string reparse;  // a path whose parsing fails: parsed again to raise in the caller's language
};

struct FilterNode {
  enum class Kind { anyOf, allOf, negation, compare, current, root, literal, error } kind;
  // A negation has one child and a comparison two, except "=~", which has just the left one; its
  // right side is in regex or regexError.
  std::vector<std::unique_ptr<FilterNode>> children;
  std::string op;
  std::shared_ptr<const ParsedPath> path;  // current / root
  Json literal;
  std::optional<text::JsRegex> regex;  // compare "=~"
  std::optional<FilterError> regexError;
  std::optional<FilterError> error;  // kind error
};

using FilterPtr = std::unique_ptr<FilterNode>;

// A bad part becomes a node instead of an exception, so it is raised when evaluation reaches it.
// In "@.a || oops" an element with a truthy a passes without an error.
FilterPtr errorNode(FilterError error) {
  auto node = std::make_unique<FilterNode>();
  node->kind = FilterNode::Kind::error;
  node->error = std::move(error);
  return node;
}

// "<=" and ">=" stand before "<" and ">" because compile() takes the first operator that fits;
// otherwise "<= 5" would be read as "<" with "= 5" on the right.
constexpr std::string_view comparisonOperators[] = {"==", "!=", "<=", ">=", "<", ">", "=~"};

// Index of the parenthesis that closes the one at s[0], by the same rules as splitting.
std::size_t closingParenthesis(std::string_view s) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      i = skipQuoted(s, i);
      continue;
    }
    if (c == '=' && i + 1 < s.size() && s[i + 1] == '~') {
      i = skipRegexLiteral(s, i + 2);
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') {
      if (--depth == 0) return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

bool isDecimalNumber(std::string_view s) {
  // Each part that is begun needs at least one digit: "-1.5e3" passes, while ".5", "1.", "1e" and
  // "+1" do not.
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0, digits = 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (digits == 0) return false;
  if (i < s.size() && s[i] == '.') {
    std::size_t fraction = 0;
    for (++i; i < s.size() && isDigit(s[i]); ++i) ++fraction;
    if (fraction == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

}  // namespace

// ---------------------------------------------------------------- the engine

struct JsonPaths::Cache {
  // Beyond this many distinct paths new ones are parsed each time instead of stored, so a
  // flood of generated paths cannot grow memory without end.
  static constexpr std::size_t maxEntries = 10'000;
  mutable std::shared_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const ParsedPath>> paths;

  std::shared_ptr<const ParsedPath> parsed(std::string_view path, Language language) {
    {
      // Lookups share the lock, and parsing below runs with no lock held, so a new path does not
      // hold up the others. Two threads may parse the same path at once; emplace keeps the entry
      // stored first, and each caller goes on with its own result.
      std::shared_lock lock(mutex);
      if (auto it = paths.find(std::string(path)); it != paths.end()) return it->second;
    }
    // A path that does not parse throws here, before anything is stored, so a later call with the
    // same path reports the failure in its own language.
    auto parsedPath = std::make_shared<const ParsedPath>(Parser(path, language).parse());
    std::unique_lock lock(mutex);
    if (paths.size() < maxEntries) paths.emplace(std::string(path), parsedPath);
    return parsedPath;
  }

  FilterPtr compile(std::string_view expression, std::size_t depth);
  FilterPtr compileOperand(std::string_view operand);
};

FilterPtr JsonPaths::Cache::compile(std::string_view expression, std::size_t depth) {
  if (depth > maxFilterDepth)
    return errorNode({"json.filterTooDeep", {{"max", std::to_string(maxFilterDepth)}}, {}, {}});
  std::string_view e = trim(expression);
  using Kind = FilterNode::Kind;
  // Splitting at "||" first makes it the weakest operator: "@.a || @.b && @.c" becomes anyOf with
  // @.a and an allOf of the other two. Each recursion adds one to depth, which the check above
  // keeps within bounds.
  for (auto [separator, kind] : {std::pair{"||", Kind::anyOf}, std::pair{"&&", Kind::allOf}}) {
    auto parts = splitTopLevel(e, separator);
    if (parts.size() > 1) {
      auto node = std::make_unique<FilterNode>();
      node->kind = kind;
      for (auto part : parts) node->children.push_back(compile(part, depth + 1));
      return node;
    }
  }
  // Standing after the splits and before the comparisons, "!" covers a whole comparison but not
  // the next part: "!@.a == 1 && @.b" negates "@.a == 1" and then asks for @.b.
  if (!e.empty() && e[0] == '!') {
    auto node = std::make_unique<FilterNode>();
    node->kind = Kind::negation;
    node->children.push_back(compile(e.substr(1), depth + 1));
    return node;
  }
  // The pair may go only if the first parenthesis closes at the very last character. The content
  // then starts again from the weakest operator.
  if (!e.empty() && e[0] == '(' && closingParenthesis(e) == e.size() - 1)
    return compile(e.substr(1, e.size() - 2), depth + 1);
  // The shortest left operand after which an operator follows, with a non-empty right side.
  for (std::size_t i = 1; i < e.size(); ++i) {
    // For "@.n >= 10" the match comes at i = 3: at skips the blank to 4, the left operand is "@.n"
    // and the right one "10". Starting at 1 keeps the left side from being empty.
    std::size_t at = skipSpace(e, i);
    for (std::string_view op : comparisonOperators) {
      if (e.substr(at, op.size()) != op) continue;
      std::string_view right = trim(e.substr(at + op.size()));
      if (right.empty()) continue;
      auto node = std::make_unique<FilterNode>();
      node->kind = Kind::compare;
      node->op = std::string(op);
      node->children.push_back(compileOperand(e.substr(0, i)));
      if (op != "=~") {
        node->children.push_back(compileOperand(right));
        return node;
      }
      // For "/^a/i" last is 3, which gives the pattern "^a" and the flag "i". Taking the last
      // slash allows slashes within the pattern.
      std::size_t last = right.rfind('/');
      bool literal = right.size() >= 2 && right[0] == '/' && last > 0 &&
                     right.find_first_not_of("abcdefghijklmnopqrstuvwxyz", last + 1) == std::string_view::npos;
      if (!literal) {
        node->regexError = FilterError{"json.regexExpected", {{"value", std::string(right)}}, {}, {}};
        return node;
      }
      try {
        node->regex.emplace(right.substr(1, last - 1), right.substr(last + 1));
      } catch (const text::RegexError& error) {
        // This text has no message key, so it is stored as it stands and raise() passes it on
        // untranslated.
        node->regexError = FilterError{{}, {}, error.what(), {}};
      }
      return node;
    }
  }
  return compileOperand(e);
}

FilterPtr JsonPaths::Cache::compileOperand(std::string_view operand) {
  std::string_view o = trim(operand);
  auto node = std::make_unique<FilterNode>();
  using Kind = FilterNode::Kind;
  if (!o.empty() && (o[0] == '@' || o[0] == '$')) {
    // "@" and "$" differ only in the value they start from, so "@.a" is parsed as "$.a" and shares
    // its cache entry with a top-level path of that text.
    std::string path = "$" + std::string(o.substr(1));
    try {
      node->path = parsed(path, Language::en);
    } catch (const PathError&) {
      // The English message is dropped; keeping the path lets raise() parse it again and fail in
      // the language of the caller.
      return errorNode({{}, {}, {}, path});
    }
    node->kind = o[0] == '@' ? Kind::current : Kind::root;
    return node;
  }
  node->kind = Kind::literal;
  if (o.size() >= 2 && (o[0] == '\'' || o[0] == '"') && o.back() == o[0]) {
    node->literal = std::string(o.substr(1, o.size() - 2));
  } else if (o == "true" || o == "false") {
    node->literal = o == "true";
  } else if (o == "null") {
    node->literal = nullptr;
  } else if (isDecimalNumber(o)) {
    node->literal = text::jsNumberFromText(o);
  } else {
    return errorNode({"json.unknownValue", {{"value", std::string(o)}}, {}, {}});
  }
  return node;
}

namespace {

// One evaluation: the root, the budget of work, the nesting of filters.
struct Evaluation {
  JsonPaths::Cache& cache;
  const Json& root;
  Language language;
  // One count for the main path and the paths inside its filters, so the limit covers the
  // evaluation as a whole and not each run().
  std::size_t steps = 0;
  std::size_t depth = 0;

  void spend(std::size_t n) {
    steps += n;
    if (steps > maxEvaluationSteps)
      throw PathError(text::message(language, "json.tooMuchWork", {{"max", std::to_string(maxEvaluationSteps)}}));
  }

  [[noreturn]] void raise(const FilterError& error) {
    if (!error.reparse.empty()) {
      Parser(error.reparse, language).parse();  // throws in the caller's language
    }
    throw PathError(error.key.empty() ? error.text : text::message(language, error.key, error.arguments));
  }

  std::vector<JsonMatch> run(const ParsedPath& path, JsonMatch start);
  void apply(const Segment& segment, const JsonMatch& match, std::vector<JsonMatch>& out);
  void children(const JsonMatch& match, std::vector<JsonMatch>& out);
  void descendants(const Segment& next, const JsonMatch& match, std::vector<JsonMatch>& out);
  bool truthy(const FilterNode& node, const Json& current);
  Operand operand(const FilterNode& node, const Json& current);
  bool compare(const FilterNode& node, const Json& current);
};

std::vector<JsonMatch> Evaluation::run(const ParsedPath& path, JsonMatch start) {
  std::vector<JsonMatch> current{std::move(start)};
  std::vector<JsonMatch> next;
  for (const Segment& segment : path) {
    next.clear();
    for (const JsonMatch& match : current) apply(segment, match, next);
    // The extra one charges a segment even when it matched nothing, so a filter that runs many
    // fruitless paths still uses up the budget.
    spend(next.size() + 1);
    std::swap(current, next);
  }
  return current;
}

void Evaluation::children(const JsonMatch& match, std::vector<JsonMatch>& out) {
  const Json& value = *match.value;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back({&value[i], &value, i, {}});
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      out.push_back({&it.value(), &value, std::string_view(it.key()), {}});
  }
}

void Evaluation::descendants(const Segment& next, const JsonMatch& start, std::vector<JsonMatch>& out) {
  // Pre-order without recursion: a node, then each child with its own descendants.
  std::vector<JsonMatch> stack{start};
  std::vector<JsonMatch> kids;
  while (!stack.empty()) {
    JsonMatch match = std::move(stack.back());
    stack.pop_back();
    spend(1);
    // The start node is tried too, so $..a finds a key of the root as well as those below it.
    apply(next, match, out);
    kids.clear();
    children(match, kids);
    // Children go on the stack in reverse so that the first is popped first: {"a":{"b":1},"c":2}
    // is visited as root, a, b, c.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
  }
}

void Evaluation::apply(const Segment& segment, const JsonMatch& match, std::vector<JsonMatch>& out) {
  const Json& value = *match.value;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, KeySegment>) {
          if (!value.is_object()) return;
          // Matches follow the order of the keys in the path, not in the document, and a key named
          // twice matches twice.
          for (const std::string& key : s.keys)
            if (auto it = value.find(key); it != value.end()) out.push_back({&it.value(), &value, std::string_view(it.key()), {}});
        } else if constexpr (std::is_same_v<S, IndexSegment>) {
          if (!value.is_array()) return;
          const long long n = static_cast<long long>(value.size());
          for (long long index : s.indexes) {
            // With n = 3, index -1 becomes 2, while -4 becomes -1 and is dropped by the range
            // test.
            long long i = index < 0 ? n + index : index;
            if (i >= 0 && i < n) out.push_back({&value[static_cast<std::size_t>(i)], &value, static_cast<std::size_t>(i), {}});
          }
        } else if constexpr (std::is_same_v<S, WildcardSegment>) {
          children(match, out);
        } else if constexpr (std::is_same_v<S, SliceSegment>) {
          if (!value.is_array()) return;
          const long long n = static_cast<long long>(value.size());
          // With n = 5, [-2:] starts at 3, [-9:] at 0, and [1:9] ends at 5, so the loop stays
          // inside the array.
          auto bound = [n](long long b) { return b < 0 ? std::max(0LL, n + b) : std::min(b, n); };
          long long start = s.start ? bound(*s.start) : 0;
          long long end = s.end ? bound(*s.end) : n;
          // Zero and negative steps count as 1, so the walk goes forward and cannot stand still.
          long long step = std::max(1LL, s.step);
          for (long long i = start; i < end; i += step)
            out.push_back({&value[static_cast<std::size_t>(i)], &value, static_cast<std::size_t>(i), {}});
        } else if constexpr (std::is_same_v<S, FilterSegment>) {
          std::vector<JsonMatch> kids;
          children(match, kids);
          if (kids.empty()) return;
          // Compiled only once there is an element to test, so a filter applied to empty or scalar
          // values reports no error in its expression.
          std::call_once(s.compiled->once, [&] { s.compiled->root = cache.compile(s.expression, 0); });
          // Counts filters running inside filters: in [?(@.a[?(@.b)])] the inner one runs at depth
          // 2. The limit inside compile() is a separate count, for the nesting of one expression.
          if (++depth > maxFilterDepth)
            throw PathError(text::message(language, "json.filterTooDeep", {{"max", std::to_string(maxFilterDepth)}}));
          for (JsonMatch& kid : kids) {
            spend(1);
            if (truthy(*s.compiled->root, *kid.value)) out.push_back(std::move(kid));
          }
          --depth;
        } else if constexpr (std::is_same_v<S, std::shared_ptr<const DescendantSegment>>) {
          descendants(s->next, match, out);
        } else if constexpr (std::is_same_v<S, LengthSegment>) {
          // Counts elements, members or UTF-16 units; other values match nothing. The number is no
          // part of the document, so the match owns it through a shared_ptr and has no parent,
          // which makes set() pass over it.
          std::optional<double> length;
          if (value.is_array() || value.is_object()) length = static_cast<double>(value.size());
          if (value.is_string()) length = static_cast<double>(text::utf16Length(value.get_ref<const std::string&>()));
          if (length) {
            auto computed = std::make_shared<const Json>(*length);
            out.push_back({computed.get(), nullptr, {}, computed});
          }
        }
      },
      segment);
}

// A test for presence rather than JavaScript truth: 0 and "" count as true, while false, null and
// a missing value do not.
bool isPresentTruthy(const Json* value) { return value && !value->is_null() && !(value->is_boolean() && !value->get<bool>()); }

Operand Evaluation::operand(const FilterNode& node, const Json& current) {
  using Kind = FilterNode::Kind;
  switch (node.kind) {
    case Kind::literal:
      return {&node.literal, {}};
    case Kind::current:
    case Kind::root: {
      // If the path matches several values, the first one stands for the operand, so "@.tags[*] ==
      // 'x'" looks at the first tag. Handing on computed keeps a length() result alive after found
      // is gone.
      auto found = run(*node.path, {node.kind == Kind::current ? &current : &root, nullptr, {}, {}});
      if (found.empty()) return {};
      return {found.front().value, found.front().computed};
    }
    case Kind::error:
      raise(*node.error);
    default: {
      static const Json yes = true, no = false;
      return {truthy(node, current) ? &yes : &no, {}};
    }
  }
}

bool Evaluation::truthy(const FilterNode& node, const Json& current) {
  using Kind = FilterNode::Kind;
  switch (node.kind) {
    case Kind::anyOf:
      for (const auto& child : node.children)
        if (truthy(*child, current)) return true;
      return false;
    case Kind::allOf:
      for (const auto& child : node.children)
        if (!truthy(*child, current)) return false;
      return true;
    case Kind::negation:
      return !truthy(*node.children.front(), current);
    case Kind::compare:
      return compare(node, current);
    default:
      return isPresentTruthy(operand(node, current).value);
  }
}

double toNumber(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_null()) return 0;
  if (value.is_string()) return text::jsNumberFromText(value.get_ref<const std::string&>());
  // Arrays and objects have no number here, and NaN makes compare() answer false for the ordering
  // operators.
  return std::numeric_limits<double>::quiet_NaN();
}

bool equal(const Json* a, const Json* b) {
  // Null, arrays and objects are compared by their compact JSON text. A missing value therefore
  // differs from null, while two missing values are equal by the line after. The quotes in the
  // text keep the string "null" apart from null.
  auto structured = [](const Json* v) { return v && (v->is_object() || v->is_array() || v->is_null()); };
  if (structured(a) || structured(b)) return a && b && detail::jsonText(*a) == detail::jsonText(*b);
  if (!a || !b) return !a && !b;
  // No conversion between types takes place: 1 == '1' is false, although the ordering operators in
  // compare() do convert.
  if (a->is_number() && b->is_number()) return a->get<double>() == b->get<double>();
  if (a->is_string() && b->is_string()) return a->get_ref<const std::string&>() == b->get_ref<const std::string&>();
  if (a->is_boolean() && b->is_boolean()) return a->get<bool>() == b->get<bool>();
  return false;
}

bool Evaluation::compare(const FilterNode& node, const Json& current) {
  Operand left = operand(*node.children.front(), current);
  if (node.op == "=~") {
    // Raised before the left value is looked at, so a bad pattern is reported even for an element
    // whose value is missing or no string.
    if (node.regexError) raise(*node.regexError);
    if (!left.value || !left.value->is_string()) return false;
    try {
      return node.regex->test(left.value->get_ref<const std::string&>());
    } catch (const text::RegexError& error) {
      throw PathError(error.what());
    }
  }
  Operand right = operand(*node.children.back(), current);
  if (node.op == "==") return equal(left.value, right.value);
  if (node.op == "!=") return !equal(left.value, right.value);
  // Equality is settled by now. For the ordering operators a missing side means false, unlike
  // null, which counts as 0.
  if (!left.value || !right.value) return false;
  int order;
  const Json &a = *left.value, &b = *right.value;
  if (a.is_string() && b.is_string()) {
    order = text::compareUtf16(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
  } else {
    // Unless both sides are strings they are compared as numbers, so '10' against 9 compares 10
    // with 9. NaN has to leave here, because order would otherwise become 0 and "<=" would hold.
    double x = toNumber(a), y = toNumber(b);
    if (std::isnan(x) || std::isnan(y)) return false;
    order = x < y ? -1 : x > y ? 1 : 0;
  }
  if (node.op == "<") return order < 0;
  if (node.op == "<=") return order <= 0;
  if (node.op == ">") return order > 0;
  return order >= 0;
}

// True for segments that can match at most one value; this lets value() return the value itself
// instead of an array.
bool isSingleSegment(const Segment& segment) {
  if (auto* key = std::get_if<KeySegment>(&segment)) return key->keys.size() == 1;
  if (auto* index = std::get_if<IndexSegment>(&segment)) return index->indexes.size() == 1;
  return std::holds_alternative<LengthSegment>(segment);
}

// The indentation of a pretty-printed text: the white space after the last line feed of
// the white space that follows an opening "{" or "[" (at most 10 characters).
std::string indentationOf(std::string_view text) {
  if (text.empty() || (text[0] != '{' && text[0] != '[')) return {};
  std::size_t end = skipSpace(text, 1);
  std::string_view run = text.substr(1, end - 1);
  // If the text opens with a brace, a line feed and two blanks, run is the feed and the blanks,
  // and the result is two blanks. Without a line feed the result is empty, and writeJson then uses
  // the compact form.
  std::size_t feed = run.rfind('\n');
  if (feed == std::string_view::npos) return {};
  return std::string(run.substr(feed + 1, 10));
}

Json valueToWrite(std::string_view valueText) {
  std::string_view start = trim(valueText);
  bool looksLikeJson = !start.empty() && (start[0] == '-' || (start[0] >= '0' && start[0] <= '9') || start[0] == '{' ||
                                          start[0] == '[' || start[0] == '"' || start.starts_with("true") ||
                                          start.starts_with("false") || start.starts_with("null"));
  if (looksLikeJson && text::jsonNestingWithin(valueText)) {
    Json parsed = Json::parse(valueText, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
  }
  return std::string(valueText);
}

}  // namespace

Json parseJsonText(std::string_view text, Language language, std::string_view what) {
  if (!text::jsonNestingWithin(text))
    throw PathError(text::message(language, "json.tooDeep", {{"what", std::string(what)}, {"max", std::to_string(maxJsonDepth)}}));
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) throw PathError(text::message(language, "json.notJson", {{"what", std::string(what)}}));
  return parsed;
}

std::string jsonValueText(const Json& value) {
  // A string on its own goes out without quotes; inside an array or object it keeps them.
  if (value.is_string()) return value.get<std::string>();
  return detail::jsonText(value);
}

std::string jsonValueText(const Json* value) { return value ? jsonValueText(*value) : "null"; }

bool isJsonPath(std::string_view expression) {
  std::string_view trimmed = text::jsTrim(expression);
  return !trimmed.empty() && trimmed[0] == '$';
}

JsonPaths::JsonPaths() : cache_(std::make_unique<Cache>()) {}
JsonPaths::~JsonPaths() = default;

std::vector<JsonMatch> JsonPaths::matches(const Json& root, std::string_view path, Language language) const {
  auto parsed = cache_->parsed(path, language);
  Evaluation evaluation{*cache_, root, language};
  // The start match has no parent, which is how set() later recognises the root.
  return evaluation.run(*parsed, {&root, nullptr, {}, {}});
}

bool JsonPaths::isSinglePath(std::string_view path, Language language) const {
  auto parsed = cache_->parsed(path, language);
  // "$" alone has no segments and counts as single, so value() returns the whole document for it.
  return std::all_of(parsed->begin(), parsed->end(), isSingleSegment);
}

Json JsonPaths::value(const Json& root, std::string_view path, Language language) const {
  auto found = matches(root, path, language);
  // For {"a":1}, $.a gives 1 and $.b is an error, while $[*] gives [1]. A path that may match
  // several values yields an empty array when nothing fits.
  if (isSinglePath(path, language)) {
    if (found.empty()) throw PathError(text::message(language, "json.noMatch", {{"path", std::string(path)}}));
    return *found.front().value;
  }
  Json values = Json::array();
  for (const JsonMatch& match : found) values.push_back(*match.value);
  return values;
}

JsonPaths::Written JsonPaths::set(std::string_view text, std::string_view path, std::string_view valueText, bool all,
                                  Language language) const {
  Json document = parseJsonText(text, language, text::message(language, "json.target"));
  std::vector<JsonMatch> found = matches(document, path, language);
  // The root and length() results have no container to write into. With nothing else matched, as
  // for "$", the text is returned unchanged with a count of 0.
  std::erase_if(found, [](const JsonMatch& match) { return match.parent == nullptr; });
  if (!all && found.size() > 1) found.resize(1);
  if (found.empty()) return {std::string(text), 0};
  const Json value = valueToWrite(valueText);
  // A later match may sit inside a value an earlier write replaced. The replaced values are
  // kept aside (moving keeps their children in place) so such writes land in the detached
  // value, invisible in the result, as with references in the script language.
  std::vector<std::unique_ptr<Json>> replaced;
  std::unordered_map<const Json*, Json*> movedTo;
  for (const JsonMatch& match : found) {
    // The parents point into the local document, which is not const itself, so the cast is
    // allowed.
    Json* parent = const_cast<Json*>(match.parent);
    if (auto it = movedTo.find(parent); it != movedTo.end()) parent = it->second;
    Json* slot = nullptr;
    if (auto* name = std::get_if<std::string_view>(&match.key)) {
      if (parent->is_object()) slot = &parent->find(std::string(*name)).value();
    } else if (auto* index = std::get_if<std::size_t>(&match.key)) {
      if (parent->is_array() && *index < parent->size()) slot = &(*parent)[*index];
    }
    if (!slot) continue;
    auto old = std::make_unique<Json>(std::move(*slot));
    *slot = value;
    // Take $..a on {"a":{"a":1}}: the first write replaces the outer value, and the second match
    // names that same slot as its parent, so it is sent to the old value instead. emplace keeps
    // the first entry, so a slot written twice still leads to its original value.
    movedTo.emplace(slot, old.get());
    // Must live until the loop ends, because parents and key names of later matches may point into
    // it.
    replaced.push_back(std::move(old));
  }
  std::string out;
  // The whole document is written anew, so apart from the indent the old layout is not kept. The
  // count below includes writes that landed in a detached value.
  detail::writeJson(out, document, indentationOf(text));
  return {std::move(out), found.size()};
}

}  // namespace velmora::paths
