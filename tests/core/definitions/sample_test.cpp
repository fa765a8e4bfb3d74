#include "core/definitions/sample.h"

#include "core/definitions/file_loader.h"
#include "core/definitions/fixtures.h"

#include <gtest/gtest.h>

namespace velmora::definitions {
namespace {

using test_support::fixtureUrl;
using test_support::MemoryLoader;
using test_support::valueOf;
using text::Language;

ParsedWsdl parseFixture(const std::string& relative) {
  return valueOf(parseWsdl(valueOf(loadDescription(fixtureUrl(relative), loadFile))));
}

// Picks an operation by name, so these tests don't depend on sort order. An unknown name throws,
// which GoogleTest reports as a failure, since there is no object to return a reference to. The
// result points into the interface and is valid only as long as the parsed description lives.
const ParsedOperation& operationNamed(const ParsedInterface& interface, const std::string& name) {
  for (const auto& operation : interface.operations)
    if (operation.name == name) return operation;
  throw std::runtime_error("no operation " + name);
}

TEST(SampleRequest, WritesADocumentLiteralEnvelopeWithHeaderForSoap11) {
  ParsedWsdl wsdl = parseFixture("orders/orders.wsdl");
  const auto& soap11 = wsdl.interfaces[0];
  // Placeholders are question marks, and the hint about an optional element stands on the line
  // before it. The id and note elements carry the tns prefix while token doesn't: whether a local
  // element is prefixed depends on how its schema qualifies it, not on the prefix of its parent.
  EXPECT_EQ(sampleRequest(wsdl, soap11, operationNamed(soap11, "getOrder"), Language::en),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:tns=\"urn:orders\">\n"
            "   <soapenv:Header>\n"
            "      <tns:Auth>\n"
            "         <token>?</token>\n"
            "      </tns:Auth>\n"
            "   </soapenv:Header>\n"
            "   <soapenv:Body>\n"
            "      <tns:GetOrder>\n"
            "         <tns:id>?</tns:id>\n"
            "         <!--Optional:-->\n"
            "         <tns:note>?</tns:note>\n"
            "      </tns:GetOrder>\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
  // Cancel has an attribute and no content, so it is written as a self-closing element. Without
  // bound headers the Header element stays, but empty.
  EXPECT_EQ(sampleRequest(wsdl, soap11, operationNamed(soap11, "Cancel"), Language::en),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:tns=\"urn:orders\">\n"
            "   <soapenv:Header/>\n"
            "   <soapenv:Body>\n"
            "      <tns:Cancel id=\"?\"/>\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
}

TEST(SampleRequest, UsesTheSoap12EnvelopeAndWritesResponses) {
  ParsedWsdl wsdl = parseFixture("orders/orders.wsdl");
  const auto& soap12 = wsdl.interfaces[1];
  const auto& getOrder = operationNamed(soap12, "getOrder");
  // The same operation under the SOAP 1.2 binding changes the envelope namespace and its prefix.
  // This binding lists no header, so Auth is absent here.
  EXPECT_EQ(sampleRequest(wsdl, soap12, getOrder, Language::en),
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:tns=\"urn:orders\">\n"
            "   <soap:Header/>\n"
            "   <soap:Body>\n"
            "      <tns:GetOrder>\n"
            "         <tns:id>?</tns:id>\n"
            "         <!--Optional:-->\n"
            "         <tns:note>?</tns:note>\n"
            "      </tns:GetOrder>\n"
            "   </soap:Body>\n"
            "</soap:Envelope>");
  // The language selects the wording of the hints; the XML around them stays the same. The order
  // element is prefixed but its children id and line aren't, because the Order type comes from an
  // included schema that takes over the namespace without qualifying its local elements.
  EXPECT_EQ(sampleResponse(wsdl, soap12, getOrder, Language::de),
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:tns=\"urn:orders\">\n"
            "   <soap:Header/>\n"
            "   <soap:Body>\n"
            "      <tns:GetOrderResponse>\n"
            "         <tns:order state=\"?\">\n"
            "            <id>?</id>\n"
            "            <!--mindestens 1×, beliebig oft wiederholbar:-->\n"
            "            <line>?</line>\n"
            "         </tns:order>\n"
            "      </tns:GetOrderResponse>\n"
            "   </soap:Body>\n"
            "</soap:Envelope>");
  // The empty string is the agreed answer for an operation without output, so callers can tell it
  // from an envelope with an empty body.
  EXPECT_EQ(sampleResponse(wsdl, wsdl.interfaces[0], operationNamed(wsdl.interfaces[0], "Cancel"), Language::en), "")
      << "one-way operations have no response";
}

TEST(SampleRequest, WrapsRpcPartsInTheOperationElement) {
  ParsedWsdl wsdl = parseFixture("calc-rpc.wsdl");
  const auto& calc = wsdl.interfaces[0];
  // In rpc style no schema element describes the body, so the wrapper is made from the operation
  // name and the body namespace urn:calc, which gets the numbered prefix ns1. The parts inside are
  // written by their bare names without a prefix.
  EXPECT_EQ(sampleRequest(wsdl, calc, operationNamed(calc, "add"), Language::en),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"urn:calc\">\n"
            "   <soapenv:Header/>\n"
            "   <soapenv:Body>\n"
            "      <ns1:add>\n"
            "         <amount>?</amount>\n"
            "         <comment>?</comment>\n"
            "      </ns1:add>\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
  // The response wrapper is the operation name with Response appended, so add gives addResponse,
  // in the same namespace as the request.
  EXPECT_EQ(sampleResponse(wsdl, calc, operationNamed(calc, "add"), Language::en),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"urn:calc\">\n"
            "   <soapenv:Header/>\n"
            "   <soapenv:Body>\n"
            "      <ns1:addResponse>\n"
            "         <result>?</result>\n"
            "      </ns1:addResponse>\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
  // Without a body namespace the wrapper takes the description's target namespace (prefix c).
  EXPECT_EQ(sampleRequest(wsdl, calc, operationNamed(calc, "ping"), Language::en),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:c=\"urn:calc:defs\">\n"
            "   <soapenv:Header/>\n"
            "   <soapenv:Body>\n"
            "      <c:ping/>\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
  // An element that no schema defines becomes a comment in the body, so the envelope stays
  // well-formed. No namespace is declared for it, since only prefixes that are used appear on the
  // envelope.
  EXPECT_EQ(sampleRequest(wsdl, calc, operationNamed(calc, "lost"), Language::de),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
            "   <soapenv:Header/>\n"
            "   <soapenv:Body>\n"
            "      <!--Element Missing nicht im Schema gefunden-->\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
}

TEST(SampleRequest, FollowsEverySchemaConstruct) {
  ParsedWsdl wsdl = parseFixture("constructs.wsdl");
  const auto& binding = wsdl.interfaces[0];
  // Occurrence bounds become hints, so a minimum of 2 and a maximum of 5 read as at least 2×, up
  // to 5×, and the element is still written once. A choice writes all its branches after a note
  // with their count. An extension puts inherited fields before its own, while a restriction shows
  // only its own content but keeps the base attribute. The recursive tree stops at the inner
  // child. Namespaces without a usable prefix get ns1 and ns2 in the order they are met.
  EXPECT_EQ(sampleRequest(wsdl, binding, binding.operations[0], Language::en),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:k=\"urn:k\""
            " xmlns:ns1=\"urn:soapenv-ns\" xmlns:ns2=\"urn:plain\">\n"
            "   <soapenv:Header/>\n"
            "   <soapenv:Body>\n"
            "      <k:Everything version=\"?\" xml:lang=\"?\" id=\"?\">\n"
            "         <!--At least 2×, up to 5× repeatable:-->\n"
            "         <range>?</range>\n"
            "         <!--Optional, unbounded repeatable:-->\n"
            "         <many>?</many>\n"
            "         <!--You have a CHOICE of the next 3 items at this level-->\n"
            "         <a>?</a>\n"
            "         <b>?</b>\n"
            "         <c>?</c>\n"
            "         <tree>\n"
            "            <value>?</value>\n"
            "            <!--Optional:-->\n"
            "            <child/><!--rekursive Struktur, hier abgebrochen-->\n"
            "         </tree>\n"
            "         <derived baseAttr=\"?\" k:ownAttr=\"?\">\n"
            "            <baseField>?</baseField>\n"
            "            <extra>?</extra>\n"
            "         </derived>\n"
            "         <restricted baseAttr=\"?\">\n"
            "            <onlyThis>?</onlyThis>\n"
            "         </restricted>\n"
            "         <money currency=\"?\">?</money>\n"
            "         <fromGroup>?</fromGroup>\n"
            "         <k:Shared>?</k:Shared>\n"
            "         <!--Element k:Missing not found-->\n"
            "         <!--abstraktes Element Shape (Substitution erforderlich)-->\n"
            "         <k:qualified>?</k:qualified>\n"
            "         <inlineSimple>?</inlineSimple>\n"
            "         <foreign>\n"
            "            <ns1:t>?</ns1:t>\n"
            "         </foreign>\n"
            "         <plain>\n"
            "            <ns2:u>?</ns2:u>\n"
            "         </plain>\n"
            "         <loopy/>\n"
            "         <!--beliebiges Element erlaubt-->\n"
            "      </k:Everything>\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
}

TEST(SampleRequest, StaysBoundedOnHostileSchemas) {
  // Thirty types that each hold two of the next: written in full this would be 2^30 elements.
  std::string types;
  // T0 holds two of T1, T1 two of T2 and so on, so the count doubles at each level: 2 elements,
  // then 4, then 1024 after ten. T29 refers to T30, which isn't defined, so the chain ends there.
  // No type contains itself, so a check for recursion alone wouldn't stop the growth.
  for (int n = 0; n < 30; ++n)
    types += "<xs:complexType name=\"T" + std::to_string(n) + "\"><xs:sequence><xs:element name=\"a\" type=\"t:T" +
             std::to_string(n + 1) + "\"/><xs:element name=\"b\" type=\"t:T" + std::to_string(n + 1) +
             "\"/></xs:sequence></xs:complexType>";
  // And a chain of groups deeper than any real schema.
  std::string groups;
  // Here the danger is depth, not width: G0 leads through 3000 groups to G3000, which isn't
  // defined, and no element is written on the way. A limit that counts only written elements would
  // never take effect on this chain.
  for (int n = 0; n < 3000; ++n)
    groups += "<xs:group name=\"G" + std::to_string(n) + "\"><xs:sequence><xs:group ref=\"t:G" + std::to_string(n + 1) +
              "\"/></xs:sequence></xs:group>";
  // The message has one part for each shape, w for the wide types and d for the deep groups, so a
  // single request has to cope with both.
  std::string wsdl = R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
      xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t" targetNamespace="urn:t"><types>
      <xs:schema targetNamespace="urn:t"><xs:element name="Wide" type="t:T0"/>
      <xs:element name="Deep"><xs:complexType><xs:group ref="t:G0"/></xs:complexType></xs:element>)" +
                     types + groups + R"(</xs:schema></types>
      <message name="M"><part name="w" element="t:Wide"/><part name="d" element="t:Deep"/></message>
      <portType name="P"><operation name="op"><input message="t:M"/></operation></portType>
      <binding name="B" type="t:P"><soap:binding/><operation name="op"/></binding></definitions>)";
  // The loader serves exact addresses only, so this key must equal the address passed to
  // loadDescription on the next line.
  MemoryLoader memory({{"mem://h/x.wsdl", wsdl}});
  ParsedWsdl parsed = valueOf(parseWsdl(valueOf(loadDescription("mem://h/x.wsdl", memory.loader()))));
  std::string sample = sampleRequest(parsed, parsed.interfaces[0], parsed.interfaces[0].operations[0], Language::en);
  // 64u << 20 is 67108864, so the text must stay under 64 MiB. The bound is deliberately loose: it
  // catches exponential growth without fixing the exact limit of the generator.
  EXPECT_LT(sample.size(), 64u << 20);
  // Stopping early must not cut the text off. Whatever is left out, the body and the envelope
  // still have to be closed with the usual indentation.
  EXPECT_TRUE(sample.ends_with("   </soapenv:Body>\n</soapenv:Envelope>")) << "the envelope is still complete";
}

}  // namespace
// Descriptions written against the XML Schema drafts read as if they named the 2001 namespace.
TEST(SampleRequest, ReadsTheOldSchemaNamespacesAsTheCurrentOne) {
  for (const char* draft : {"http://www.w3.org/2000/10/XMLSchema", "http://www.w3.org/1999/XMLSchema"}) {
    const std::string wsdl = std::string(R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
        xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:xsd=")") + draft + R"(" xmlns:t="urn:t" targetNamespace="urn:t">
      <types><xsd:schema targetNamespace="urn:t" elementFormDefault="qualified">
        <xsd:element name="Get"><xsd:complexType><xsd:sequence>
          <xsd:element name="id" type="xsd:int"/><xsd:element name="note" type="xsd:string" minOccurs="0"/>
        </xsd:sequence></xsd:complexType></xsd:element></xsd:schema></types>
      <message name="M"><part name="p" element="t:Get"/></message>
      <portType name="P"><operation name="get"><input message="t:M"/></operation></portType>
      <binding name="B" type="t:P"><soap:binding style="document"/><operation name="get"/></binding></definitions>)";
    MemoryLoader memory({{"mem://h/old.wsdl", wsdl}});
    ParsedWsdl parsed = valueOf(parseWsdl(valueOf(loadDescription("mem://h/old.wsdl", memory.loader()))));
    ASSERT_EQ(parsed.interfaces.size(), 1u) << draft;
    const std::string sample = sampleRequest(parsed, parsed.interfaces[0], parsed.interfaces[0].operations[0], Language::en);
    EXPECT_NE(sample.find("<t:id>?</t:id>"), std::string::npos) << draft << "\n" << sample;
    EXPECT_EQ(sample.find("not found"), std::string::npos) << sample;
  }
}

}  // namespace velmora::definitions
