#include "base/utf8.h"

#include <gtest/gtest.h>

namespace velmora::base {
namespace {

TEST(Utf8, ValidityAndLossyRepair) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string_view lossy;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain ASCII", true, "plain ASCII"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80", true, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"a\xFFz", false, "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong: two replacements
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xE2\x9C", false, "\xEF\xBF\xBD"},                 // cut sequence: one maximal subpart
      {"\xF0\x9F\x98x", false, "\xEF\xBF\xBDx"},
      {"0123456789abcdef\xFFtail of more than eight", false, "0123456789abcdef\xEF\xBF\xBDtail of more than eight"},
      {"01234567\xC3\xBC" "89abcdefgh\xC3", false, "01234567\xC3\xBC" "89abcdefgh\xEF\xBF\xBD"},
      // Repairs at the start, between valid stretches and at the end keep every valid byte.
      {"\xFF\xC3\xBC" "ab\x80\xE2\x9C\x93y\xFE", false, "\xEF\xBF\xBD\xC3\xBC" "ab\xEF\xBF\xBD\xE2\x9C\x93y\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(utf8Lossy(c.bytes), c.lossy) << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Utf8, AsciiEndStopsAtTheFirstByteAboveAscii) {
  struct Case {
    std::string_view bytes;
    std::size_t from;
    std::size_t end;
  };
  const Case cases[] = {
      {"", 0, 0},          {"abc", 0, 3},        {"abc", 3, 3},           {"\xC3\xBC", 0, 0},
      {"1234567\x80", 0, 7}, {"12345678\x80", 0, 8}, {"123456789abcdefgh\xE2", 0, 17}, {"a\xFF" "bcdefghijk", 2, 12},
      {std::string_view("a\0b", 3), 0, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(asciiEnd(c.bytes, c.from), c.end) << ::testing::PrintToString(std::string(c.bytes));
}

TEST(Utf8, AppendEncodesEachLengthAndReplacesWhatIsNoCodePoint) {
  struct Case {
    char32_t code;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x0, std::string_view("\0", 1)}, {0x7F, "\x7F"},        {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},       {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, replacementCharacter}, {0xDFFF, replacementCharacter}, {0x110000, replacementCharacter},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    appendUtf8(out, c.code);
    EXPECT_EQ(out, "x" + std::string(c.bytes)) << std::hex << static_cast<std::uint32_t>(c.code);
    if (c.bytes != replacementCharacter) EXPECT_TRUE(isValidUtf8(out));
  }
}

}  // namespace
}  // namespace velmora::base
