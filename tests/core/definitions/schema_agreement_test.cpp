// Our validator against `xmllint --schema` on one schema and a corpus of instances: the
// valid/invalid verdicts must agree, except where listed below with the reason.
#include "core/definitions/schema_validation.h"
#include "schema_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velmora::definitions {
namespace {

const std::string schemaBody = R"(
  <xs:simpleType name="Code"><xs:restriction base="xs:string"><xs:pattern value="[A-Z]{3}"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Size"><xs:restriction base="xs:string"><xs:enumeration value="S"/><xs:enumeration value="M"/>
    <xs:enumeration value="L"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Percent"><xs:restriction base="xs:int"><xs:minInclusive value="0"/><xs:maxInclusive value="100"/>
    </xs:restriction></xs:simpleType>
  <xs:simpleType name="Positive"><xs:restriction base="xs:decimal"><xs:minExclusive value="0"/>
    <xs:maxExclusive value="1000"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Short"><xs:restriction base="xs:string"><xs:minLength value="2"/><xs:maxLength value="5"/>
    </xs:restriction></xs:simpleType>
  <xs:simpleType name="Pin"><xs:restriction base="xs:string"><xs:length value="4"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Ints"><xs:list itemType="xs:int"/></xs:simpleType>
  <xs:simpleType name="IntOrBool"><xs:union memberTypes="xs:int xs:boolean"/></xs:simpleType>
  <xs:simpleType name="Latin"><xs:restriction base="xs:string"><xs:pattern value="\p{IsBasicLatin}+"/></xs:restriction>
    </xs:simpleType>
  <xs:group name="Name"><xs:sequence><xs:element name="first" type="xs:string"/><xs:element name="last" type="xs:string"/>
    </xs:sequence></xs:group>
  <xs:attributeGroup name="Audit"><xs:attribute name="by" type="xs:string"/><xs:attribute name="at" type="xs:dateTime"/>
    </xs:attributeGroup>
  <xs:element name="note" type="xs:string"/>
  <xs:complexType name="Base"><xs:sequence><xs:element name="id" type="xs:int"/></xs:sequence>
    <xs:attribute name="v" type="xs:int"/></xs:complexType>
  <xs:complexType name="Ext"><xs:complexContent><xs:extension base="c:Base"><xs:sequence>
    <xs:element name="extra" type="xs:string"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>
  <xs:complexType name="Money"><xs:simpleContent><xs:extension base="xs:decimal">
    <xs:attribute name="cur" type="c:Code" use="required"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:element name="values"><xs:complexType><xs:sequence>
    <xs:element name="i" type="xs:int" minOccurs="0"/><xs:element name="b" type="xs:boolean" minOccurs="0"/>
    <xs:element name="d" type="xs:date" minOccurs="0"/><xs:element name="dt" type="xs:dateTime" minOccurs="0"/>
    <xs:element name="dec" type="xs:decimal" minOccurs="0"/><xs:element name="dbl" type="xs:double" minOccurs="0"/>
    <xs:element name="l" type="xs:long" minOccurs="0"/><xs:element name="ub" type="xs:unsignedByte" minOccurs="0"/>
    <xs:element name="pi" type="xs:positiveInteger" minOccurs="0"/>
    <xs:element name="nni" type="xs:nonNegativeInteger" minOccurs="0"/>
    <xs:element name="code" type="c:Code" minOccurs="0"/><xs:element name="size" type="c:Size" minOccurs="0"/>
    <xs:element name="pct" type="c:Percent" minOccurs="0"/><xs:element name="pos" type="c:Positive" minOccurs="0"/>
    <xs:element name="short" type="c:Short" minOccurs="0"/><xs:element name="pin" type="c:Pin" minOccurs="0"/>
    <xs:element name="ints" type="c:Ints" minOccurs="0"/><xs:element name="iob" type="c:IntOrBool" minOccurs="0"/>
    <xs:element name="hex" type="xs:hexBinary" minOccurs="0"/><xs:element name="g" type="xs:gYear" minOccurs="0"/>
    <xs:element name="dur" type="xs:duration" minOccurs="0"/><xs:element name="t" type="xs:time" minOccurs="0"/>
    <xs:element name="nc" type="xs:NCName" minOccurs="0"/><xs:element name="latin" type="c:Latin" minOccurs="0"/>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="order"><xs:complexType><xs:sequence>
    <xs:group ref="c:Name"/>
    <xs:choice><xs:element name="email" type="xs:string"/><xs:element name="phone" type="xs:string"/></xs:choice>
    <xs:element name="items"><xs:complexType><xs:sequence><xs:element name="item" maxOccurs="unbounded">
      <xs:complexType><xs:all><xs:element name="sku" type="xs:string"/><xs:element name="qty" type="xs:int" minOccurs="0"/>
      </xs:all></xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element>
    <xs:element ref="c:note" minOccurs="0"/>
    <xs:element name="total" type="c:Money"/>
    <xs:any namespace="##other" processContents="skip" minOccurs="0"/>
  </xs:sequence><xs:attribute name="id" type="xs:int" use="required"/><xs:attributeGroup ref="c:Audit"/>
  </xs:complexType></xs:element>
  <xs:element name="text"><xs:complexType mixed="true"><xs:sequence>
    <xs:element name="b" type="xs:string" minOccurs="0" maxOccurs="unbounded"/></xs:sequence></xs:complexType></xs:element>
  <xs:element name="nilly"><xs:complexType><xs:sequence><xs:element name="n" type="xs:int" nillable="true"/>
    <xs:element name="m" type="xs:int" minOccurs="0"/></xs:sequence></xs:complexType></xs:element>
  <xs:element name="local"><xs:complexType><xs:sequence><xs:element name="u" type="xs:string" form="unqualified"/>
    </xs:sequence></xs:complexType></xs:element>
  <xs:element name="poly"><xs:complexType><xs:sequence><xs:element name="thing" type="c:Base" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
  <xs:element name="open"><xs:complexType><xs:sequence><xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence><xs:anyAttribute processContents="skip"/></xs:complexType></xs:element>
)";

struct Instance {
  std::string root;
  std::string attributes;
  std::string content;
  bool valid;  // the verdict both must give
};

const std::string fullOrder = R"(<first>A</first><last>B</last><email>x</email><items><item><sku>s</sku><qty>1</qty>
  </item><item><qty>2</qty><sku>t</sku></item></items><note>n</note><total cur="EUR">1.50</total>)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const std::vector<Instance> corpus = {
    {"values", "", "", true},
    {"values", "", "<i>42</i>", true},
    {"values", "", "<i>4.2</i>", false},
    {"values", "", "<i>2147483648</i>", false},
    {"values", "", "<b>true</b>", true},
    {"values", "", "<b>yes</b>", false},
    {"values", "", "<b>0</b>", true},
    {"values", "", "<d>2024-05-01</d>", true},
    {"values", "", "<d>2024-5-1</d>", false},
    {"values", "", "<d>2024-05-01Z</d>", true},
    {"values", "", "<dt>2024-05-01T10:20:30</dt>", true},
    {"values", "", "<dt>2024-05-01T10:20:30.25+02:00</dt>", true},
    {"values", "", "<dt>2024-05-01</dt>", false},
    {"values", "", "<dec>-.5</dec>", true},
    {"values", "", "<dec>1,5</dec>", false},
    {"values", "", "<dbl>1.5e10</dbl>", true},
    {"values", "", "<dbl>NaN</dbl>", true},
    {"values", "", "<dbl>abc</dbl>", false},
    {"values", "", "<l>-9223372036854775808</l>", true},
    {"values", "", "<l>9223372036854775808</l>", false},
    {"values", "", "<ub>255</ub>", true},
    {"values", "", "<ub>256</ub>", false},
    {"values", "", "<pi>0</pi>", false},
    {"values", "", "<nni>0</nni>", true},
    {"values", "", "<nni>-1</nni>", false},
    {"values", "", "<code>ABC</code>", true},
    {"values", "", "<code>AB</code>", false},
    {"values", "", "<size>M</size>", true},
    {"values", "", "<size>XL</size>", false},
    {"values", "", "<pct>100</pct>", true},
    {"values", "", "<pct>101</pct>", false},
    {"values", "", "<pct>x</pct>", false},
    {"values", "", "<pos>0</pos>", false},
    {"values", "", "<pos>999.99</pos>", true},
    {"values", "", "<pos>1000</pos>", false},
    {"values", "", "<short>ab</short>", true},
    {"values", "", "<short>a</short>", false},
    {"values", "", "<short>abcdef</short>", false},
    {"values", "", "<pin>1234</pin>", true},
    {"values", "", "<pin>123</pin>", false},
    {"values", "", "<ints>1 2 3</ints>", true},
    {"values", "", "<ints>1 two</ints>", false},
    {"values", "", "<iob>false</iob>", true},
    {"values", "", "<iob>12</iob>", true},
    {"values", "", "<iob>maybe</iob>", false},
    {"values", "", "<hex>0aff</hex>", true},
    {"values", "", "<hex>0af</hex>", false},
    {"values", "", "<g>2024</g>", true},
    {"values", "", "<g>24</g>", false},
    {"values", "", "<dur>P1DT2H</dur>", true},
    {"values", "", "<dur>1D</dur>", false},
    {"values", "", "<t>10:20:30</t>", true},
    {"values", "", "<t>10:20</t>", false},
    {"values", "", "<nc>abc</nc>", true},
    {"values", "", "<latin>abc</latin>", true},
    {"values", "", "<b>true</b><i>1</i>", false},
    {"values", "", "junk", false},
    {"values", "", "<i>1</i><i>2</i>", false},
    {"values", "", "<zz/>", false},
    {"order", R"(id="1" by="me" at="2024-01-01T00:00:00")", fullOrder, true},
    {"order", R"(id="1")", replaced(fullOrder, "<email>x</email>", "<phone>1</phone>"), true},
    {"order", "", fullOrder, false},
    {"order", R"(id="x")", fullOrder, false},
    {"order", R"(id="1" zzz="1")", fullOrder, false},
    {"order", R"(id="1")", replaced(fullOrder, "<last>B</last>", ""), false},
    {"order", R"(id="1")", replaced(fullOrder, "<email>x</email>", "<email>x</email><phone>1</phone>"), false},
    {"order", R"(id="1")", replaced(fullOrder, "<sku>s</sku>", ""), false},
    {"order", R"(id="1")", replaced(fullOrder, "<sku>s</sku>", "<sku>s</sku><sku>s</sku>"), false},
    {"order", R"(id="1")", replaced(fullOrder, "<item><sku>s</sku><qty>1</qty>\n  </item><item><qty>2</qty><sku>t</sku></item>", ""), false},
    {"order", R"(id="1")", replaced(fullOrder, "<note>n</note>", ""), true},
    {"order", R"(id="1")", replaced(fullOrder, R"( cur="EUR")", ""), false},
    {"order", R"(id="1")", replaced(fullOrder, R"(cur="EUR")", R"(cur="eur")"), false},
    {"order", R"(id="1")", replaced(fullOrder, "1.50", "abc"), false},
    {"order", R"(id="1")", fullOrder + R"(<x:ext xmlns:x="urn:x"><whatever/></x:ext>)", true},
    {"order", R"(id="1")", fullOrder + "<extra/>", false},
    {"order", R"(id="1")", fullOrder + R"(<x:ext xmlns:x="urn:x"/><x:ext xmlns:x="urn:x"/>)", false},
    {"order", R"(id="1" at="yesterday")", fullOrder, false},
    {"order", R"(id="1")", replaced(fullOrder, "<first>A</first>", "<first>A<b/></first>"), false},
    {"text", "", "hello <b>x</b> world", true},
    {"text", "", "only text", true},
    {"text", "", "<b>x</b><c/>", false},
    {"nilly", "", R"(<n xsi:nil="true"/>)", true},
    {"nilly", "", R"(<n xsi:nil="true">5</n>)", false},
    {"nilly", "", R"(<n>1</n><m xsi:nil="true"/>)", false},
    {"nilly", "", "<n>1</n><m>2</m>", true},
    {"nilly", "", "<n/>", false},
    {"local", "", R"(<u xmlns="">x</u>)", true},
    {"local", "", "<u>x</u>", false},
    {"poly", "", "<thing><id>1</id></thing>", true},
    {"poly", "", R"(<thing xsi:type="c:Ext"><id>1</id><extra>e</extra></thing>)", true},
    {"poly", "", R"(<thing xsi:type="c:Ext"><id>1</id></thing>)", false},
    {"poly", "", R"(<thing v="x"><id>1</id></thing>)", false},
    {"poly", "", R"(<thing v="3"><id>1</id></thing><thing><id>2</id></thing>)", true},
    {"poly", "", "", false},
    {"poly", "", R"(<thing xsi:type="c:Nope"><id>1</id></thing>)", false},
    {"open", R"(a="1" b:c="2" xmlns:b="urn:b")", R"(<anything/><x:y xmlns:x="urn:x"/>)", true},
    {"open", "", "", true},
};

// Where the two differ on purpose: the verdict of ours, and why.
struct Disagreement {
  Instance instance;  // `valid` is our verdict
  const char* reason;
};
const std::vector<Disagreement> disagreements = {
    {{"values", "", "<i> 7 </i>", true},
     "blanks around a number are trimmed (the built-in types collapse white space); this xmllint refuses them"},
    {{"values", "", "<d>2024-02-30</d>", true}, "dates are checked for their lexical form only, not the calendar"},
    {{"values", "", "<t>25:61:00</t>", true}, "times are checked for their lexical form only, not the ranges"},
    {{"values", "", "<nc>1 a</nc>", true}, "built-ins without a listed lexical check (NCName, anyURI, QName, ...) accept any text"},
    {{"values", "", "<latin>ä</latin>", true},
     "a pattern the regular-expression engine cannot compile (XML Schema block escapes like \\p{IsBasicLatin}) counts "
     "as matching"},
};

std::string document(const Instance& instance) {
  return "<" + instance.root +
         R"( xmlns="urn:c" xmlns:c="urn:c" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )" +
         instance.attributes + ">" + instance.content + "</" + instance.root + ">";
}

class SchemaAgreement : public ::testing::Test {
 protected:
  velmora::test_support::TempDir dir;
  fixture::Service service;
  definitions::ParsedOperation operation;

  void SetUp() override {
    // The schema goes into the WSDL as a second one; the fixture's own "urn:a" schema stays empty.
    service = fixture::service(R"(</xs:schema><xs:schema targetNamespace="urn:c" xmlns:c="urn:c"
        elementFormDefault="qualified">)" + schemaBody);
    std::ofstream(dir / "schema.xsd") << R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:c="urn:c"
        targetNamespace="urn:c" elementFormDefault="qualified">)"
                                      << schemaBody << "</xs:schema>";
  }

  bool ours(const Instance& instance) {
    definitions::ParsedOperation op = service.operation;
    op.style = "document";
    op.output = definitions::MessageDescription{};
    op.output->parts.push_back({"p", "{urn:c}" + instance.root, std::nullopt});
    auto errors = validateSoapResponse(fixture::envelope(document(instance)), service.wsdl, op, "1.1", text::Language::en);
    return errors.empty();
  }

  // xmllint's verdict on each instance, from one run over all of them.
  std::vector<bool> peer(const std::vector<Instance>& instances) {
    std::string command = "xmllint --noout --schema " + (dir / "schema.xsd").string();
    for (std::size_t i = 0; i < instances.size(); ++i) {
      auto file = dir / ("i" + std::to_string(i) + ".xml");
      std::ofstream(file) << document(instances[i]);
      command += " " + file.string();
    }
    command += " 2>&1";
    std::map<std::string, bool> verdicts;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[4096];
      while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        for (const char* suffix : {" validates\n", " fails to validate\n"}) {
          if (text.ends_with(suffix))
            verdicts[text.substr(0, text.size() - std::string(suffix).size())] = std::string(suffix) == " validates\n";
        }
      }
      pclose(pipe);
    }
    std::vector<bool> out;
    for (std::size_t i = 0; i < instances.size(); ++i) {
      auto file = (dir / ("i" + std::to_string(i) + ".xml")).string();
      EXPECT_TRUE(verdicts.contains(file)) << "xmllint gave no verdict on " << document(instances[i]);
      out.push_back(verdicts.contains(file) && verdicts[file]);
    }
    return out;
  }
};

TEST_F(SchemaAgreement, VerdictsAgreeWithXmllint) {
  ASSERT_EQ(std::system("xmllint --version >/dev/null 2>&1"), 0) << "xmllint (libxml2-utils) is needed for this test";
  ASSERT_GE(corpus.size(), 60u);
  auto theirs = peer(corpus);
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const auto& instance = corpus[i];
    EXPECT_EQ(ours(instance), instance.valid) << "ours: " << document(instance);
    EXPECT_EQ(theirs[i], instance.valid) << "xmllint: " << document(instance);
  }
}

TEST_F(SchemaAgreement, IntendedDisagreementsStillHold) {
  std::vector<Instance> instances;
  for (const auto& d : disagreements) instances.push_back(d.instance);
  auto theirs = peer(instances);
  for (std::size_t i = 0; i < disagreements.size(); ++i) {
    const auto& d = disagreements[i];
    EXPECT_EQ(ours(d.instance), d.instance.valid) << d.reason;
    EXPECT_NE(theirs[i], d.instance.valid) << "xmllint now agrees; drop the entry: " << d.reason;
  }
}

}  // namespace
}  // namespace velmora::definitions
