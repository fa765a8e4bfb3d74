// Base64 both ways: what we write reads back, and reading takes the forms others write
// (no padding, line breaks) but refuses what is no base64.
#include "net/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::net {
namespace {

TEST(Base64, WrittenBytesReadBack) {
  for (const std::string& bytes : {std::string(), std::string("\0", 1), std::string("\x00\xff\n", 3), std::string("Hi"),
                                  std::string(1000, '\xfe')})
    EXPECT_EQ(decodeBase64(base64(bytes)), bytes) << base64(bytes);
  EXPECT_EQ(base64("Hi"), "SGk=");
}

TEST(Base64, ReadsLenientlyAndRefusesOtherText) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"AP8K", std::string("\x00\xff\n", 3)},
      {"SGk=\n", "Hi"},
      {"SGk", "Hi"},
      {"SG\r\nk=", "Hi"},
      {"S", std::nullopt},
      {"SG=k", std::nullopt},
      {"**", std::nullopt},
      {"SGk-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace velmora::net
