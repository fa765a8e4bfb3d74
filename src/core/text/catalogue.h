#pragma once
// The message catalogue: German and English texts by key, compiled in from messages/*.json.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace velmora::text {

enum class Language { de, en };

// Placeholder name → inserted text.
using Arguments = std::map<std::string, std::string, std::less<>>;

// "de…" is German, anything else English (the tag is compared case-insensitively).
Language languageFromTag(std::string_view tag);
std::string_view languageCode(Language language);
// "de-DE" or "en-US": the locale for dates and numbers.
std::string_view localeTag(Language language);

// The text of `key`, falling back to the German table and then to the key itself.
// Placeholders named in `arguments` are replaced; others stay as written.
std::string message(Language language, std::string_view key, const Arguments& arguments = {});

// `key.one` when n is 1, else `key.other`, with {n} set to n grouped by the locale.
std::string plural(Language language, std::string_view key, std::int64_t n, Arguments arguments = {});

// n with the locale's digit grouping ("1.000" in German, "1,000" in English).
std::string groupDigits(Language language, std::int64_t n);

// Replaces {name} placeholders found in `arguments`; leaves the others.
std::string fillPlaceholders(std::string_view text, const Arguments& arguments);

}  // namespace velmora::text
