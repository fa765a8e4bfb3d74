#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace velmora::base {

std::size_t utf8Sequence(std::string_view bytes, std::size_t i, std::size_t& maximal) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = b(i);
  maximal = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return 0;
    unsigned char c = b(i + k);
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
    maximal = k + 1;
  }
  return need + 1;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t maximal = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = utf8Sequence(bytes, i, maximal);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::size_t asciiEnd(std::string_view bytes, std::size_t from) {
  // Eight bytes at a time: most texts are mostly ASCII.
  constexpr std::uint64_t highBits = 0x8080808080808080ULL;
  std::size_t i = from;
  for (std::uint64_t word = 0; i + sizeof word <= bytes.size(); i += sizeof word) {
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if (word & highBits) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

std::string utf8Lossy(std::string_view bytes) {
  // Valid stretches are copied whole; most texts are valid and come back in one copy.
  std::string out;
  std::size_t clean = 0;  // start of the valid stretch not yet copied
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = asciiEnd(bytes, i);
    if (i == bytes.size()) break;
    std::size_t maximal = 1;
    const std::size_t length = utf8Sequence(bytes, i, maximal);
    if (length > 0) {
      i += length;
      continue;
    }
    if (out.empty()) out.reserve(bytes.size() + 2);
    out.append(bytes.substr(clean, i - clean));
    out += replacementCharacter;
    i += maximal;
    clean = i;
  }
  if (clean == 0) return std::string(bytes);
  out.append(bytes.substr(clean));
  return out;
}

void appendUtf8(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace velmora::base
