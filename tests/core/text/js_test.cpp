/*
 * Checks the helpers that reproduce JavaScript's behaviour on UTF-8 strings: length and order in
 * UTF-16 units, conversion between numbers and text, trimming, and decoding of percent escapes.
 * Mostly these are tables of input and expected result, and one test chains both number
 * conversions to show that no value is lost.
 */
#include "core/text/js.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::text {
namespace {

TEST(Utf16, LengthCountsSurrogatePairsTwice) {
  // Invalid bytes count one unit each: the cut sequence \xe2\x82 gives 2, although the complete €
  // gives 1.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0}, {"abc", 3}, {"äöü", 3}, {"€", 1}, {"😀", 2}, {"a😀b", 4}, {"\xff", 1}, {"\xe2\x82", 2},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(utf16Length(text), expected) << text;
}

TEST(Utf16, ComparisonOrdersByCodeUnitsNotCodePoints) {
  struct Case {
    std::string_view a, b;
    int sign;
  };
  // The two emoji share the high surrogate 0xD83D, so their low surrogates decide: 0xDE00 sorts
  // before 0xDE01.
  const Case cases[] = {
      {"a", "b", -1}, {"b", "a", 1}, {"ab", "ab", 0}, {"a", "ab", -1}, {"B", "a", -1},
      // U+FF61 sorts after U+1F600 by code point but before it by UTF-16 units (0xFF61 > 0xD83D).
      {"\uFF61", "😀", 1}, {"😀", "\uFF61", -1}, {"😀", "😁", -1}, {"é", "z", 1},
  };
  for (const auto& c : cases) {
    int r = compareUtf16(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because the size of a nonzero result is not part of what
    // is checked.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(JsNumber, PrintsLikeStringOfNumber) {
  // Exponents start at 1e21 and below 1e-6, so 1e20 and 1e-6 are still written out. The literal
  // 9007199254740993 has no exact double and is already rounded to ...992 before the call.
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e25, "-2.5e+25"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992"},
      {100, "100"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (auto [number, expected] : cases) EXPECT_EQ(jsNumberText(number), expected);
}

TEST(JsNumber, ReadsLikeNumberOfText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Blank text reads as 0, not NaN. Leading zeros stay decimal (007 is 7), a sign before 0x is
  // refused, and values out of range become Infinity or 0.
  const std::pair<std::string_view, double> cases[] = {
      {"", 0},          {"  \n\t", 0},  {"42", 42},        {" 42 ", 42},    {"-4.5", -4.5},   {"+7", 7},
      {".5", 0.5},      {"5.", 5},      {"1e3", 1000},     {"1E-2", 0.01},  {"0x1F", 31},     {"0o17", 15},
      {"0b101", 5},     {"Infinity", inf}, {"-Infinity", -inf}, {"1e400", inf}, {"1e-400", 0}, {"007", 7},
      {"\u00a042\u3000", 42}, {"abc", nan}, {"1,5", nan},   {"1e", nan},     {".", nan},       {"-0x1", nan},
      {"0x", nan},      {"inf", nan},   {"NaN", nan},      {"1_000", nan},  {"12px", nan},    {"0xG", nan},
  };
  for (auto [text, expected] : cases) {
    double got = jsNumberFromText(text);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(got)) << text;
    else
      EXPECT_EQ(got, expected) << text;
  }
}

TEST(JsNumber, RoundTripsThroughText) {
  const double values[] = {0.1, 1.0 / 3, 2.0 / 3e10, 123.456e-10, 4.35, 1e300 / 7, 0.000123};
  // Compares exactly, without a tolerance: the printed text needs enough digits to lead back to
  // the same double.
  for (double v : values) EXPECT_EQ(jsNumberFromText(jsNumberText(v)), v) << jsNumberText(v);
}

TEST(JsTrim, RemovesJavaScriptWhiteSpaceOnly) {
  EXPECT_EQ(jsTrim("\u00a0\ufeff x y \u2028"), "x y");
  EXPECT_EQ(jsTrim("\u200bx"), "\u200bx");  // zero-width space is not white space
  EXPECT_EQ(jsTrim("   "), "");
}

TEST(DecodeUriComponent, DecodesOrRefusesAsJavaScriptWould) {
  const struct {
    const char* text;
    // Empty means the text is refused as a whole. %FF is a well-formed escape, yet its byte cannot
    // stand alone in UTF-8, while %C3%A4 joins two bytes into one ä.
    std::optional<std::string> decoded;
  } cases[] = {
      {"a%20b", "a b"},       {"%C3%A4%c3%a4", "ää"}, {"a+b", "a+b"},  {"%2B%25", "+%"}, {"", ""},
      {"%", std::nullopt},    {"%4", std::nullopt},   {"%zz", std::nullopt},
      {"%FF", std::nullopt},  // no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUriComponent(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace velmora::text
