#include "core/requests/response.h"

#include "core/definitions/xml_document.h"
#include "core/paths/json_text.h"
#include "core/requests/send.h"
#include "core/text/js.h"
#include "core/text/nesting.h"

#include <libxml/xmlreader.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <memory>

namespace velmora::requests {
namespace {

using detail::equalsIgnoringCase;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

constexpr std::array textualParts{"json", "xml", "javascript", "ecmascript", "x-www-form-urlencoded",
                                  "yaml", "csv", "html", "svg"};
constexpr std::array binaryFamilies{"image/", "audio/", "video/", "font/"};
constexpr std::array binaryApplications{
    "octet-stream", "pdf", "zip", "gzip", "x-gzip", "x-tar", "x-7z-compressed", "x-rar-compressed", "vnd.rar",
    "java-archive", "x-protobuf", "protobuf", "wasm", "msword"};
constexpr std::array binaryApplicationPrefixes{"vnd.ms-", "vnd.openxmlformats"};

// nullopt: the media type does not decide. The named application types come first: every
// vnd.openxmlformats… type contains "xml" and would otherwise count as text.
std::optional<bool> binaryByMediaType(std::string_view contentType) {
  // Parameters are cut off first, so "Application/JSON; charset=utf-8" is judged as
  // "application/json".
  const std::string media = lower(text::jsTrim(contentType.substr(0, contentType.find(';'))));
  if (startsWith(media, "application/")) {
    const std::string_view subtype = std::string_view(media).substr(12);
    // These must match the whole subtype, while the prefixes below cover families of types.
    for (const char* name : binaryApplications)
      if (subtype == name) return true;
    for (const char* prefix : binaryApplicationPrefixes)
      if (startsWith(subtype, prefix)) return true;
  }
  if (startsWith(media, "text/")) return false;
  // This has to run before the binary families: "image/svg+xml" contains "xml" and counts as text,
  // whereas "image/png" falls through to "image/" and counts as binary.
  for (const char* part : textualParts)
    if (contains(media, part)) return false;
  for (const char* family : binaryFamilies)
    if (startsWith(media, family)) return true;
  return std::nullopt;
}

// Decodes one UTF-8 code point at `i` (advancing it); malformed bytes count as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the sequence length. A continuation byte in lead position (0x80 to 0xbf)
  // gives 0 and, like a sequence cut off by the end of the text, consumes just one byte, so the
  // caller's loop still advances.
  const int length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xfffd;
  }
  // The mask strips the length bits from the lead byte, and each following byte adds six bits. For
  // C3 A9, 0xC3 & 0x1F is 3, then (3 << 6) | 0x29 gives 0xE9.
  char32_t value = length == 1 ? c : c & (0x7f >> length);
  for (int k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  i += length;
  return value;
}

// --- XML pretty printing ---------------------------------------------------------------

enum class TokenType { text, startTag, endTag, other };

struct Token {
  TokenType type;
  std::string_view text;
};

// The end (exclusive) of the markup starting at `at`, or npos when it is not closed.
std::size_t markupEnd(std::string_view text, std::size_t at) {
  struct Form {
    std::string_view open, close;
  };
  static constexpr Form forms[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  // Comments, CDATA sections and processing instructions are tried first because they may hold `>`
  // or quotes that do not end them. The search for the closing mark starts after the opening one,
  // so "<!-->" is not taken as closed.
  for (const auto& form : forms) {
    if (!startsWith(text.substr(at), form.open)) continue;
    const std::size_t end = text.find(form.close, at + form.open.size());
    return end == std::string_view::npos ? end : end + form.close.size();
  }
  // Declarations and tags end at the first `>` outside quoted attribute values; most tags
  // hold no quote before their `>`, which two fast searches settle.
  const std::size_t close = text.find('>', at + 1);
  if (close == std::string_view::npos) return close;
  if (text[at + 1] == '!' || text.substr(at + 1, close - at - 1).find_first_of("\"'") == std::string_view::npos)
    return close + 1;
  // Reached when a quote stands before the first `>`. In `<a b="x>y">` the first `>` lies inside
  // the value, so the scan skips it and ends at the last one. Only the same kind of quote closes a
  // value.
  char quote = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      if (text[at + 1] != '!') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Self-closing tags count as `other`, along with comments and declarations, because none of them
// changes the nesting depth.
TokenType markupType(std::string_view markup) {
  if (startsWith(markup, "</")) return TokenType::endTag;
  if (startsWith(markup, "<?") || startsWith(markup, "<!") || markup.ends_with("/>")) return TokenType::other;
  return TokenType::startTag;
}

// The tokens are views into `text`, which must outlive them. Together they cover the input without
// gaps, and empty text between two tags yields no token.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 16);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    const std::size_t end = open == std::string_view::npos ? open : markupEnd(text, open);
    if (end == std::string_view::npos) {  // no more markup: the rest is text
      tokens.push_back({TokenType::text, text.substr(i)});
      break;
    }
    if (open > i) tokens.push_back({TokenType::text, text.substr(i, open - i)});
    const std::string_view markup = text.substr(open, end - open);
    tokens.push_back({markupType(markup), markup});
    i = end;
  }
  return tokens;
}

class Lines {
 public:
  Lines(std::size_t indent, std::size_t reserve) : indent_(indent) { out_.reserve(reserve); }
  void add(std::size_t depth, std::initializer_list<std::string_view> parts) {
    if (!first_) out_ += '\n';
    first_ = false;
    out_.append(depth * indent_, ' ');
    for (const auto part : parts) out_ += part;
  }
  std::size_t size() const { return out_.size(); }
  std::string take() { return std::move(out_); }

 private:
  std::size_t indent_;
  std::string out_;
  bool first_ = true;
};

// The lines of prettyXml, or nothing once they grow past `limit` bytes.
std::optional<std::string> prettyXmlWithin(std::string_view text, std::size_t indent, std::size_t limit) {
  const std::vector<Token> tokens = tokenize(text);
  const bool markup = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.type != TokenType::text; });
  if (!markup) return std::string(text);
  Lines lines(indent, std::min(limit, text.size() + text.size() / 4));
  std::size_t depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (lines.size() > limit) return std::nullopt;
    const Token& token = tokens[i];
    switch (token.type) {
      case TokenType::text: {
        const std::string_view trimmedText = text::jsTrim(token.text);
        if (!trimmedText.empty()) lines.add(depth, {trimmedText});
        break;
      }
      case TokenType::endTag:
        if (depth > 0) --depth;
        lines.add(depth, {token.text});
        break;
      case TokenType::startTag:
        if (i + 2 < tokens.size() && tokens[i + 1].type == TokenType::text && tokens[i + 2].type == TokenType::endTag) {
          lines.add(depth, {token.text, text::jsTrim(tokens[i + 1].text), tokens[i + 2].text});
          i += 2;
        } else if (i + 1 < tokens.size() && tokens[i + 1].type == TokenType::endTag) {
          lines.add(depth, {token.text, tokens[i + 1].text});
          i += 1;
        } else {
          lines.add(depth++, {token.text});
        }
        break;
      case TokenType::other:
        lines.add(depth, {token.text});
        break;
    }
  }
  if (lines.size() > limit) return std::nullopt;
  return lines.take();
}

enum class XmlCheck { xml, notXml, tooDeep };

// Deepest nesting of start and end tags; stops counting one past the limit.
std::size_t elementDepth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  for (const Token& token : tokenize(text)) {
    if (token.type == TokenType::startTag) deepest = std::max(deepest, ++depth);
    else if (token.type == TokenType::endTag && depth > 0) --depth;
    if (deepest > text::maxNestingDepth) break;
  }
  return deepest;
}

// The reader's parser with the description reader's options, node by node: a large answer is
// checked without holding its whole tree. libxml2 stops at text::maxNestingDepth levels itself.
XmlCheck checkXml(std::string_view text) {
  const std::string_view start = text::jsTrim(text);
  if (!startsWith(start, "<") || text.size() > static_cast<std::size_t>(INT_MAX)) return XmlCheck::notXml;
  // A body is decoded text: the encoding its declaration names must not decode it again.
  constexpr int options =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;
  std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "body", nullptr, options), xmlFreeTextReader);
  if (!reader) return XmlCheck::notXml;
  bool root = false;
  int step = 0, deepest = 0;
  while ((step = xmlTextReaderRead(reader.get())) == 1) {
    root = root || xmlTextReaderNodeType(reader.get()) == 1;
    deepest = std::max(deepest, xmlTextReaderDepth(reader.get()));
  }
  if (step == 0 && root)
    return static_cast<std::size_t>(deepest) < text::maxNestingDepth ? XmlCheck::xml : XmlCheck::tooDeep;
  return elementDepth(text) > text::maxNestingDepth ? XmlCheck::tooDeep : XmlCheck::notXml;
}

PrettyText asReceived(std::string_view body, PrettyOutcome outcome) { return {std::string(body), outcome}; }

PrettyText prettyXmlText(std::string_view body, std::size_t indent) {
  switch (checkXml(body)) {
    case XmlCheck::notXml: return asReceived(body, PrettyOutcome::notParsed);
    case XmlCheck::tooDeep: return asReceived(body, PrettyOutcome::tooDeep);
    case XmlCheck::xml: break;
  }
  auto pretty = prettyXmlWithin(body, indent, prettyLimit(body.size()));
  if (!pretty) return asReceived(body, PrettyOutcome::tooLarge);
  return {std::move(*pretty), PrettyOutcome::pretty};
}

PrettyText prettyJsonText(std::string_view body, std::size_t indent) {
  if (!text::jsonNestingWithin(body)) {
    // Deeper than the limit and still JSON: the note says why it is not printed.
    return asReceived(body, paths::Json::accept(body) ? PrettyOutcome::tooDeep : PrettyOutcome::notParsed);
  }
  const paths::Json value = paths::Json::parse(body, nullptr, false);
  if (value.is_discarded()) return asReceived(body, PrettyOutcome::notParsed);
  std::string out;
  if (!paths::detail::writeJson(out, value, std::string(indent, ' '), 0, prettyLimit(body.size())))
    return asReceived(body, PrettyOutcome::tooLarge);
  return {std::move(out), PrettyOutcome::pretty};
}

}  // namespace

std::string_view toText(BodyKind kind) {
  switch (kind) {
    case BodyKind::json: return "json";
    case BodyKind::xml: return "xml";
    case BodyKind::plaintext: return "plaintext";
  }
  return "plaintext";
}

std::string contentTypeOf(const net::Headers& headers) {
  for (const auto& [name, value] : headers)
    if (equalsIgnoringCase(name, "Content-Type")) return value;
  return {};
}

// JSON is tested before XML, and a body starting with `{` or `[` is JSON whatever the content type
// says. White space before the first character is ignored.
BodyKind bodyKind(std::string_view contentType, std::string_view body) {
  const std::string type = lower(contentType);
  const std::string_view start = text::jsTrim(body);
  if (contains(type, "json") || startsWith(start, "{") || startsWith(start, "[")) return BodyKind::json;
  if (contains(type, "xml") || startsWith(start, "<")) return BodyKind::xml;
  return BodyKind::plaintext;
}

// When the media type is undecided, up to 4096 characters are sampled. Undecodable bytes and
// control characters other than tab and line breaks are suspicious, and more than a tenth of them
// makes the body binary: 1 in 10 is still text, 2 in 10 is not. An empty body is text.
bool looksBinary(std::string_view contentType, std::string_view body) {
  if (auto decided = binaryByMediaType(contentType)) return *decided;
  std::size_t characters = 0;
  std::size_t suspicious = 0;
  for (std::size_t i = 0; i < body.size() && characters < 4096; ++characters) {
    const char32_t c = nextCodePoint(body, i);
    if (c == 0xfffd || (c < 32 && c != '\t' && c != '\n' && c != '\r')) ++suspicious;
  }
  return characters > 0 && suspicious * 10 > characters;
}

bool isXml(std::string_view text) { return checkXml(text) == XmlCheck::xml; }

std::string prettyXml(std::string_view text, std::size_t indent) {
  return *prettyXmlWithin(text, indent, std::string::npos);
}

std::optional<std::string> prettyJson(std::string_view text, std::size_t indent) {
  PrettyText pretty = prettyJsonText(text, indent);
  if (pretty.outcome != PrettyOutcome::pretty) return std::nullopt;
  return std::move(pretty.text);
}

std::size_t prettyLimit(std::size_t bodySize) {
  constexpr std::size_t floor = std::size_t{16} << 20, ceiling = std::size_t{256} << 20;
  return std::clamp(bodySize > ceiling ? ceiling : bodySize * 8, floor, ceiling);
}

PrettyText prettyText(BodyKind kind, std::string_view body, std::size_t indent) {
  if (kind == BodyKind::xml) return prettyXmlText(body, indent);
  if (kind == BodyKind::json) return prettyJsonText(body, indent);
  return asReceived(body, PrettyOutcome::notParsed);
}

std::string prettyBody(BodyKind kind, std::string_view body) { return prettyText(kind, body).text; }

std::string hexDump(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // A full line takes 78 characters with its newline: 8 for the offset, 2 spaces, 49 for the hex
  // columns, 18 for the text between bars and 1 newline. Reserving 80 per line, plus one spare
  // line for a partial one, avoids regrowth.
  out.reserve(bytes.size() / 16 * 80 + 80);
  for (std::size_t line = 0; line < bytes.size(); line += 16) {
    if (line > 0) out += '\n';
    // Writes the offset as eight hex digits, highest first; the second line starts with 00000010.
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(line >> shift) & 15];
    out += "  ";
    for (std::size_t k = 0; k < 16; ++k) {
      if (k == 8) out += ' ';
      if (line + k < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[line + k]);
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
      } else {
        // Pads a short last line so that its text column stays aligned with the lines above.
        out += "   ";
      }
    }
    out += '|';
    for (std::size_t k = line; k < std::min(line + 16, bytes.size()); ++k) {
      const auto c = static_cast<unsigned char>(bytes[k]);
      out += c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
    }
    out += '|';
  }
  return out;
}

// Bytes are shown up to 3071, then KB (1024 bytes) with one decimal, and from 3145728 bytes MB
// with two. In English, 3072 gives "3.0 KB" and 3145728 gives "3.00 MB"; the decimal separator
// follows the language.
std::string formatSize(std::uint64_t bytes, text::Language language) {
  if (bytes < 3072) return std::to_string(bytes) + " B";
  const bool kilo = bytes < 3145728;
  const double value = static_cast<double>(bytes) / (kilo ? 1024.0 : 1048576.0);
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale(std::string(text::localeTag(language)).c_str()))
                             .precision(icu::number::Precision::fixedFraction(kilo ? 1 : 2))
                             .formatDouble(value, status);
  std::string number;
  if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(number);
  // If ICU fails, the number is still shown, in std::to_string's form with six decimals.
  if (U_FAILURE(status) || number.empty()) number = std::to_string(value);
  return number + (kilo ? " KB" : " MB");
}

std::vector<std::string> authSchemes(const net::Headers& headers) {
  std::vector<std::string> schemes;
  for (const auto& [name, value] : headers) {
    if (!equalsIgnoringCase(name, "WWW-Authenticate")) continue;
    const std::string_view trimmedValue = text::jsTrim(value);
    // Takes the first word of each header value, so `Basic realm="x"` gives "Basic". Without a
    // delimiter, `end` is npos and the whole value is taken. Schemes keep the order of the
    // headers, and repeats are dropped by exact, case-sensitive comparison.
    const std::size_t end = trimmedValue.find_first_of(" \t\r\n,");
    const std::string scheme(trimmedValue.substr(0, end));
    if (!scheme.empty() && std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.push_back(scheme);
  }
  return schemes;
}

}  // namespace velmora::requests
