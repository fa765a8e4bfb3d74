#include "core/requests/response.h"

#include "core/definitions/xml_document.h"
#include "core/text/js.h"
#include "support/case_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velmora::requests {
namespace {

// An element holding only text stays on one line, with the text trimmed: <b> t </b> becomes
// <b>t</b>. Text beside child elements gets a line of its own. An empty pair <b></b> is not
// shortened to <b/>.
TEST(PrettyXml, LinesAndIndentation) {
  const struct {
    const char* in;
    std::size_t indent;
    const char* out;
  } cases[] = {
      {"<a><b>x</b><c/></a>", 2, "<a>\n  <b>x</b>\n  <c/>\n</a>"},
      {"<a>\n  <b></b>\n</a>", 2, "<a>\n  <b></b>\n</a>"},
      {"<?xml version='1.0'?><!--c--><a><![CDATA[<x>]]><b> t </b>mixed<c>1</c></a>", 3,
       "<?xml version='1.0'?>\n<!--c-->\n<a>\n   <![CDATA[<x>]]>\n   <b>t</b>\n   mixed\n   <c>1</c>\n</a>"},
      {"plain text", 2, "plain text"},
      {"</a></b>", 2, "</a>\n</b>"},                               // depth never below 0
      {"<a x='1>2'><b/></a>", 2, "<a x='1>2'>\n  <b/>\n</a>"},  // > inside an attribute value
      {"<!DOCTYPE a><a/>", 2, "<!DOCTYPE a>\n<a/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(prettyXml(c.in, c.indent), c.out) << c.in;
}

TEST(IsXml, AgreesWithTheDescriptionReader) {
  const char* cases[] = {
      "<a/>",
      "  \n<?xml version='1.0' encoding='UTF-8'?><a><b x='1'>t</b></a>",
      "<a><b></a>",
      "<a/><b/>",
      "<a/>trailing",
      "<a>&amp;&lt;&#228;</a>",
      "<a>&undefined;</a>",
      "<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>",
      "<p:a/>",  // undeclared prefix: a namespace error, still well-formed
      "<a xmlns:p='urn:p'><p:b/></a>",
      "<!-- only a comment -->",
      "<",
      "text",
      "",
  };
  for (const char* text : cases) {
    // The expected value is computed with parseXml and not written down, so a change to either
    // reader that makes them disagree shows up here, also for entities and undeclared prefixes.
    const bool expected = std::string_view(text).find('<') != std::string_view::npos &&
                          text::jsTrim(text).starts_with("<") && definitions::parseXml(text, "t").doc != nullptr;
    EXPECT_EQ(isXml(text), expected) << text;
  }
}

// A body is decoded text: the encoding its declaration still names is not applied to it again.
TEST(ResponseBody, TheDeclaredEncodingOfTheTextIsNotAppliedAgain) {
  for (const std::string declaration : {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<?xml version='1.0' encoding='ISO-8859-1'?>",
                                        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"}) {
    const std::string body = declaration + "<a><b>Größe €</b></a>";
    EXPECT_TRUE(isXml(body)) << declaration;
    const PrettyText pretty = prettyText(BodyKind::xml, body);
    EXPECT_EQ(pretty.outcome, PrettyOutcome::pretty) << declaration;
    EXPECT_EQ(pretty.text, declaration + "\n<a>\n  <b>Größe €</b>\n</a>");
  }
}

// Of a repeated key the last value wins, so the array under the first "a" disappears. Text that
// isn't JSON gives no value at all.
TEST(PrettyJson, WrittenAgainOrNothing) {
  EXPECT_EQ(prettyJson(R"({"a":[1,2.50,{}],"b":"ü","a":true})"), "{\n  \"a\": true,\n  \"b\": \"ü\"\n}");
  EXPECT_EQ(prettyJson("[]", 4), "[]");
  EXPECT_EQ(prettyJson("[1]", 4), "[\n    1\n]");
  EXPECT_FALSE(prettyJson("{\"a\":"));
  EXPECT_FALSE(prettyJson("${x}"));
}

// A declared type decides the kind even when the body doesn't fit it, and the body is then
// returned unchanged. Without a type the first characters after any blanks decide.
TEST(ResponseBody, KindAndPrettyText) {
  const struct {
    const char* contentType;
    const char* body;
    BodyKind kind;
    const char* pretty;
  } cases[] = {
      {"application/problem+json", "{\"a\":1}", BodyKind::json, "{\n  \"a\": 1\n}"},
      {"", "  [1]", BodyKind::json, "[\n  1\n]"},
      {"application/json", "not json", BodyKind::json, "not json"},
      {"text/xml", "<a><b/></a>", BodyKind::xml, "<a>\n  <b/>\n</a>"},
      {"text/xml", "<a><b></a>", BodyKind::xml, "<a><b></a>"},  // does not parse: raw
      {"", "<a/>", BodyKind::xml, "<a/>"},
      {"text/plain", "hello", BodyKind::plaintext, "hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bodyKind(c.contentType, c.body), c.kind) << c.body;
    EXPECT_EQ(prettyBody(c.kind, c.body), c.pretty) << c.body;
  }
}

// The page reads the mock log's bodies with the same rule, from the same table.
TEST(ResponseBody, KindFromTheSharedTable) {
  const std::map<std::string, BodyKind> kinds{{"json", BodyKind::json}, {"xml", BodyKind::xml}, {"plaintext", BodyKind::plaintext}};
  for (const auto& c : velmora::test_support::caseTable("body_kind")) {
    const std::string body = c.at("body");
    EXPECT_EQ(bodyKind(c.at("contentType").get<std::string>(), body), kinds.at(c.at("kind"))) << body;
  }
}

// Spreads the control characters evenly: 1000 and 110 give a step of 9, so the last one sits at
// index 981. controls must not exceed total, or the step is 0 and all of them land on index 0.
std::string withControls(std::size_t total, std::size_t controls) {
  std::string body(total, 'a');
  for (std::size_t i = 0; i < controls; ++i) body[i * (total / controls)] = '\x01';
  return body;
}

// A known media type settles the question whatever the body holds. Otherwise the share of control
// and replacement characters must be above 10 %: 110 in 1000 is binary, 100 is not. In the row
// with replacement characters it is 2 of 4. That literal is split before "ab" because the hex
// escape would otherwise swallow both letters.
TEST(Binary, ByMediaTypeThenByContent) {
  const struct {
    const char* contentType;
    std::string body;
    bool binary;
  } cases[] = {
      {"application/octet-stream", "plain text", true},
      {"text/plain", std::string("\x01\x02\x03", 3), false},
      {"image/png; q=1", "x", true},
      {"image/svg+xml", "<svg/>", false},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "x", true},
      {"application/vnd.api+json", std::string("\x01\x02", 2), false},
      {"APPLICATION/PDF", "x", true},
      {"", "", false},
      {"", withControls(1000, 50), false},   // 5 %
      {"", withControls(1000, 110), true},   // 11 %
      {"", withControls(1000, 100), false},  // exactly 10 %
      {"application/x-unknown", "\xEF\xBF\xBD\xEF\xBF\xBD" "ab", true},  // replacement characters
      // only the first 4096 characters count
      {"", std::string(4096, 'a') + std::string(4096, '\x01'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksBinary(c.contentType, c.body), c.binary) << c.contentType << " " << c.body.size();
}

TEST(HexDump, SixteenBytesALine) {
  // The explicit length keeps the leading zero byte, at which a plain C string would end.
  const std::string bytes = std::string("ABCDEFGHIJKLMNOP") + std::string("\x00\xff\n", 3);
  EXPECT_EQ(hexDump(bytes),
            "00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50 |ABCDEFGHIJKLMNOP|\n"
            "00000010  00 ff 0a " + std::string(5 * 3 + 1 + 8 * 3, ' ') + "|...|");
  EXPECT_EQ(hexDump(""), "");
}

// Bytes are used below 3 * 1024 = 3072 and kilobytes below 3 * 1024 * 1024 = 3145728. One byte
// less than that is 3071.999 KB and rounds to 3,072.0. The language swaps the decimal and grouping
// signs.
TEST(Size, ByUnitAndLanguage) {
  using text::Language;
  const struct {
    std::uint64_t bytes;
    Language language;
    const char* text;
  } cases[] = {
      {0, Language::en, "0 B"},           {3071, Language::en, "3071 B"},      {3072, Language::en, "3.0 KB"},
      {3072, Language::de, "3,0 KB"},     {3145727, Language::en, "3,072.0 KB"}, {3145728, Language::en, "3.00 MB"},
      {3145728, Language::de, "3,00 MB"}, {1572864000, Language::de, "1.500,00 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes, c.language), c.text) << c.bytes;
}

// The header name matches in any case, and a scheme ends at a blank or a comma. The second NTLM
// challenge adds nothing, and the order of first appearance is kept.
TEST(AuthSchemes, FirstWordOfEveryChallengeOnce) {
  const net::Headers headers{{"www-authenticate", "Negotiate"},
                             {"content-type", "text/plain"},
                             {"WWW-Authenticate", "NTLM"},
                             {"www-authenticate", "Digest realm=\"r\", nonce=\"n\""},
                             {"www-authenticate", "Basic,realm=x"},
                             {"www-authenticate", "NTLM TlRMTVNTUAACAAAA"}};
  EXPECT_THAT(authSchemes(headers), ::testing::ElementsAre("Negotiate", "NTLM", "Digest", "Basic"));
  EXPECT_TRUE(authSchemes({}).empty());
}

}  // namespace
}  // namespace velmora::requests
