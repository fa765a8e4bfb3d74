#include "core/text/js.h"

#include "base/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace velmora::text {
namespace {

// One decoded character: its code point (or the byte itself when invalid) and its length.
struct Decoded {
  char32_t point;
  std::size_t size;
};

// Requires i to be inside s. A character that is cut short or has a wrong continuation byte gives
// U+FFFD with size 1, so a caller's loop still advances.
Decoded decode(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t size = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (size == 0 || i + size > s.size()) return {0xFFFD, 1};
  // The mask keeps the payload bits of the lead byte. For the bytes C3 A4 the size is 2, C3 & 1F
  // leaves 3, and shifting by six and adding hex 24 gives E4, "ä".
  char32_t point = lead & (0x7F >> size);
  for (std::size_t k = 1; k < size; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  return {point, size};
}

// The first UTF-16 unit of a code point, as it takes part in an ordering.
char32_t firstUnit(char32_t point) { return point > 0xFFFF ? 0xD800 + ((point - 0x10000) >> 10) : point; }

bool isJsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Integers in base 2, 8 or 16 (digits only, at least one).
double parseRadix(std::string_view digits, int radix) {
  if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (radix == 16) {
    // Keeps out the minus sign, point and exponent that from_chars would accept in hex format.
    for (char c : digits)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    // from_chars rounds correctly, also beyond 2^53.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    return ptr == digits.data() + digits.size() ? value : std::numeric_limits<double>::quiet_NaN();
  }
  double value = 0;
  for (char c : digits) {
    int d = c - '0';
    if (d < 0 || d >= radix) return std::numeric_limits<double>::quiet_NaN();
    value = value * radix + d;
  }
  return value;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// StrDecimalLiteral without the sign: digits [. digits] [e [sign] digits], at least one digit
// in the mantissa.
bool isDecimalLiteral(std::string_view s) {
  std::size_t i = 0, mantissa = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++mantissa;
  }
  // Rejects "." and "e5", while "5." and ".5" pass.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++units, ++i;
      continue;
    }
    Decoded d = decode(utf8, i);
    // Code points above U+FFFF take a surrogate pair: "a" followed by U+1F600 gives 3.
    units += d.point > 0xFFFF ? 2 : 1;
    i += d.size;
  }
  return units;
}

int compareUtf16(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j] && static_cast<unsigned char>(a[i]) < 0x80) {
      ++i, ++j;
      continue;
    }
    Decoded x = decode(a, i), y = decode(b, j);
    if (x.point != y.point) {
      // Code-point order and UTF-16 order differ above U+FFFF: U+1F600 starts with the unit D83D
      // and so sorts before U+FF5E, though its code point is larger.
      char32_t ux = firstUnit(x.point), uy = firstUnit(y.point);
      if (ux != uy) return ux < uy ? -1 : 1;
      return x.point < y.point ? -1 : 1;  // same high surrogate: the low one decides, in order
    }
    i += x.size, j += y.size;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string jsNumberText(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  // Also catches negative zero, which is printed without its sign.
  if (number == 0) return "0";
  // Shortest round-trip digits in scientific form: "d[.ddd]e±x".
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number), std::chars_format::scientific);
  std::string_view sci(buffer, result.ptr - buffer);
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  // from_chars does not accept a leading plus, so "e+03" is read from behind the sign; a minus is
  // left in place.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // the decimal point stands after n digits
  std::string out = number < 0 ? "-" : "";
  // The layouts by example: 1500 has the digits "15" and n = 4, so two zeros are added; 1234.5 has
  // "12345" and n = 4, so the point goes after the fourth digit; 0.00001 has n = -4, so four zeros
  // follow "0."; 1e21 (n = 22) and 1e-7 (n = -6) use the exponent form.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(n - k, '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

// The result is a view into the given text and is valid no longer than the caller's buffer.
std::string_view jsTrim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    Decoded d = decode(text, start);
    if (!isJsSpace(d.point)) break;
    start += d.size;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
    Decoded d = decode(text, begin);
    // The start was found by stepping back over continuation bytes, so the decoded size must reach
    // exactly to the end; otherwise the tail is malformed and trimming stops.
    if (begin + d.size != end || !isJsSpace(d.point)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

double jsNumberFromText(std::string_view text) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::string_view s = jsTrim(text);
  // Empty or blank text is 0, not NaN, as with JavaScript's Number().
  if (s.empty()) return 0;
  // Prefixes are tested before the sign is removed, so "0x10" is 16 while "-0x10" reaches the
  // decimal check and gives NaN.
  if (s.size() > 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x': case 'X': return parseRadix(s.substr(2), 16);
      case 'o': case 'O': return parseRadix(s.substr(2), 8);
      case 'b': case 'B': return parseRadix(s.substr(2), 2);
      default: break;
    }
  }
  double sign = 1;
  if (s[0] == '+' || s[0] == '-') {
    sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  if (s == "Infinity") return sign * std::numeric_limits<double>::infinity();
  // Needed because from_chars would accept words such as "inf" and "nan", and would stop quietly
  // before trailing text as in "12abc".
  if (!isDecimalLiteral(s)) return nan;
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large gives Infinity, too small underflows to 0, as in JavaScript.
    bool tiny = s.find_first_of("eE") != std::string_view::npos &&
                s[s.find_first_of("eE") + 1] == '-';
    return sign * (tiny ? 0.0 : std::numeric_limits<double>::infinity());
  }
  return sign * value;
}

std::optional<std::string> decodeUriComponent(std::string_view text) {
  auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!base::isValidUtf8(out)) return std::nullopt;
  return out;
}

}  // namespace velmora::text
