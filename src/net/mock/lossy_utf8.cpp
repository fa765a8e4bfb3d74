/*
 * Copies ASCII bytes one by one and tests every other position for a multi-byte sequence, which is
 * either appended whole or replaced by one U+FFFD before the scan moves on.
 */
#include "net/mock/lossy_utf8.h"

namespace velmora::net::mock {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or 0 when its maximal valid prefix is `*bad` bytes.
std::size_t validSequence(std::string_view s, std::size_t i, std::size_t* bad) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) need = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // Only the second byte can have narrower bounds: after E0 and F0 they exclude overlong forms,
    // after ED surrogates, after F4 values above U+10FFFF. The loop below then returns to 80..BF.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size() || byte(i + k) < lower || byte(i + k) > upper) {
      *bad = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

}  // namespace

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::size_t bad = 0;
    std::size_t n = validSequence(bytes, i, &bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      // bad is at least 1, so the scan advances: E2 82 41 gives one U+FFFD for two bytes, then
      // "A".
      i += bad;
    }
  }
  return out;
}

}  // namespace velmora::net::mock
