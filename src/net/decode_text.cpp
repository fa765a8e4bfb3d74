#include "net/decode_text.h"

#include "base/utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace velmora::net {
namespace {

struct Encoding {
  std::string_view name;   // WHATWG name
  std::string_view iconv;  // glibc iconv name ("" where we decode ourselves)
  std::initializer_list<std::string_view> labels;
};

// The label table of the WHATWG Encoding Standard.
const Encoding encodings[] = {
    {"UTF-8", "", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2", "ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2", "latin2"}},
    {"ISO-8859-3", "ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3", "latin3"}},
    {"ISO-8859-4", "ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4", "latin4"}},
    {"ISO-8859-5", "ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {"ISO-8859-6", "ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6", "iso-8859-6-e",
      "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7", "ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7", "iso88597",
      "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8", "ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8", "iso88598",
      "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10", "ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", "ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874", "CP874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252", "CP1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
      "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254", "CP1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
      "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK", "GB18030",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
    {"gb18030", "GB18030", {"gb18030"}},
    {"Big5", "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS", "CP932",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-KR", "CP949",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
      "ksc_5601", "windows-949"}},
    {"replacement", "",
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE", "UTF-16LE",
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", "", {"x-user-defined"}},
};

using base::replacementCharacter;

bool isAsciiWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trimWith(std::string_view text, bool (*strip)(char)) {
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

const Encoding* findEncoding(std::string_view label) {
  std::string key = lowerAscii(trimWith(label, isAsciiWhitespace));
  for (const auto& encoding : encodings)
    if (std::find(encoding.labels.begin(), encoding.labels.end(), key) != encoding.labels.end()) return &encoding;
  return nullptr;
}

std::string decodeUserDefined(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) base::appendUtf8(out, c < 0x80 ? c : 0xF780 + c - 0x80);
  return out;
}

// iconv with replacement: an undecodable byte becomes U+FFFD and decoding goes on after it.
std::string decodeWithIconv(std::string_view bytes, const Encoding& encoding) {
  iconv_t converter = iconv_open("UTF-8", std::string(encoding.iconv).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return base::utf8Lossy(bytes);
  std::string out;
  char buffer[16384];
  auto* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  // windows-1252 keeps the five bytes it leaves unassigned as C1 controls.
  const bool cp1252 = encoding.iconv == "CP1252";
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) {  // truncated sequence at the end
      out += replacementCharacter;
      break;
    }
    auto byte = static_cast<unsigned char>(*in);
    if (cp1252 && byte >= 0x80 && byte <= 0x9F) base::appendUtf8(out, byte);
    else out += replacementCharacter;
    ++in;
    --inLeft;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush a shift state (ISO-2022-JP).
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(converter, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
  iconv_close(converter);
  return out;
}

struct Bom {
  std::string_view bytes;
  std::string_view label;
};
constexpr Bom boms[] = {{"\xEF\xBB\xBF", "utf-8"}, {"\xFF\xFE", "utf-16le"}, {"\xFE\xFF", "utf-16be"}};

}  // namespace


bool isPlainUtf8Text(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = base::asciiEnd(bytes, i);
    if (i == bytes.size()) break;
    std::size_t maximal = 1;
    std::size_t length = base::utf8Sequence(bytes, i, maximal);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> charsetLabel(std::string_view contentType) {
  bool visible = std::all_of(contentType.begin(), contentType.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c < 127);
  });
  if (!visible) return std::nullopt;
  auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!contentType.empty()) {
    auto end = contentType.find(';');
    std::string_view part = trimWith(contentType.substr(0, end), isSpace);
    contentType = end == std::string_view::npos ? std::string_view{} : contentType.substr(end + 1);
    auto equals = part.find('=');
    if (equals == std::string_view::npos || lowerAscii(part.substr(0, equals)) != "charset") continue;
    return std::string(trimWith(part.substr(equals + 1), [](char c) { return c == ' ' || c == '"'; }));
  }
  return std::nullopt;
}

std::optional<std::string_view> encodingForLabel(std::string_view label) {
  const Encoding* encoding = findEncoding(label);
  return encoding ? std::optional(encoding->name) : std::nullopt;
}

std::string decodeText(std::string_view bytes, const std::optional<std::string>& label) {
  const Encoding* encoding = label ? findEncoding(*label) : nullptr;
  for (const auto& bom : boms) {
    if (bytes.starts_with(bom.bytes)) {
      encoding = findEncoding(bom.label);
      bytes.remove_prefix(bom.bytes.size());
      break;
    }
  }
  if (!encoding || encoding->name == "UTF-8") return base::utf8Lossy(bytes);
  if (encoding->name == "replacement") return bytes.empty() ? "" : std::string(replacementCharacter);
  if (encoding->name == "x-user-defined") return decodeUserDefined(bytes);
  return decodeWithIconv(bytes, *encoding);
}

}  // namespace velmora::net
