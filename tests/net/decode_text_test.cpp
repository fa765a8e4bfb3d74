/*
 * Checks the path from a Content-Type header to UTF-8 text as plain function calls, without a
 * client or server. charsetLabel() extracts the label, encodingForLabel() maps it to an encoding,
 * and decodeText() weighs it against a byte order mark. The plain-text check and the reason
 * phrases are tested alongside. The cases share no state, and expected texts are spelled as UTF-8
 * bytes.
 */
#include "net/decode_text.h"
#include "net/status_text.h"

#include <gtest/gtest.h>

namespace velmora::net {
namespace {

// The name matches in any case and after blanks, and the first charset parameter wins: utf-16le is
// taken, the later latin1 ignored.
TEST(CharsetLabel, TakesTheCharsetParameterWithoutQuotesAndSpaces) {
  struct Case {
    std::string_view contentType;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"text/plain; charset=\"ISO-8859-1\"", "ISO-8859-1"},
      {"text/xml;CHARSET = utf-8 ;x=1", std::nullopt},  // the name is "CHARSET " with a space: no match
      {"text/xml;  Charset= \" koi8-r\" ", "koi8-r"},
      {"application/json", std::nullopt},
      {"text/plain; format=flowed; charset=utf-16le; charset=latin1", "utf-16le"},
      {"text/plain; charset=\xC3\xA4", std::nullopt},  // not visible ASCII: no label at all
      {"text/plain;\tcharset=windows-1251", "windows-1251"},
  };
  for (const auto& c : cases) EXPECT_EQ(charsetLabel(c.contentType), c.label) << c.contentType;
}

// A label often names a different encoding than it says. "replacement" is a known encoding, while
// nullopt means the label is unknown.
TEST(EncodingLabels, FollowTheWhatwgTable) {
  EXPECT_EQ(encodingForLabel("latin1"), "windows-1252");
  EXPECT_EQ(encodingForLabel("  ISO-8859-1\t"), "windows-1252");
  EXPECT_EQ(encodingForLabel("ascii"), "windows-1252");
  EXPECT_EQ(encodingForLabel("utf-16"), "UTF-16LE");
  EXPECT_EQ(encodingForLabel("x-sjis"), "Shift_JIS");
  EXPECT_EQ(encodingForLabel("gb2312"), "GBK");
  EXPECT_EQ(encodingForLabel("iso-2022-kr"), "replacement");
  EXPECT_EQ(encodingForLabel("utf-32"), std::nullopt);
  EXPECT_EQ(encodingForLabel("ebcdic"), std::nullopt);
}

// A byte order mark beats the label and is not part of the text. Without a mark, an unknown label
// falls back to UTF-8, but a replacement label turns the whole input into one U+FFFD.
TEST(DecodeText, DecodesByLabelAndByteOrderMark) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> label;
    std::string text;
  };
  // Inputs with zero bytes need an explicit length, or the literal would end at the first zero.
  // Literals such as "a\xFF" "b" are split because the hex escape would otherwise swallow the b.
  const Case cases[] = {
      {"latin1 letter", "\xE4", "ISO-8859-1", "\xC3\xA4"},
      {"utf-8 mark wins over the label", "\xEF\xBB\xBF\xC3\xA4", "ISO-8859-1", "\xC3\xA4"},
      {"no label is UTF-8", "gr\xC3\xBC\xC3\x9F", std::nullopt, "gr\xC3\xBC\xC3\x9F"},
      {"unknown label is UTF-8", "\xC3\xA4", "no-such-charset", "\xC3\xA4"},
      {"utf-16le mark", std::string("\xFF\xFE\xE4\x00!\x00", 6), std::nullopt, "\xC3\xA4!"},
      {"utf-16be mark", std::string("\xFE\xFF\x00\xE4\x00!", 6), "utf-8", "\xC3\xA4!"},
      {"utf-16 label without mark", std::string("A\x00", 2), "utf-16", "A"},
      {"windows-1252 euro and C1 gap", "\x80\x81", "cp1252", "\xE2\x82\xAC\xC2\x81"},
      {"koi8-r", "\xC1", "koi8-r", "\xD0\xB0"},
      {"shift_jis", "\x82\xA0", "shift_jis", "\xE3\x81\x82"},
      {"malformed UTF-8", "a\xFF" "b\xE2\x82", std::nullopt, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"truncated UTF-16", std::string("\xFF\xFE" "A\x00" "B", 5), std::nullopt, "A\xEF\xBF\xBD"},
      {"replacement encoding", "abc", "hz-gb-2312", "\xEF\xBF\xBD"},
      {"x-user-defined", "a\x80", "x-user-defined", "a\xEF\x9E\x80"},
      {"empty", "", "latin1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeText(c.bytes, c.label), c.text) << c.name;
}

// After ED only 80 to 9F may follow, so A0 cannot continue it and each of the three bytes is an
// error of its own.
TEST(DecodeText, ReplacesEachMaximalInvalidSubpartOnce) {
  // F0 9F 98 is a truncated four-byte sequence: one replacement, then "x".
  EXPECT_EQ(decodeText("\xF0\x9F\x98x", std::nullopt), "\xEF\xBF\xBDx");
  // A surrogate encoded in UTF-8 is invalid byte by byte.
  EXPECT_EQ(decodeText("\xED\xA0\x80", std::string("utf-8")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PlainText, ZeroBytesAndInvalidUtf8AreNotPlainText) {
  EXPECT_TRUE(isPlainUtf8Text("gr\xC3\xBC\xC3\x9F\n"));
  EXPECT_TRUE(isPlainUtf8Text(""));
  // A zero byte is valid UTF-8 but still rules the text out; the length 3 keeps it in the string.
  EXPECT_FALSE(isPlainUtf8Text(std::string("a\0b", 3)));
  EXPECT_FALSE(isPlainUtf8Text("\x89PNG"));
}

TEST(ReasonPhrase, StandardPhrasesOnly) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(404), "Not Found");
  EXPECT_EQ(reasonPhrase(500), "Internal Server Error");
  EXPECT_EQ(reasonPhrase(511), "Network Authentication Required");
  // An unassigned code gets an empty phrase, not that of its class.
  EXPECT_EQ(reasonPhrase(299), "");
  EXPECT_EQ(reasonPhrase(999), "");
}

}  // namespace
}  // namespace velmora::net
