#include "core/definitions/simple_values.h"

#include "core/text/js.h"
#include "core/text/regex.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <cmath>
#include <memory>
#include <utility>

namespace velmora::definitions::detail {
namespace {

using text::Language;

// Integer types with their inclusive bounds as decimal texts (empty: unbounded).
struct IntegerRange {
  std::string_view type;
  std::string_view min;
  std::string_view max;
};
constexpr std::array<IntegerRange, 13> integerTypes{{
    {"integer", "", ""},
    {"nonNegativeInteger", "", ""},
    {"positiveInteger", "", ""},
    {"nonPositiveInteger", "", ""},
    {"negativeInteger", "", ""},
    {"long", "-9223372036854775808", "9223372036854775807"},
    {"int", "-2147483648", "2147483647"},
    {"short", "-32768", "32767"},
    {"byte", "-128", "127"},
    {"unsignedLong", "0", "18446744073709551615"},
    {"unsignedInt", "0", "4294967295"},
    {"unsignedShort", "0", "65535"},
    {"unsignedByte", "0", "255"},
}};

// A decimal integer as sign and digits without leading zeros ("0" is never negative).
struct BigInt {
  bool negative = false;
  std::string digits;
};

std::optional<BigInt> parseInteger(std::string_view value) {
  BigInt n;
  std::size_t i = 0;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) n.negative = value[i++] == '-';
  if (i == value.size()) return std::nullopt;
  for (std::size_t j = i; j < value.size(); ++j)
    if (value[j] < '0' || value[j] > '9') return std::nullopt;
  while (i + 1 < value.size() && value[i] == '0') ++i;
  n.digits = std::string(value.substr(i));
  if (n.digits == "0") n.negative = false;
  return n;
}

int compare(const BigInt& a, const BigInt& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                                                     : a.digits.compare(b.digits);
  magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
  return a.negative ? -magnitude : magnitude;
}

int signOf(const BigInt& n) { return n.digits == "0" ? 0 : (n.negative ? -1 : 1); }

// Optional sign and 1 to 18 digits: fits an int64 and is compared as one.
std::optional<std::int64_t> smallInteger(std::string_view value) {
  std::size_t i = value.empty() || (value[0] != '+' && value[0] != '-') ? 0 : 1;
  if (value.size() - i == 0 || value.size() - i > 18) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t j = i; j < value.size(); ++j) {
    if (value[j] < '0' || value[j] > '9') return std::nullopt;
    n = n * 10 + (value[j] - '0');
  }
  return i && value[0] == '-' ? -n : n;
}

// Bounds that fit an int64 (unbounded sides and unsignedLong's top do not).
bool insideSmall(std::int64_t n, const IntegerRange& range) {
  auto fits = [](std::string_view bound) { return !bound.empty() && bound.size() <= 19 + (bound[0] == '-'); };
  if (!fits(range.min) || !fits(range.max) || range.max == "18446744073709551615" || range.max == "9223372036854775807" ||
      range.min == "-9223372036854775808")
    return false;
  auto parse = [](std::string_view bound) { return *smallInteger(bound); };
  return n >= parse(range.min) && n <= parse(range.max);
}

std::optional<std::string> integerError(std::string_view value, const IntegerRange& range, Language language) {
  if (auto small = smallInteger(value); small && insideSmall(*small, range)) return std::nullopt;
  auto n = parseInteger(value);
  auto fail = [&](std::string_view key) {
    return text::message(language, key, {{"value", std::string(value)}, {"type", std::string(range.type)}});
  };
  if (!n) return fail("validate.notInteger");
  auto outside = [&](std::string_view bound, int side) {
    return !bound.empty() && compare(*n, *parseInteger(bound)) * side > 0;
  };
  if (outside(range.min, -1) || outside(range.max, 1)) return fail("validate.range");
  // The sign rules of the four unbounded kinds, by type.
  static constexpr std::array<std::tuple<std::string_view, int, std::string_view>, 4> signs{{
      {"nonNegativeInteger", -1, "validate.notNegative"},
      {"positiveInteger", 0, "validate.positive"},
      {"nonPositiveInteger", 1, "validate.notPositive"},
      {"negativeInteger", 0, "validate.negative"},
  }};
  for (auto [type, bad, key] : signs) {
    if (type != range.type) continue;
    int sign = signOf(*n);
    bool wrong = type == "positiveInteger" ? sign <= 0 : type == "negativeInteger" ? sign >= 0 : sign == bad;
    if (wrong) return fail(key);
  }
  return std::nullopt;
}

// Lexical patterns of the other checked built-ins, with the label key of their message.
constexpr std::string_view tz = "(?:Z|[+-]\\d{2}:\\d{2})?";
struct Lexical {
  std::string_view type;
  std::string pattern;
  std::string_view label;
};

const std::vector<Lexical>& lexicalTypes() {
  static const std::vector<Lexical> table = [] {
    std::string z(tz);
    std::string number = "[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)";
    return std::vector<Lexical>{
        {"boolean", "true|false|1|0", "validate.type.boolean"},
        {"decimal", number, "validate.type.other"},
        {"float", number + "(?:[eE][+-]?\\d+)?|[+-]?INF|NaN", "validate.type.other"},
        {"double", number + "(?:[eE][+-]?\\d+)?|[+-]?INF|NaN", "validate.type.other"},
        {"date", "-?\\d{4,}-\\d{2}-\\d{2}" + z, "validate.type.date"},
        {"dateTime", "-?\\d{4,}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?" + z, "validate.type.dateTime"},
        {"time", "\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?" + z, "validate.type.other"},
        {"gYear", "-?\\d{4,}" + z, "validate.type.other"},
        {"gYearMonth", "-?\\d{4,}-\\d{2}" + z, "validate.type.other"},
        {"gMonth", "--\\d{2}" + z, "validate.type.other"},
        {"gMonthDay", "--\\d{2}-\\d{2}" + z, "validate.type.other"},
        {"gDay", "---\\d{2}" + z, "validate.type.other"},
        {"duration", "-?P(?=\\d|T\\d)(?:\\d+Y)?(?:\\d+M)?(?:\\d+D)?(?:T(?=\\d)(?:\\d+H)?(?:\\d+M)?(?:\\d+(?:\\.\\d+)?S)?)?",
         "validate.type.other"},
        {"hexBinary", "(?:[0-9a-fA-F]{2})*", "validate.type.other"},
        {"base64Binary", "[A-Za-z0-9+/=\\s]*", "validate.type.other"},
    };
  }();
  return table;
}

// The compiled lexical patterns, built once; matching only reads them.
const std::vector<text::JsRegex>& lexicalRegexes() {
  static const std::vector<text::JsRegex> compiled = [] {
    std::vector<text::JsRegex> out;
    for (const auto& entry : lexicalTypes()) out.emplace_back("^(?:" + entry.pattern + ")$", "");
    return out;
  }();
  return compiled;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

double numberOf(std::string_view text) {
  std::string_view trimmed = trimXml(text);
  if (trimmed.empty()) return NAN;  // an empty value is no number
  return text::jsNumberFromText(trimmed);
}

// `\i` and `\c` of XML Schema patterns as classes the engine knows.
std::string translatePattern(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      char next = pattern[i + 1];
      if (next == 'i') out += "[_:A-Za-z]";
      else if (next == 'c') out += "[-._:A-Za-z0-9]";
      else out += pattern.substr(i, 2);
      ++i;
      continue;
    }
    out += pattern[i];
  }
  return "^(?:" + out + ")$";
}

std::string quotedList(const std::vector<std::string>& values, std::size_t shown) {
  std::string out;
  for (std::size_t i = 0; i < values.size() && i < shown; ++i) out += (i ? ", " : "") + values[i];
  if (values.size() > shown) out += ", …";
  return out;
}

}  // namespace

std::string_view trimXml(std::string_view text) {
  while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t codePointCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(static_cast<unsigned char>(c)); }));
}

std::string firstCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

bool keepsWhiteSpace(std::string_view type) {
  return type == "string" || type == "normalizedString" || type == "anySimpleType";
}

std::optional<std::string> builtinError(std::string_view text, std::string_view type, Language language) {
  std::string_view value = keepsWhiteSpace(type) ? text : trimXml(text);
  for (const auto& range : integerTypes)
    if (range.type == type) return integerError(value, range, language);
  if (type == "boolean") {  // the most common check, without the regular-expression engine
    if (value == "true" || value == "false" || value == "1" || value == "0") return std::nullopt;
  }
  const auto& table = lexicalTypes();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].type != type) continue;
    bool ok = false;
    try {
      ok = lexicalRegexes()[i].test(value);
    } catch (const text::RegexError&) {
      ok = false;  // the work limit: a value that long is no valid literal
    }
    if (ok) return std::nullopt;
    text::Arguments args{{"type", std::string(type)}};
    std::string label = text::message(language, table[i].label, args);
    return text::message(language, "validate.invalidValue", {{"value", std::string(value)}, {"label", label}});
  }
  return std::nullopt;
}

struct PatternCache::Compiled {
  std::optional<text::JsRegex> regex;  // nothing: the pattern did not compile
};

PatternCache::PatternCache() = default;
PatternCache::~PatternCache() = default;

bool PatternCache::matches(const std::string& pattern, std::string_view value) {
  auto it = compiled_.find(pattern);
  if (it == compiled_.end()) {
    auto compiled = std::make_unique<Compiled>();
    try {
      compiled->regex.emplace(translatePattern(pattern), "u");
    } catch (const text::RegexError&) {
    }
    it = compiled_.emplace(pattern, std::move(compiled)).first;
  }
  if (!it->second->regex) return true;
  try {
    return it->second->regex->test(value);
  } catch (const text::RegexError&) {
    return true;  // too much work to decide: not held against the response
  }
}

std::vector<std::string> facetErrors(std::string_view text, std::string_view baseType, const std::vector<Facet>& facets,
                                     const std::string& path, PatternCache& patterns, Language language) {
  std::vector<std::string> errors;
  std::string_view value = keepsWhiteSpace(baseType) && baseType != "anySimpleType" ? text : trimXml(text);
  auto add = [&](std::string_view key, text::Arguments args) {
    args.emplace("path", path);
    errors.push_back(text::message(language, key, args));
  };
  std::vector<const std::string*> allowed;
  std::vector<const std::string*> patternList;
  for (const auto& facet : facets) {
    if (facet.name == "enumeration") allowed.push_back(&facet.value);
    if (facet.name == "pattern") patternList.push_back(&facet.value);
  }
  if (!allowed.empty() && std::none_of(allowed.begin(), allowed.end(), [&](const std::string* a) { return *a == value; })) {
    std::vector<std::string> list;
    for (const std::string* a : allowed) list.push_back(*a);
    add("validate.enum", {{"value", std::string(value)}, {"allowed", quotedList(list, 8)}});
  }
  if (!patternList.empty() &&
      std::none_of(patternList.begin(), patternList.end(), [&](const std::string* p) { return patterns.matches(*p, value); })) {
    std::string joined;
    for (const std::string* p : patternList) joined += (joined.empty() ? "" : " | ") + *p;
    add("validate.pattern", {{"value", std::string(value)}, {"pattern", joined}});
  }
  // Lengths and the value as a number, worked out only when a facet asks.
  std::optional<std::size_t> length;
  std::optional<double> number;
  auto lengthOf = [&] { return length ? *length : *(length = codePointCount(value)); };
  auto numberOfValue = [&] { return number ? *number : *(number = numberOf(value)); };
  for (const auto& facet : facets) {
    const std::string& limit = facet.value;
    const std::string& name = facet.name;
    if (name == "enumeration" || name == "pattern") continue;
    if (name == "length" || name == "minLength" || name == "maxLength") {
      auto count = static_cast<std::size_t>(std::max(0.0, text::jsNumberFromText(trimXml(limit))));
      if (name == "length" && lengthOf() != count) add("validate.length", {{"n", limit}});
      else if (name == "minLength" && lengthOf() < count)
        errors.push_back(path + ": mindestens " + limit + " Zeichen erforderlich");
      else if (name == "maxLength" && lengthOf() > count)
        add("validate.maxLength", {{"n", limit}, {"value", firstCodePoints(value, 30)}});
      continue;
    }
    static constexpr std::string_view numeric[] = {"minInclusive", "maxInclusive", "minExclusive", "maxExclusive"};
    if (std::find(std::begin(numeric), std::end(numeric), name) == std::end(numeric)) continue;
    double n = numberOfValue();
    double bound = numberOf(limit);
    if (std::isnan(n) || std::isnan(bound)) continue;
    if (name == "minInclusive" && n < bound) add("validate.min", {{"value", std::string(value)}, {"limit", limit}});
    else if (name == "maxInclusive" && n > bound) add("validate.max", {{"value", std::string(value)}, {"limit", limit}});
    else if (name == "minExclusive" && n <= bound) add("validate.minExclusive", {{"value", std::string(value)}, {"limit", limit}});
    else if (name == "maxExclusive" && n >= bound) add("validate.maxExclusive", {{"value", std::string(value)}, {"limit", limit}});
  }
  return errors;
}

}  // namespace velmora::definitions::detail
