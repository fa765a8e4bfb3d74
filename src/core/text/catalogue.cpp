/*
 * Looks up texts by key in two JSON tables and fills in their {name} placeholders. A lookup goes
 * from the requested language to German and finally to the key itself, so a gap in a table shows
 * up as text rather than as an error. Counted texts pick a key suffix first and then take the same
 * route.
 */
#include "core/text/catalogue.h"

#include <unicode/numberformatter.h>

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace velmora::text {
namespace tables {
extern const std::string_view de;
extern const std::string_view en;
}  // namespace tables

namespace {

using Table = std::unordered_map<std::string, std::string>;

Table parseTable(std::string_view source) {
  Table table;
  // items() refers to the parsed value, so that value needs a variable that outlives the loop.
  const nlohmann::json parsed = nlohmann::json::parse(source);
  for (const auto& [key, value] : parsed.items())
    if (value.is_string()) table.emplace(key, value.get<std::string>());
  return table;
}

// The first call parses both tables, whichever language is asked for; malformed JSON throws from
// there.
const Table& tableFor(Language language) {
  // Immutable once built; C++ guarantees thread-safe initialisation.
  static const Table german = parseTable(tables::de);
  static const Table english = parseTable(tables::en);
  return language == Language::de ? german : english;
}

// The pointer leads into a static table that is not changed after it is built, so it stays valid
// after the return.
const std::string* find(Language language, std::string_view key) {
  const Table& table = tableFor(language);
  auto it = table.find(std::string(key));
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

Language languageFromTag(std::string_view tag) {
  if (tag.size() >= 2 && (tag[0] == 'd' || tag[0] == 'D') && (tag[1] == 'e' || tag[1] == 'E'))
    return Language::de;
  return Language::en;
}

std::string_view languageCode(Language language) { return language == Language::de ? "de" : "en"; }

std::string_view localeTag(Language language) { return language == Language::de ? "de-DE" : "en-US"; }

// Inserted values are not scanned again, so braces inside an argument stay literal. With n = "5",
// "{a{n}}" becomes "{a5}": "a{n" is no known name, so its brace is kept and the search resumes
// right behind it.
std::string fillPlaceholders(std::string_view text, const Arguments& arguments) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    auto name = text.substr(open + 1, close - open - 1);
    if (auto it = arguments.find(name); it != arguments.end()) {
      out.append(it->second);
      pos = close + 1;
    } else {
      // Not ours to fill: keep the brace and look again right after it.
      out.push_back('{');
      pos = open + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::string message(Language language, std::string_view key, const Arguments& arguments) {
  const std::string* text = find(language, key);
  if (!text && language != Language::de) text = find(Language::de, key);
  if (!text) return std::string(key);
  return fillPlaceholders(*text, arguments);
}

std::string groupDigits(Language language, std::int64_t n) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(std::string(localeTag(language)).c_str()))
                       .formatInt(n, status);
  std::string out;
  // A failure here or in the conversion below gives the plain, ungrouped digits.
  if (U_FAILURE(status)) return std::to_string(n);
  formatted.toString(status).toUTF8String(out);
  return U_FAILURE(status) ? std::to_string(n) : out;
}

// Overrides an "n" passed by the caller. 1500 in German gives "1.500" and the ".other" text, which
// 0 and -1 use too.
std::string plural(Language language, std::string_view key, std::int64_t n, Arguments arguments) {
  arguments.insert_or_assign("n", groupDigits(language, n));
  std::string full(key);
  full += n == 1 ? ".one" : ".other";
  return message(language, full, arguments);
}

}  // namespace velmora::text
