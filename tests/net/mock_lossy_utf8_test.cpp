/*
 * Compares lossyUtf8 with a table of inputs, where valid text must stay unchanged and broken bytes
 * must become U+FFFD.
 */
#include "net/mock/lossy_utf8.h"

#include <gtest/gtest.h>

namespace velmora::net::mock {
namespace {

// 80 may not follow E0, so the three bytes of E0 80 80 fail one by one and give three marks, while
// E2 82 is a proper beginning and gives only one.
TEST(LossyUtf8, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},  // valid stays
      {"\xFF", r},
      {"\xC0\x80", r + r},                 // overlong
      {"\xE0\x80\x80", r + r + r},         // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},         // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xE2\x82", r},                     // cut off at the end
      {"\xE2\x82" "A", r + "A"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(lossyUtf8(input), expected);
}

}  // namespace
}  // namespace velmora::net::mock
