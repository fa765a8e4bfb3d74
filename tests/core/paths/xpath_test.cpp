#include "core/paths/xpath.h"

#include <gtest/gtest.h>

namespace velmora::paths {
namespace {

using text::Language;

// The declaration has to be the very first characters, since XML allows nothing before it. Both
// prefixes are declared on the root, while note belongs to no namespace and splits its text around
// a CDATA section.
const char* order = R"(<?xml version="1.0"?>
<o:order xmlns:o="urn:orders" xmlns:p="urn:parts" id="17">
  <o:item n="1"><p:id>a</p:id><o:qty>2</o:qty></o:item>
  <o:item n="2"><p:id>b</p:id><o:qty>3</o:qty></o:item>
  <note>plain <![CDATA[<raw>]]> text</note>
</o:order>)";

std::string resultText(std::string_view xml, std::string_view expression) {
  // The object returned by xpathOnText lives until this full expression ends, so its value is
  // turned into text before it is destroyed.
  return xpathResultText(xpathOnText(xml, expression, Language::en).value);
}

TEST(XPath, ResultTextsPerFeature) {
  struct Case {
    const char* xml;
    const char* expression;
    const char* expected;
  };
  // Here id belongs to urn:d without a prefix. In XPath 1.0 an unprefixed name means no namespace,
  // so "//id" finds nothing until a declaration in front of the expression supplies a prefix.
  const char* defaultNs = R"(<r xmlns="urn:d"><id>1</id></r>)";
  // Several nodes are joined with a line break, which is why the three text pieces of note appear
  // on separate lines. Numbers print as in JavaScript: (2+3) div 4 gives 1.25. An element is
  // printed with the namespace declarations it inherits, so each fragment can be read alone, and
  // blank text between elements is dropped. Redeclaring p as urn:orders makes "//p:item" find both
  // items.
  const Case cases[] = {
      {order, "//p:id", "a\nb"},                                     // prefix from the document
      {order, "declare namespace s='urn:parts'; //s:id", "a\nb"},    // declared in front
      {order, " declare namespace s = \"urn:parts\" declare namespace t='urn:orders';//t:item[2]/s:id", "b"},
      {order, "declare namespace p='urn:orders'; count(//p:item)", "2"},  // a declaration overrides the document
      {order, "//o:item/@n", "1\n2"},
      {order, "/o:order/@id", "17"},
      {order, "//note", "plain <raw> text"},
      {order, "//note/text()", "plain \n<raw>\n text"},  // CDATA counts as text()
      {order, "count(//o:item)", "2"},
      {order, "sum(//o:qty) div 4", "1.25"},
      {order, "1 div 3", "0.3333333333333333"},
      {order, "1 div 0", "Infinity"},
      {order, "-1 div 0", "-Infinity"},
      {order, "0 div 0", "NaN"},
      {order, "1000000 * 1000000 * 1000000 * 1000", "1e+21"},
      {order, "count(//o:item) = 2", "true"},
      {order, "boolean(//missing)", "false"},
      {order, "concat(//o:item[1]/@n, '-', string(//p:id[. = 'b']))", "1-b"},
      {order, "//missing", ""},
      {order, "//o:item", "<o:item xmlns:o=\"urn:orders\" xmlns:p=\"urn:parts\" n=\"1\"><p:id>a</p:id><o:qty>2</o:qty></o:item>\n"
                          "<o:item xmlns:o=\"urn:orders\" xmlns:p=\"urn:parts\" n=\"2\"><p:id>b</p:id><o:qty>3</o:qty></o:item>"},
      {defaultNs, "//id", ""},  // the default namespace gives no prefix
      {defaultNs, "declare namespace d='urn:d'; //d:id", "1"},
      {"<a><b>x</b><!--c--></a>", "//comment()", "c"},
      {"<a><b>x</b>\n  <b>y</b></a>", "/a", "<a><b>x</b><b>y</b></a>"},
      {"<a>ä&amp;€</a>", "/a", "ä&€"},
  };
  for (const auto& c : cases) {
    // A failing expression is reported by name and the rest of the table still runs.
    try {
      EXPECT_EQ(resultText(c.xml, c.expression), c.expected) << c.expression;
    } catch (const PathError& error) {
      ADD_FAILURE() << c.expression << ": " << error.what();
    }
  }
}

TEST(XPath, FirstTextIsNothingForAnEmptyNodeList) {
  auto on = [](const char* expression) { return xpathFirstText(xpathOnText(order, expression, Language::en).value); };
  // An empty node list gives no value at all, whereas string(//missing) below is a real result
  // that happens to be empty. Callers can tell the two apart.
  EXPECT_EQ(on("//missing"), std::nullopt);
  EXPECT_EQ(on("//p:id"), "a");
  EXPECT_EQ(on("count(//p:id)"), "2");
  EXPECT_EQ(on("string(//missing)"), "");
  EXPECT_EQ(on("/"), "");  // the document node has no text
}

TEST(XPath, ErrorsCarryTheirTexts) {
  struct Case {
    const char* xml;
    const char* expression;
    Language language;
    const char* label;
    const char* prefix;
  };
  const Case cases[] = {
      {"not xml <a/>", "//a", Language::en, "The response", "The response isn't XML"},
      {"", "//a", Language::de, "Inhalt", "Inhalt ist kein XML"},
      {"<a><b></a>", "//a", Language::en, "Inhalt", "Inhalt isn't XML"},
      {"<a/>", "   ", Language::en, "Inhalt", "Empty XPath expression"},
      {"<a/>", "declare namespace x='urn:x';", Language::de, "Inhalt", "Leerer XPath-Ausdruck"},
      {"<a/>", "//a[", Language::en, "Inhalt", "XPath “//a[”: "},
      {"<a/>", "//a[", Language::de, "Inhalt", "XPath „//a[“: "},
      {"<a/>", "//q:a", Language::en, "Inhalt", "XPath “//q:a”: "},
      {"<a/>", "declare namespace x='urn:x'; nosuch(1)", Language::en, "Inhalt", "XPath “nosuch(1)”: "},
  };
  for (const auto& c : cases) {
    try {
      xpathOnText(c.xml, c.expression, c.language, c.label);
      ADD_FAILURE() << c.expression;
    } catch (const PathError& error) {
      std::string message = error.what();
      const std::string_view prefix = c.prefix;
      // A prefix ending in ": " is followed by the evaluator's reason; any other is the whole text.
      if (prefix.ends_with(": ")) {
        EXPECT_TRUE(message.starts_with(prefix)) << message;
        EXPECT_GT(message.size(), prefix.size()) << "no reason after the prefix: " << message;
      } else {
        EXPECT_EQ(message, prefix);
      }
    }
  }
}

// The evaluator's own message tells the user what is wrong, not a generic one.
// XPath 2.0 functions that assertions from other tools use, plain or with the fn: prefix.
TEST(XPath, CommonXPath2FunctionsAsExtensions) {
  const std::pair<const char*, const char*> cases[] = {
      {"exists(//o:item)", "true"},
      {"exists(//missing)", "false"},
      {"fn:exists(//p:id[. = 'b'])", "true"},
      {"empty(//missing)", "true"},
      {"empty(//o:item)", "false"},
      {"matches(//note, '^plain.*text$')", "true"},
      {"matches(//note, 'PLAIN')", "false"},
      {"matches(//note, 'PLAIN', 'i')", "true"},
      {"lower-case('ÄBC')", "äbc"},
      {"upper-case(//p:id[1])", "A"},
      {"ends-with(/o:order/@id, '7')", "true"},
      {"ends-with('abc', 'b')", "false"},
      {"count(//o:item[exists(o:qty)])", "2"},
  };
  for (const auto& [expression, expected] : cases) {
    try {
      EXPECT_EQ(resultText(order, expression), expected) << expression;
    } catch (const PathError& error) {
      ADD_FAILURE() << expression << ": " << error.what();
    }
  }
  for (const char* bad : {"matches('a', '(')", "matches('a', 'a', 'q')", "exists()"}) {
    EXPECT_THROW(xpathOnText(order, bad, Language::en), PathError) << bad;
  }
}

TEST(XPath, ErrorsNameTheEvaluatorsReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"//q:a", "XPath \u201c//q:a\u201d: Undefined namespace prefix"},
      {"nosuch(1)", "XPath \u201cnosuch(1)\u201d: Unregistered function"},
      {"count(1, 2)", "XPath \u201ccount(1, 2)\u201d: Invalid number of arguments"},
      {"$v", "XPath \u201c$v\u201d: Undefined variable"},
  };
  for (const auto& [expression, expected] : cases) {
    try {
      xpathOnText("<a/>", expression, Language::en);
      ADD_FAILURE() << expression;
    } catch (const PathError& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
  }
}

TEST(XPath, ReadXmlRefusesWhatIsNotXml) {
  // Bad input gives an empty result and no exception, so callers must test the result before using
  // it.
  EXPECT_FALSE(readXml("text <a/>"));
  EXPECT_FALSE(readXml("<a>"));
  EXPECT_FALSE(readXml("<a xmlns:x='u'><y:b/></a>"));  // undeclared prefix
  // Blanks before the root are accepted as long as no XML declaration follows them.
  EXPECT_TRUE(readXml("  \n<a/>"));
  try {
    readXmlOrThrow("<a><b></a>", Language::de, "Die WSDL");
    ADD_FAILURE();
  } catch (const PathError& error) {
    std::string message = error.what();
    // The parser's reason follows the colon and isn't fixed here; the next check only makes sure
    // that it stays on one line.
    EXPECT_EQ(message.rfind("Die WSDL ist kein gültiges XML: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

TEST(XPath, IsSafeAgainstEntitiesAndExternalReferences) {
  // Nested entity expansion and an external entity: neither is expanded nor fetched.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY " + std::string(1, char('a' + i)) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&" + std::string(1, char('a' + i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]><l>&j;</l>";
  if (auto doc = readXml(laughs)) {
    auto result = evaluateXPath(*doc, "//l", Language::en);
    EXPECT_LT(xpathResultText(result).size(), 1000u);
  }
  const char* external = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>";
  if (auto doc = readXml(external)) EXPECT_EQ(xpathResultText(evaluateXPath(*doc, "/x", Language::en)), "");
}

TEST(XPath, DeepAndRunawayInputEndsWithAnError) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  // The tags are balanced, so the document is well formed and only its depth of 5000 makes readXml
  // refuse it.
  EXPECT_FALSE(readXml(deep));

  std::string wide = "<r>";
  for (int i = 0; i < 3000; ++i) wide += "<i/>";
  wide += "</r>";
  // The document is flat and readable. The cost lies in the expression: three nested counts over
  // 3000 elements come to about 3000^3, or 27 billion, visits, so evaluation has to be cut off.
  EXPECT_THROW(xpathOnText(wide, "count(//i[count(//i[count(//i) > 0]) > 0])", Language::en), PathError);
}

TEST(SetXmlAtPath, ReplacesContentOrValue) {
  // The comment before the root is there to disappear: it is missing from each rewritten result
  // and survives only when nothing was written.
  const char* doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- gone -->\n<r><id>1</id><id>2</id><x a=\"q\">t<b/></x></r>";
  struct Case {
    const char* expression;
    const char* value;
    bool all;
    const char* xml;
    std::size_t count;
  };
  // The declaration and its line break are kept in front of the root after a write.
  const char* head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const Case cases[] = {
      {"//id", "9", false, "<r><id>9</id><id>2</id><x a=\"q\">t<b/></x></r>", 1},
      {"//id/text()", "9", false, "<r><id>9</id><id>2</id><x a=\"q\">t<b/></x></r>", 1},
      {"//id", "<&>", true, "<r><id>&lt;&amp;&gt;</id><id>&lt;&amp;&gt;</id><x a=\"q\">t<b/></x></r>", 2},
      {"//x", "", false, "<r><id>1</id><id>2</id><x a=\"q\"/></r>", 1},
      {"//x/@a", "\"v\"", false, "<r><id>1</id><id>2</id><x a=\"&quot;v&quot;\">t<b/></x></r>", 1},
      {"//*", "z", true, "<r>z</r>", 5},  // later targets sat inside replaced content
  };
  for (const auto& c : cases) {
    auto written = setXmlAtPath(doc, c.expression, c.value, c.all, Language::en);
    EXPECT_EQ(written.xml, std::string(head) + c.xml) << c.expression;
    EXPECT_EQ(written.count, c.count) << c.expression;
  }
  auto none = setXmlAtPath(doc, "//missing", "1", true, Language::en);
  // Without a match the input comes back character for character, comment included.
  EXPECT_EQ(none.xml, doc);
  EXPECT_EQ(none.count, 0u);
  // Blanks before the root vanish, and no declaration is added where there was none.
  EXPECT_EQ(setXmlAtPath("  <a>1</a>", "/a", "2", false, Language::en).xml, "<a>2</a>");
}

// Only the leading declaration (verbatim, with the white space around it) and the root
// element are written back; inside the root nothing but the target changes.
TEST(SetXmlAtPath, KeepsTheDeclarationAndTheRootElement) {
  struct Case {
    const char* name;
    const char* given;
    const char* written;
  };
  const Case cases[] = {
      {"comment before the root", "<!-- c -->\n<r><id>1</id></r>", "<r><id>9</id></r>"},
      {"processing instruction after the root", "<r><id>1</id></r>\n<?pi x?>\n", "<r><id>9</id></r>"},
      {"stylesheet instruction is no declaration", "<?xml-stylesheet href=\"a\"?><r><id>1</id></r>",
       "<r><id>9</id></r>"},
      {"doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r><id>1</id></r>", "<?xml version=\"1.0\"?>\n<r><id>9</id></r>"},
      {"declaration without encoding", "<?xml version=\"1.0\"?>\n\n<r><id>1</id></r>\n",
       "<?xml version=\"1.0\"?>\n\n<r><id>9</id></r>"},
      {"declaration with UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><id>1</id><n>\xC3\xA4</n></r>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><id>9</id><n>\xC3\xA4</n></r>"},
      // The text is already decoded; a stale encoding label must not decode it again.
      {"declaration with another encoding",
       "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes' ?>\t\n<r><id>1</id><n>\xC3\xA4</n></r>",
       "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes' ?>\t\n<r><id>9</id><n>\xC3\xA4</n></r>"},
      {"declaration with UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><id>1</id><n>\xE2\x82\xAC</n></r>",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><id>9</id><n>\xE2\x82\xAC</n></r>"},
      {"no declaration", "<r>\n  <id>1</id>\n  <n a=\"x\">t</n>\n</r>", "<r>\n  <id>9</id>\n  <n a=\"x\">t</n>\n</r>"},
      {"CDATA and comments inside", "<r><!-- keep --><id>1</id><n><![CDATA[<a&b>]]></n><?p q?></r>",
       "<r><!-- keep --><id>9</id><n><![CDATA[<a&b>]]></n><?p q?></r>"},
      {"namespaces", "<s:E xmlns:s=\"urn:s\" xmlns=\"urn:d\"><s:B><id xmlns=\"\">1</id><d>&amp;&lt;</d></s:B></s:E>",
       "<s:E xmlns:s=\"urn:s\" xmlns=\"urn:d\"><s:B><id xmlns=\"\">9</id><d>&amp;&lt;</d></s:B></s:E>"},
  };
  for (const auto& c : cases) {
    try {
      auto written = setXmlAtPath(c.given, "//*[local-name()='id']", "9", false, Language::en);
      EXPECT_EQ(written.xml, c.written) << c.name;
      EXPECT_EQ(written.count, 1u) << c.name;
    } catch (const PathError& error) {
      ADD_FAILURE() << c.name << ": " << error.what();
    }
  }
}

TEST(SetXmlAtPath, RefusesValuesAndBadInput) {
  // count() returns a number, which has no place in the document to write to, so it is refused
  // instead of being counted as zero matches.
  const std::tuple<const char*, const char*, Language, const char*> cases[] = {
      {"<r><id/></r>", "count(//id)", Language::en, "The target XPath must return nodes (e.g. //ns:id), not a value"},
      {"<r><id/></r>", "count(//id)", Language::de, "Der Ziel-XPath muss Knoten liefern (z. B. //ns:id), keinen Wert"},
      {"{}", "//id", Language::en, "Target isn't XML"},
      {"{}", "//id", Language::de, "Ziel ist kein XML"},
  };
  for (auto [xml, expression, language, message] : cases) {
    try {
      setXmlAtPath(xml, expression, "1", false, language);
      ADD_FAILURE() << expression;
    } catch (const PathError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

}  // namespace
}  // namespace velmora::paths
