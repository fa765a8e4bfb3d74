#include "core/definitions/schema_validation.h"
#include "schema_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::definitions {
namespace {

using fixture::envelope;
using fixture::service;
using Errors = std::vector<std::string>;
using text::Language;

Errors check(const fixture::Service& s, const std::string& response, Language language = Language::en) {
  return validateSoapResponse(response, s.wsdl, s.operation, s.soapVersion, language);
}

// One schema construct: the declarations of getResponse's type, a body, the expected errors.
struct ConstructCase {
  const char* name;
  std::string schema;  // inside xs:schema, besides the element getResponse of type a:R
  std::string content;  // inside <getResponse xmlns="urn:a">
  Errors expected;
};

const std::string root = R"(<xs:element name="getResponse" type="a:R"/>)";

void runCases(const std::vector<ConstructCase>& cases) {
  for (const auto& c : cases) {
    auto s = service(root + c.schema);
    std::string body = R"(<getResponse xmlns="urn:a">)" + c.content + "</getResponse>";
    EXPECT_EQ(check(s, envelope(body)), c.expected) << c.name;
  }
}

TEST(SchemaContentModels, SequencesChoicesAllAndGroups) {
  const std::string seq = R"(<xs:complexType name="R"><xs:sequence><xs:element name="a" type="xs:string"/>
      <xs:element name="b" type="xs:string"/></xs:sequence></xs:complexType>)";
  const std::string choice = R"(<xs:complexType name="R"><xs:sequence><xs:choice><xs:element name="a"/>
      <xs:element name="b"/></xs:choice><xs:element name="c"/></xs:sequence></xs:complexType>)";
  const std::string all = R"(<xs:complexType name="R"><xs:all><xs:element name="a"/>
      <xs:element name="b" minOccurs="0"/></xs:all></xs:complexType>)";
  const std::string group = R"(<xs:group name="G"><xs:sequence><xs:element name="x"/></xs:sequence></xs:group>
      <xs:complexType name="R"><xs:sequence><xs:group ref="a:G" maxOccurs="2"/></xs:sequence></xs:complexType>)";
  const std::string many = R"(<xs:complexType name="R"><xs:sequence><xs:element name="a" maxOccurs="unbounded"/>
      </xs:sequence></xs:complexType>)";
  const std::string optionalMany = R"(<xs:complexType name="R"><xs:sequence>
      <xs:element name="a" minOccurs="0" maxOccurs="unbounded"/></xs:sequence></xs:complexType>)";
  const std::string anyElement = R"(<xs:complexType name="R"><xs:sequence><xs:any namespace="##other"
      processContents="lax"/></xs:sequence></xs:complexType>)";
  const std::string unqualified = R"(<xs:complexType name="R"><xs:sequence>
      <xs:element name="a" form="unqualified"/></xs:sequence></xs:complexType>)";
  runCases({
      {"sequence complete", seq, "<a/><b/>", {}},
      {"sequence missing b", seq, "<a/>", {"/getResponse: required element missing: {urn:a}b"}},
      {"sequence extra at the end", seq, "<a/><b/><c/>", {"/getResponse: unexpected element {urn:a}c"}},
      {"sequence wrong second", seq, "<a/><c/>", {"/getResponse: unexpected element {urn:a}c, expected {urn:a}b"}},
      {"sequence wrong namespace", seq, R"(<a/><b xmlns="urn:z"/>)",
       {"/getResponse: unexpected element {urn:z}b, expected {urn:a}b"}},
      {"choice first", choice, "<a/><c/>", {}},
      {"choice second", choice, "<b/><c/>", {}},
      {"choice none", choice, "<c/>", {"/getResponse: unexpected element {urn:a}c, expected {urn:a}a or {urn:a}b"}},
      {"all in any order", all, "<b/><a/>", {}},
      {"all optional left out", all, "<a/>", {}},
      {"all required missing", all, "<b/>", {"/getResponse: unexpected element {urn:a}b, expected {urn:a}a"}},
      {"all twice", all, "<a/><a/>", {"/getResponse: unexpected element {urn:a}a, expected {urn:a}b"}},
      {"group twice", group, "<x/><x/>", {}},
      {"group three times", group, "<x/><x/><x/>", {"/getResponse: unexpected element {urn:a}x"}},
      {"group wrong", group, "<y/>", {"/getResponse: unexpected element {urn:a}y, expected {urn:a}x"}},
      {"unbounded needs one", many, "", {"/getResponse: required element missing: {urn:a}a"}},
      {"unbounded many", many, "<a/><a/><a/>", {}},
      {"optional unbounded none", optionalMany, "", {}},
      {"any takes a foreign element", anyElement, R"(<z:w xmlns:z="urn:z"><deep/></z:w>)", {}},
      {"any wants one", anyElement, "", {"/getResponse: required element missing"}},
      {"any refuses its own namespace", anyElement, "<w/>", {"/getResponse: unexpected element {urn:a}w"}},
      {"unqualified local element", unqualified, R"(<a xmlns=""/>)", {}},
      {"unqualified written qualified", unqualified, "<a/>", {"/getResponse: unexpected element {urn:a}a, expected a"}},
  });
}

TEST(SchemaContentModels, DerivationTextAndNestedPaths) {
  const std::string extension = R"(<xs:complexType name="Base"><xs:sequence><xs:element name="a"/></xs:sequence>
      <xs:attribute name="id" type="xs:int"/></xs:complexType>
      <xs:complexType name="R"><xs:complexContent><xs:extension base="a:Base"><xs:sequence>
      <xs:element name="b" type="xs:int"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>)";
  const std::string restriction = R"(<xs:complexType name="Base"><xs:sequence><xs:element name="a"/></xs:sequence>
      </xs:complexType><xs:complexType name="R"><xs:complexContent><xs:restriction base="a:Base"><xs:sequence>
      <xs:element name="b"/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>)";
  const std::string simpleContent = R"(<xs:complexType name="R"><xs:sequence><xs:element name="price"><xs:complexType>
      <xs:simpleContent><xs:extension base="xs:decimal"><xs:attribute name="cur" type="xs:string" use="required"/>
      </xs:extension></xs:simpleContent></xs:complexType></xs:element></xs:sequence></xs:complexType>)";
  const std::string mixed = R"(<xs:complexType name="R" mixed="true"><xs:sequence><xs:element name="b"
      minOccurs="0"/></xs:sequence></xs:complexType>)";
  const std::string plain = R"(<xs:complexType name="R"><xs:sequence><xs:element name="b" minOccurs="0"/>
      </xs:sequence></xs:complexType>)";
  const std::string nested = R"(<xs:complexType name="R"><xs:sequence><xs:element name="item" maxOccurs="unbounded">
      <xs:complexType><xs:sequence><xs:element name="n" type="xs:int"/></xs:sequence></xs:complexType></xs:element>
      </xs:sequence></xs:complexType>)";
  const std::string recursive = R"(<xs:complexType name="R"><xs:sequence><xs:element name="r" type="a:R"
      minOccurs="0"/><xs:element name="v" type="xs:int" minOccurs="0"/></xs:sequence></xs:complexType>)";
  runCases({
      {"extension keeps base particles first", extension, R"(<a/><b>1</b>)", {}},
      {"extension checks the base attribute", extension, R"(<a/><b>x</b>)", {"/getResponse/b: “x” isn't an integer (int)"}},
      {"extension without base part", extension, "<b>1</b>", {"/getResponse: unexpected element {urn:a}b, expected {urn:a}a"}},
      {"restriction replaces the particles", restriction, "<b/>", {}},
      {"simple content value", simpleContent, R"(<price cur="EUR">1.50</price>)", {}},
      {"simple content bad value", simpleContent, R"(<price cur="EUR">abc</price>)",
       {"/getResponse/price: “abc” is not a valid value for decimal"}},
      {"simple content missing attribute", simpleContent, "<price>2</price>",
       {"/getResponse/price: required attribute cur missing"}},
      {"simple content with an element", simpleContent, R"(<price cur="EUR"><x/></price>)",
       {"/getResponse/price: only text allowed, found element {urn:a}x"}},
      {"mixed allows text", mixed, "hello <b/> there", {}},
      {"text in element content", plain, "hello <b/>", {"/getResponse: text isn't allowed here (“hello”)"}},
      {"text cut to 40 characters", plain, std::string(50, 'x'),
       {"/getResponse: text isn't allowed here (“" + std::string(40, 'x') + "”)"}},
      {"paths go through every level", nested, "<item><n>1</n></item><item><n>z</n></item>",
       {"/getResponse/item/n: “z” isn't an integer (int)"}},
      {"recursive type", recursive, "<r><r><r><v>x</v></r></r></r>", {"/getResponse/r/r/r/v: “x” isn't an integer (int)"}},
  });
}

TEST(SchemaAttributes, UseFormGroupsAndWildcards) {
  const std::string attrs = R"(<xs:attributeGroup name="AG"><xs:attribute name="g" type="xs:boolean"/>
      <xs:attributeGroup ref="a:AG2"/></xs:attributeGroup>
      <xs:attributeGroup name="AG2"><xs:attribute name="h" type="xs:int"/></xs:attributeGroup>
      <xs:attribute name="glob" type="xs:int"/>
      <xs:complexType name="R"><xs:attribute name="id" type="xs:int" use="required"/>
      <xs:attribute name="no" use="prohibited"/><xs:attribute ref="a:glob"/>
      <xs:attribute name="code"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="2"/>
      </xs:restriction></xs:simpleType></xs:attribute><xs:attributeGroup ref="a:AG"/></xs:complexType>)";
  const std::string open = R"(<xs:complexType name="R"><xs:anyAttribute processContents="skip"/></xs:complexType>)";
  auto with = [](const std::string& schema, const std::string& attributes) {
    auto s = service(root + schema);
    return check(s, envelope(R"(<getResponse xmlns="urn:a" xmlns:a="urn:a" )" + attributes + "/>"));
  };
  const std::pair<std::string, Errors> cases[] = {
      {R"(id="1")", {}},
      {R"(id="1" g="true" h="7" code="ab" a:glob="3")", {}},
      {"", {"/getResponse: required attribute id missing"}},
      {R"(id="x")", {"/getResponse/@id: “x” isn't an integer (int)"}},
      {R"(id="1" h="x")", {"/getResponse/@h: “x” isn't an integer (int)"}},
      {R"(id="1" code="abc")", {"/getResponse/@code: at most 2 characters allowed (“abc…”)"}},
      {R"(id="1" a:glob="y")", {"/getResponse/@a:glob: “y” isn't an integer (int)"}},
      {R"(id="1" glob="1")", {"/getResponse: unknown attribute glob"}},
      {R"(id="1" no="1")", {"/getResponse: unknown attribute no"}},
      {R"(id="1" other="1" xsi:foo="1" xml:lang="de")", {"/getResponse: unknown attribute other"}},
  };
  for (const auto& [attributes, expected] : cases) EXPECT_EQ(with(attrs, attributes), expected) << attributes;
  EXPECT_EQ(with(open, R"(anything="1" a:glob="x")"), Errors{});
  const std::string local = R"(<xs:complexType name="R"><xs:anyAttribute namespace="##local"/></xs:complexType>)";
  EXPECT_EQ(with(local, R"(plain="1" a:glob="x")"), Errors{"/getResponse: unknown attribute a:glob"});
}

TEST(SchemaSimpleTypes, BuiltinsFacetsListsAndUnions) {
  struct ValueCase {
    std::string type;  // a built-in local name or a simple type body
    std::string value;
    Errors expected;  // relative to "/getResponse/v: "
  };
  const std::string enum10 = R"(<xs:restriction base="xs:string"><xs:enumeration value="a"/><xs:enumeration value="b"/>
      <xs:enumeration value="c"/><xs:enumeration value="d"/><xs:enumeration value="e"/><xs:enumeration value="f"/>
      <xs:enumeration value="g"/><xs:enumeration value="h"/><xs:enumeration value="i"/><xs:enumeration value="j"/>
      </xs:restriction>)";
  const std::string facets = R"(<xs:restriction base="xs:int"><xs:minInclusive value="1"/><xs:maxExclusive
      value="10"/></xs:restriction>)";
  const std::string exclusive = R"(<xs:restriction base="xs:decimal"><xs:minExclusive value="0"/><xs:maxInclusive
      value="2.5"/></xs:restriction>)";
  const std::string lengths = R"(<xs:restriction base="xs:string"><xs:minLength value="2"/><xs:maxLength value="4"/>
      </xs:restriction>)";
  const std::string exact = R"(<xs:restriction base="xs:string"><xs:length value="3"/></xs:restriction>)";
  const std::string pattern = R"(<xs:restriction base="xs:string"><xs:pattern value="[A-Z]{3}"/>
      <xs:pattern value="\d+"/></xs:restriction>)";
  const std::string names = R"(<xs:restriction base="xs:string"><xs:pattern value="\i\c*"/></xs:restriction>)";
  const std::string list = R"(<xs:list itemType="xs:int"/>)";
  const std::string unionType = R"(<xs:union memberTypes="xs:int xs:boolean"/>)";
  const std::string unionInline = R"(<xs:union><xs:simpleType><xs:restriction base="xs:string"><xs:enumeration
      value="none"/></xs:restriction></xs:simpleType></xs:union>)";
  const std::string derived = R"(<xs:restriction base="a:Small"><xs:minInclusive value="5"/></xs:restriction>)";
  const ValueCase cases[] = {
      {"int", " 42 ", {}},
      {"int", "2147483648", {"2147483648 is out of range for int"}},
      {"int", "4x", {"“4x” isn't an integer (int)"}},
      {"byte", "-129", {"-129 is out of range for byte"}},
      {"unsignedLong", "18446744073709551615", {}},
      {"unsignedLong", "18446744073709551616", {"18446744073709551616 is out of range for unsignedLong"}},
      {"long", "-0009223372036854775808", {}},
      {"nonNegativeInteger", "-1", {"-1 must not be negative"}},
      {"positiveInteger", "0", {"0 must be greater than 0"}},
      {"nonPositiveInteger", "+1", {"+1 must not be positive"}},
      {"negativeInteger", "-0", {"-0 must be less than 0"}},
      {"integer", "123456789012345678901234567890", {}},
      {"boolean", "yes", {"“yes” is not a boolean (true/false)"}},
      {"boolean", "1", {}},
      {"decimal", ".5", {}},
      {"decimal", "1e3", {"“1e3” is not a valid value for decimal"}},
      {"double", "-INF", {}},
      {"float", "1.5E-3", {}},
      {"float", "inf", {"“inf” is not a valid value for float"}},
      {"date", "2024-02-30", {}},
      {"date", "2024-2-3", {"“2024-2-3” is not a date (YYYY-MM-DD)"}},
      {"date", "2024-01-31+01:00", {}},
      {"dateTime", "2024-01-31T10:00:00.5Z", {}},
      {"dateTime", "2024-01-31 10:00:00", {"“2024-01-31 10:00:00” is not a timestamp (YYYY-MM-DDThh:mm:ss)"}},
      {"time", "10:00", {"“10:00” is not a valid value for time"}},
      {"gYearMonth", "2024-05", {}},
      {"gDay", "---05Z", {}},
      {"gMonthDay", "--05", {"“--05” is not a valid value for gMonthDay"}},
      {"duration", "P1Y2M3DT4H5M6.5S", {}},
      {"duration", "P", {"“P” is not a valid value for duration"}},
      {"duration", "PT", {"“PT” is not a valid value for duration"}},
      {"hexBinary", "0aFf", {}},
      {"hexBinary", "abc", {"“abc” is not a valid value for hexBinary"}},
      {"base64Binary", "QUJD\n=", {}},
      {"base64Binary", "QU*D", {"“QU*D” is not a valid value for base64Binary"}},
      {"anyURI", "not checked at all", {}},
      {"string", "  kept  ", {}},
      {enum10, "z", {"“z” isn't allowed (a, b, c, d, e, f, g, h, …)"}},
      {enum10, "j", {}},
      {facets, "0", {"0 is less than 1"}},
      {facets, "10", {"10 must be less than 10"}},
      {facets, "x", {"“x” isn't an integer (int)"}},
      {exclusive, "0", {"0 must be greater than 0"}},
      {exclusive, "2.50001", {"2.50001 is greater than 2.5"}},
      {lengths, "a", {"mindestens 2 Zeichen erforderlich"}},
      {lengths, "äöü", {}},
      {lengths, " ab  ", {"at most 4 characters allowed (“ ab  …”)"}},
      {exact, "abcd", {"length must be exactly 3"}},
      {pattern, "ABC", {}},
      {pattern, "123", {}},
      {pattern, "ab", {"“ab” doesn't match the pattern [A-Z]{3} | \\d+"}},
      {names, "x-1.y", {}},
      {names, "1x", {"“1x” doesn't match the pattern \\i\\c*"}},
      {list, "1  2\n3", {}},
      {list, "1 x 3 y", {"“x” isn't an integer (int)", "“y” isn't an integer (int)"}},
      {unionType, "true", {}},
      {unionType, "abc", {"“abc” matches no type of the union"}},
      {unionInline, "none", {}},
      {unionInline, "some", {"“some” matches no type of the union"}},
      {derived, "3", {"3 is less than 5"}},
      {derived, "12", {"12 is greater than 10"}},
  };
  const std::string small = R"(<xs:simpleType name="Small"><xs:restriction base="xs:int"><xs:maxInclusive value="10"/>
      </xs:restriction></xs:simpleType>)";
  for (const auto& c : cases) {
    bool builtin = c.type.find('<') == std::string::npos;
    std::string declaration = builtin ? R"(<xs:element name="v" type="xs:)" + c.type + R"("/>)"
                                      : R"(<xs:element name="v"><xs:simpleType>)" + c.type + "</xs:simpleType></xs:element>";
    auto s = service(root + small + R"(<xs:complexType name="R"><xs:sequence>)" + declaration +
                     "</xs:sequence></xs:complexType>");
    Errors expected;
    for (const auto& e : c.expected) expected.push_back("/getResponse/v: " + e);
    EXPECT_EQ(check(s, envelope(R"(<getResponse xmlns="urn:a"><v>)" + c.value + "</v></getResponse>")), expected)
        << c.type << " / " << c.value;
  }
}

TEST(SchemaInstances, NilAndXsiType) {
  const std::string schema = R"(<xs:complexType name="Base"><xs:sequence><xs:element name="a" type="xs:int"/>
      </xs:sequence></xs:complexType><xs:complexType name="Ext"><xs:complexContent><xs:extension base="a:Base">
      <xs:sequence><xs:element name="b" type="xs:int"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>
      <xs:complexType name="R"><xs:sequence><xs:element name="n" type="xs:int" nillable="true"/>
      <xs:element name="m" type="xs:int" minOccurs="0"/><xs:element name="o" type="a:Base" minOccurs="0"/>
      </xs:sequence></xs:complexType>)";
  runCases({
      {"nil on nillable", schema, R"(<n xsi:nil="true"/>)", {}},
      {"nil with blanks", schema, R"(<n xsi:nil="true">  </n>)", {}},
      {"nil with text", schema, R"(<n xsi:nil="true">5</n>)", {"/getResponse/n: with xsi:nil the element must be empty"}},
      {"nil not allowed", schema, R"(<n>1</n><m xsi:nil="true"/>)", {"/getResponse/m: xsi:nil isn't allowed here"}},
      {"xsi:type derived", schema, R"(<n>1</n><o xsi:type="a:Ext" xmlns:a="urn:a"><a>1</a><b>2</b></o>)", {}},
      {"xsi:type derived checked", schema, R"(<n>1</n><o xsi:type="a:Ext" xmlns:a="urn:a"><a>1</a><b>x</b></o>)",
       {"/getResponse/o/b: “x” isn't an integer (int)"}},
      {"xsi:type built-in", schema, R"(<n>1</n><o xsi:type="xs:boolean" xmlns:xs="http://www.w3.org/2001/XMLSchema">no</o>)",
       {"/getResponse/o: “no” is not a boolean (true/false)"}},
      {"xsi:type unknown", schema, R"(<n>1</n><o xsi:type="a:Nope" xmlns:a="urn:a"/>)",
       {"/getResponse/o: type {urn:a}Nope isn't defined in the schema"}},
      {"element instead of text", schema, R"(<n><x/></n>)", {"/getResponse/n: only text allowed, found element {urn:a}x"}},
  });
}

TEST(SchemaEnvelope, BodyChecksBeforeTheContent) {
  const std::string schema = root + R"(<xs:complexType name="R"><xs:sequence><xs:element name="a"/></xs:sequence>
      </xs:complexType>)";
  auto s = service(schema);
  const std::string ok = R"(<getResponse xmlns="urn:a"><a/></getResponse>)";
  const std::pair<std::string, Errors> cases[] = {
      {envelope(ok), {}},
      {"<a><b></a>", {"The response isn't well-formed XML"}},
      {"not xml", {"The response isn't well-formed XML"}},
      {R"(<x:Other xmlns:x="urn:x"/>)", {"No SOAP envelope but <x:Other>"}},
      {envelope(ok, true), {"SOAP version doesn't match: expected SOAP 1.1"}},
      {R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Header/></s:Envelope>)",
       {"The envelope contains no body"}},
      {envelope(R"(<s:Fault><faultcode>s:Server</faultcode><junk/></s:Fault>)"), {}},
      {envelope(R"(<getResponse xmlns="urn:b"><a/></getResponse>)"),
       {"/Body: expected {urn:a}getResponse, found {urn:b}getResponse"}},
      {envelope(""), {"/Body: element {urn:a}getResponse missing"}},
      {envelope(ok + "<extra/>"), {"/Body: unexpected element extra"}},
  };
  for (const auto& [response, expected] : cases) EXPECT_EQ(check(s, response), expected) << response;

  fixture::ServiceOptions soap12;
  soap12.soap12 = true;
  auto twelve = service(schema, soap12);
  EXPECT_EQ(check(twelve, envelope(ok, true)), Errors{});
  EXPECT_EQ(check(twelve, envelope(ok)), Errors{"SOAP version doesn't match: expected SOAP 1.2"});

  fixture::ServiceOptions oneWayOptions;
  oneWayOptions.oneWay = true;
  auto oneWay = service(schema, oneWayOptions);
  EXPECT_EQ(check(oneWay, envelope("")), Errors{});
  EXPECT_EQ(check(oneWay, envelope(ok)), Errors{"The operation has no output, but the body isn't empty"});

  fixture::ServiceOptions twoParts;
  twoParts.parts = R"(<part name="p" element="a:missing"/><part name="q" element="a:getResponse"/>)";
  auto undefined = service(schema, twoParts);
  EXPECT_EQ(check(undefined, envelope(R"(<x/>)" + ok)), Errors{"Element {urn:a}missing isn't defined in the schema"});
}

// UTF-8 text as ISO-8859-1 bytes (every character of these fixtures is below U+0100).
std::string latin1(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xC2 || byte == 0xC3) bytes += static_cast<char>(((byte & 0x03) << 6) | (text[++i] & 0x3F));
    else bytes += text[i];
  }
  return bytes;
}

// Responses and stored descriptions arrive as UTF-8 text, whatever their declaration still names;
// only a description handed over as bytes is read in the encoding it declares.
TEST(SchemaEnvelope, DeclaredEncodingsOfTextAreNotAppliedAgain) {
  const std::string schema = root + R"(<xs:complexType name="R"><xs:sequence><xs:element name="n">
      <xs:simpleType><xs:restriction base="xs:string"><xs:enumeration value="Größe"/></xs:restriction></xs:simpleType>
      </xs:element></xs:sequence></xs:complexType>)";
  const std::string latin1Declaration = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";
  const std::string utf16Declaration = "<?xml version='1.0' encoding='UTF-16'?>\n";
  struct Description {
    const char* name;
    std::string declaration;
    std::string (*encode)(const std::string&);
  };
  const Description descriptions[] = {
      {"no declaration", "", nullptr},
      {"text declared ISO-8859-1", latin1Declaration, nullptr},
      {"text declared UTF-16", utf16Declaration, nullptr},
      {"ISO-8859-1 bytes", latin1Declaration, latin1},
  };
  const std::string responseDeclarations[] = {"", latin1Declaration, utf16Declaration};
  for (const auto& description : descriptions) {
    fixture::ServiceOptions options;
    options.declaration = description.declaration;
    options.encode = description.encode;
    auto s = service(schema, options);
    for (const auto& declaration : responseDeclarations) {
      auto response = [&](const std::string& value) {
        return declaration + envelope(R"(<getResponse xmlns="urn:a"><n>)" + value + "</n></getResponse>");
      };
      EXPECT_EQ(check(s, response("Größe")), Errors{}) << description.name << " / " << declaration;
      EXPECT_EQ(check(s, response("Grüße")), Errors{"/getResponse/n: “Grüße” isn't allowed (Größe)"})
          << description.name << " / " << declaration;
    }
  }
}

TEST(SchemaEnvelope, RpcWrapperAndParts) {
  const std::string types = R"(<xs:complexType name="Pair"><xs:sequence><xs:element name="x" type="xs:int"
      form="unqualified"/></xs:sequence></xs:complexType>)";
  fixture::ServiceOptions rpc;
  rpc.style = "rpc";
  rpc.parts = R"(<part name="count" type="xs:int"/><part name="pair" type="a:Pair"/>)";
  rpc.bodyNamespace = "urn:w";
  auto s = service(types, rpc);
  auto body = [](const std::string& inner, const std::string& name = "getResponse", const std::string& ns = "urn:w") {
    return envelope("<w:" + name + " xmlns:w=\"" + ns + "\">" + inner + "</w:" + name + ">");
  };
  const std::pair<std::string, Errors> cases[] = {
      {body("<count>3</count><pair><x>1</x></pair>"), {}},
      {body("<pair><x>1</x></pair><count>3</count>"), {}},
      {body("<count>three</count><pair><x>1</x></pair>"), {"/getResponse/count: “three” isn't an integer (int)"}},
      {body("<count>3</count>"), {"/getResponse/pair: part missing"}},
      {body("<count>3</count><pair><x>1</x><y/></pair>"), {"/getResponse/pair: unexpected element y"}},
      {body("<count>3</count><pair><x>1</x></pair>", "getReply"),
       {"/Body: expected {urn:w}getResponse, found {urn:w}getReply"}},
      {envelope(""), {"Body is empty, expected <getResponse>"}},
      {envelope(R"(<w:getResponse xmlns:w="urn:w"><count>1</count><pair><x>1</x></pair></w:getResponse><more/>)"),
       {"/Body: unexpected element more"}},
  };
  for (const auto& [response, expected] : cases) EXPECT_EQ(check(s, response), expected) << response;

  rpc.parts = R"(<part name="count" type="xs:int"/>)";
  rpc.bodyNamespace.clear();
  auto targetNamespace = service(types, rpc);
  EXPECT_EQ(check(targetNamespace, body("<count>1</count>", "getResponse", "urn:a")), Errors{});
}

TEST(SchemaErrors, CappedAtFiftyAndInBothLanguages) {
  auto s = service(root + R"(<xs:complexType name="R"><xs:sequence><xs:element name="v" type="xs:int"
      maxOccurs="unbounded"/></xs:sequence></xs:complexType>)");
  std::string items;
  for (int i = 0; i < 60; ++i) items += "<v>x</v>";
  Errors errors = check(s, envelope(R"(<getResponse xmlns="urn:a">)" + items + "</getResponse>"));
  ASSERT_EQ(errors.size(), 51u);
  EXPECT_EQ(errors[49], "/getResponse/v: “x” isn't an integer (int)");
  EXPECT_EQ(errors[50], "… further errors omitted");
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "<v>x</v>";
  EXPECT_EQ(check(s, envelope(R"(<getResponse xmlns="urn:a">)" + fifty + "</getResponse>")).size(), 50u)
      << "nothing was left out, so nothing is said to be";

  Errors german = check(s, envelope(R"(<getResponse xmlns="urn:a"><v>x</v><w/></getResponse>)"), Language::de);
  EXPECT_EQ(german, (Errors{"/getResponse: unerwartetes Element {urn:a}w, erwartet {urn:a}v",
                            "/getResponse/v: „x“ ist keine ganze Zahl (int)"}));
  EXPECT_EQ(check(s, "<x", Language::de), Errors{"Die Antwort ist kein wohlgeformtes XML"});
}

TEST(SchemaHostile, CyclesAndDepthEndWithoutHanging) {
  // A group that refers to itself, a type built on itself, an attribute group in a cycle,
  // a simple type restricting itself: each ends as an empty model.
  const std::string schema = R"(
      <xs:group name="G"><xs:sequence><xs:element name="a" minOccurs="0"/><xs:group ref="a:G"/></xs:sequence></xs:group>
      <xs:complexType name="Loop"><xs:complexContent><xs:extension base="a:Loop"/></xs:complexContent></xs:complexType>
      <xs:attributeGroup name="AG"><xs:attributeGroup ref="a:AG"/><xs:attribute name="k"/></xs:attributeGroup>
      <xs:simpleType name="S"><xs:restriction base="a:S"/></xs:simpleType>
      <xs:complexType name="R"><xs:sequence><xs:group ref="a:G"/><xs:element name="l" type="a:Loop" minOccurs="0"/>
      <xs:element name="s" type="a:S" minOccurs="0"/><xs:element name="t" type="a:T" minOccurs="0"/>
      <xs:element name="deep" type="a:Deep" minOccurs="0"/></xs:sequence>
      <xs:attributeGroup ref="a:AG"/></xs:complexType>
      <xs:complexType name="Deep"><xs:sequence><xs:element name="deep" type="a:Deep" minOccurs="0"/></xs:sequence>
      </xs:complexType>)";
  runCases({
      {"self-referring group", schema, "<a/><a/><a/>", {}},
      {"type derived from itself", schema, "<l/><s>v</s>", {}},
      {"undefined type", schema, "<t/>", {"/getResponse/t: type {urn:a}T isn't defined in the schema"}},
  });
  // A group that refers to itself twice would branch at every level: the work budget ends it.
  auto branching = service(root + R"(<xs:group name="B"><xs:sequence><xs:group ref="a:B"/><xs:group ref="a:B"/>
      </xs:sequence></xs:group><xs:simpleType name="U"><xs:union memberTypes="a:U a:U"/></xs:simpleType>
      <xs:complexType name="R"><xs:sequence><xs:group ref="a:B"/><xs:element name="u" type="a:U"/></xs:sequence>
      </xs:complexType>)");
  EXPECT_EQ(check(branching, envelope(R"(<getResponse xmlns="urn:a"><u>1</u></getResponse>)")),
            Errors{"Check stopped: the schema or the response needs too much work"});
  auto s = service(root + schema);
  std::string open;
  std::string close;
  for (int i = 0; i < 200; ++i) {
    open += "<deep>";
    close += "</deep>";
  }
  EXPECT_EQ(check(s, envelope(R"(<getResponse xmlns="urn:a" k="1">)" + open + close + "</getResponse>")), Errors{});
  // Deeper than the XML reader allows: not XML, not a crash.
  std::string tooDeep;
  for (int i = 0; i < 5000; ++i) tooDeep += "<deep>";
  EXPECT_EQ(check(s, envelope(R"(<getResponse xmlns="urn:a">)" + tooDeep)), Errors{"The response isn't well-formed XML"});
}

}  // namespace
}  // namespace velmora::definitions

namespace velmora::definitions {
namespace {

TEST(SchemaValidatorReuse, LearnedSchemaGivesTheSameErrorsAsAFreshCheck) {
  auto s = fixture::service(R"(<xs:element name="getResponse" type="a:R"/><xs:complexType name="R"><xs:sequence>
      <xs:element name="v" type="a:Small" maxOccurs="unbounded"/></xs:sequence><xs:attribute name="id" type="xs:int"/>
      </xs:complexType><xs:simpleType name="Small"><xs:restriction base="xs:int"><xs:maxInclusive value="9"/>
      </xs:restriction></xs:simpleType>)");
  SchemaValidator validator(s.wsdl);
  const std::string responses[] = {
      R"(<getResponse xmlns="urn:a" id="1"><v>1</v><v>2</v></getResponse>)",
      R"(<getResponse xmlns="urn:a" id="x"><v>10</v><w/></getResponse>)",
      R"(<getResponse xmlns="urn:a"/>)",
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& body : responses) {
      auto response = fixture::envelope(body);
      EXPECT_EQ(validator.validate(response, s.operation, s.soapVersion, text::Language::en),
                validateSoapResponse(response, s.wsdl, s.operation, s.soapVersion, text::Language::en))
          << body;
    }
  EXPECT_EQ(validator.validate(fixture::envelope(responses[1]), s.operation, s.soapVersion, text::Language::en).size(), 3u);
}

}  // namespace
}  // namespace velmora::definitions
