// Base64 both ways, standard and url alphabet: what we write reads back, and reading takes the forms others write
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

// "\xfb\xff\xbf" is all 62s and 63s: the characters where the alphabets differ.
TEST(Base64, UrlAlphabetWithoutPadding) {
  for (const std::string& bytes : {std::string(), std::string("\xfb\xff\xbf", 3), std::string("Hi"), std::string(1000, '\xfe')})
    EXPECT_EQ(decodeBase64Url(base64Url(bytes)), bytes) << base64Url(bytes);
  EXPECT_EQ(base64Url("\xfb\xff\xbf"), "-_-_");
  EXPECT_EQ(base64Url("Hi"), "SGk");
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"-_-_", std::string("\xfb\xff\xbf", 3)},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"SGk=", "Hi"},
      {"S", std::nullopt},
      {"SG.k", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64Url(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace velmora::net
