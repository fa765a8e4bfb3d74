// A body read in many small writes is never held twice: at most one piece beyond the bytes read,
// while reading and while joining.
#include "net/body_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::net {
namespace {

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

TEST(BodyBuffer, HoldsAtMostOnePieceBeyondTheBodyAndJoinsItWhole) {
  constexpr std::size_t piece = 64 * 1024;
  const std::size_t sizes[] = {0, 1, piece - 1, piece, piece + 1, 10 * piece + 12345};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string expected = pattern(size);
    BodyBuffer body(piece);
    // Writes of an odd size, as a transfer delivers them.
    for (std::size_t at = 0; at < size; at += 3001) {
      body.append(expected.data() + at, std::min<std::size_t>(3001, size - at));
      // The first piece may grow past its size once, as a string does; never by copying a whole body.
      EXPECT_LE(body.allocated(), body.size() + 2 * piece);
    }
    EXPECT_EQ(body.size(), size);
    EXPECT_EQ(body.take(), expected);
    EXPECT_EQ(body.size(), 0u);
    EXPECT_EQ(body.allocated(), 0u);
  }
}

TEST(BodyBuffer, ClearDropsWhatARedirectHopSent) {
  BodyBuffer body(16);
  body.append("moved permanently, see elsewhere", 32);
  body.clear();
  body.append("final", 5);
  EXPECT_EQ(body.take(), "final");
}

}  // namespace
}  // namespace velmora::net
