#include "base/random.h"

#include <gtest/gtest.h>

#include <array>

namespace velmora::base {
namespace {

TEST(Random, FillsEveryByteAndDiffersEachTime) {
  std::array<unsigned char, 64> first{}, second{};
  ASSERT_TRUE(fillRandom(first));
  ASSERT_TRUE(fillRandom(second));
  EXPECT_NE(first, second);
  // 64 zero bytes from a working generator: odds of 2^-512.
  EXPECT_NE(first, decltype(first){});
  EXPECT_TRUE(fillRandom({}));
}

}  // namespace
}  // namespace velmora::base
