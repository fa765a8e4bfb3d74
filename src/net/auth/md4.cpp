/*
 * Computes an MD4 hash in one call. The input is copied and padded to whole 64-byte blocks, each
 * block is mixed into four 32-bit words, and those words are written out low byte first. Bytes are
 * combined by shifts, so the result does not depend on the machine's byte order.
 */
#include "net/auth/md4.h"

#include <cstring>
#include <string>

namespace velmora::net::auth {

namespace {

// n must lie between 1 and 31, as a shift by 32 would be undefined.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads exactly 64 bytes at p and updates state in place.
void block(std::uint32_t state[4], const unsigned char* p) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 | std::uint32_t(p[4 * i + 2]) << 16 |
           std::uint32_t(p[4 * i + 3]) << 24;
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  auto f = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
  auto g = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto h = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
  static constexpr int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
  static constexpr int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  std::uint32_t* r[4] = {&a, &d, &c, &b};  // the registers rotate through the four positions
  for (int i = 0; i < 16; ++i) {
    // Step 1, for example, changes d and reads a, b and c, in that order; step 4 is back at a.
    std::uint32_t& t = *r[i % 4];
    t = rotl(t + f(*r[(i + 3) % 4], *r[(i + 2) % 4], *r[(i + 1) % 4]) + x[i], s1[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    std::uint32_t& t = *r[i % 4];
    t = rotl(t + g(*r[(i + 3) % 4], *r[(i + 2) % 4], *r[(i + 1) % 4]) + x[order2[i]] + 0x5A827999u, s2[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    std::uint32_t& t = *r[i % 4];
    t = rotl(t + h(*r[(i + 3) % 4], *r[(i + 2) % 4], *r[(i + 1) % 4]) + x[order3[i]] + 0x6ED9EBA1u, s3[i % 4]);
  }
  // state still holds the values from before the block; adding them wraps modulo 2^32, as MD4
  // requires.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

std::array<std::uint8_t, 16> md4(std::string_view bytes) {
  std::uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  std::string padded(bytes);
  // Taken from the unpadded input, since the padding must not count towards the length.
  const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
  // The marker byte is added even if the length already fits: 3 bytes are padded to 56 and become
  // one block of 64, while 56 bytes grow to 120 and become two blocks.
  padded.push_back(static_cast<char>(0x80));
  while (padded.size() % 64 != 56) padded.push_back('\0');
  for (int i = 0; i < 8; ++i) padded.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  for (std::size_t off = 0; off < padded.size(); off += 64)
    block(state, reinterpret_cast<const unsigned char*>(padded.data() + off));
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>((state[i] >> (8 * k)) & 0xFF);
  return out;
}

}  // namespace velmora::net::auth
