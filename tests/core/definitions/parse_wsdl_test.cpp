#include "core/definitions/wsdl.h"

#include "core/definitions/file_loader.h"
#include "core/definitions/fixtures.h"

#include <gtest/gtest.h>

namespace velmora::definitions {
namespace {

using test_support::errorOf;
using test_support::fixtureUrl;
using test_support::MemoryLoader;
using test_support::valueOf;

// Loads and parses in one go. A failure in either stage is reported by valueOf, which then goes on
// with an empty value, so callers assert counts or use at() before relying on the content.
ParsedWsdl parseFixture(const std::string& relative) {
  return valueOf(parseWsdl(valueOf(loadDescription(fixtureUrl(relative), loadFile))));
}

// Keeps the order of the interface, so comparing the result checks the sorting as well as the
// names.
std::vector<std::string> namesOf(const ParsedInterface& interface) {
  std::vector<std::string> names;
  for (const auto& operation : interface.operations) names.push_back(operation.name);
  return names;
}

// Runs inline text through the same two stages as a real address. Malformed XML already fails
// while loading, so that error is passed on in the return type of the parser and a caller sees
// failures of both stages alike. The loader refers to memory, which has to live until loading is
// done.
Outcome<ParsedWsdl> parseText(const std::string& text) {
  MemoryLoader memory({{"mem://t/x.wsdl", text}});
  auto loaded = loadDescription("mem://t/x.wsdl", memory.loader());
  if (auto* error = std::get_if<DefinitionError>(&loaded)) return *error;
  return parseWsdl(std::get<std::vector<LoadedDocument>>(loaded));
}

TEST(ParseWsdl, ReadsSoap11AndSoap12BindingsOfOnePortTypeAndSkipsHttp) {
  ParsedWsdl wsdl = parseFixture("orders/orders.wsdl");
  EXPECT_EQ(wsdl.url, fixtureUrl("orders/orders.wsdl"));
  EXPECT_EQ(wsdl.targetNamespace, "urn:orders");
  ASSERT_EQ(wsdl.interfaces.size(), 2u);

  const ParsedInterface& soap11 = wsdl.interfaces[0];
  EXPECT_EQ(soap11.name, "OrderSoap");
  EXPECT_EQ(soap11.bindingName, "{urn:orders}OrderSoap");
  EXPECT_EQ(soap11.soapVersion, "1.1");
  EXPECT_EQ(soap11.endpoints, std::vector<std::string>{"http://example.invalid/orders"});
  // Locale-aware: "ärgern" sorts with the a's, case does not split the list.
  EXPECT_EQ(namesOf(soap11), (std::vector<std::string>{"ärgern", "Cancel", "getOrder"}));

  const ParsedInterface& soap12 = wsdl.interfaces[1];
  EXPECT_EQ(soap12.name, "OrderSoap12");
  EXPECT_EQ(soap12.soapVersion, "1.2");
  EXPECT_EQ(soap12.endpoints, std::vector<std::string>{"http://example.invalid/orders12"});
  EXPECT_EQ(namesOf(soap12), std::vector<std::string>{"getOrder"});
}

TEST(ParseWsdl, DescribesOperationsWithHeadersBodiesAndDocumentation) {
  ParsedWsdl wsdl = parseFixture("orders/orders.wsdl");
  // Index 2 follows from the sorted list ärgern, Cancel, getOrder. The SOAP 1.2 interface has only
  // getOrder, at index 0.
  const ParsedOperation& getOrder = wsdl.interfaces[0].operations[2];
  EXPECT_EQ(getOrder.soapAction, "urn:orders/getOrder");
  EXPECT_EQ(getOrder.style, "document");
  EXPECT_EQ(getOrder.documentation.value_or("-"), "Reads one order.");
  // The header part bound by soap:header stays out of the body.
  EXPECT_EQ(getOrder.input.parts, (std::vector<MessagePart>{{"parameters", "{urn:orders}GetOrder", std::nullopt}}));
  // The same message supplies both lists: its auth part is bound to the header and must not appear
  // a second time among the body parts.
  EXPECT_EQ(getOrder.input.headers, (std::vector<MessagePart>{{"auth", "{urn:orders}Auth", std::nullopt}}));
  ASSERT_TRUE(getOrder.output);
  EXPECT_EQ(getOrder.output->parts.size(), 1u);

  const ParsedOperation& cancel = wsdl.interfaces[0].operations[1];
  EXPECT_FALSE(cancel.output) << "one-way";
  EXPECT_FALSE(cancel.documentation);
  EXPECT_EQ(requestElementName(cancel), "Cancel");
  // The SOAP 1.2 binding lists its body parts.
  EXPECT_EQ(wsdl.interfaces[1].operations[0].input.parts.size(), 1u);
  EXPECT_TRUE(wsdl.interfaces[1].operations[0].input.headers.empty());
}

TEST(ParseWsdl, ReadsRpcStyleWithTypedPartsAndBodyNamespace) {
  ParsedWsdl wsdl = parseFixture("calc-rpc.wsdl");
  const ParsedInterface& calc = wsdl.interfaces.at(0);
  EXPECT_EQ(namesOf(calc), (std::vector<std::string>{"add", "lost", "ping"}));
  const ParsedOperation& add = calc.operations[0];
  EXPECT_EQ(add.style, "rpc");
  EXPECT_EQ(add.input.namespace_.value_or("-"), "urn:calc");
  // A MessagePart holds name, element and type in that order. RPC parts here name a type and no
  // element, the reverse of the document-style parts above.
  EXPECT_EQ(add.input.parts[0], (MessagePart{"amount", std::nullopt, "{http://www.w3.org/2001/XMLSchema}int"}));
  EXPECT_EQ(requestElementName(add), "add");
  // The binding is rpc as a whole, yet lost declares document for itself, so the style has to be
  // settled per operation.
  EXPECT_EQ(calc.operations[1].style, "document") << "the operation's own style wins";
  // The name comes from the message part alone. The element needn't exist in any schema for this
  // to work.
  EXPECT_EQ(requestElementName(calc.operations[1]), "Missing");
  EXPECT_FALSE(calc.operations[2].input.namespace_);
}

TEST(ParseWsdl, BuildsTheSchemaSetAcrossImportsAndChameleonIncludes) {
  ParsedWsdl wsdl = parseFixture("orders/orders.wsdl");
  const SchemaSet& schemas = wsdl.schemas;
  // common.xsd has no target namespace and takes the including schema's.
  ASSERT_NE(schemas.get(SchemaKind::complexType, "{urn:orders}Order"), nullptr);
  // Checks that an included type is filed under the adopted namespace and that its schema record
  // says the same. The next line makes sure it isn't also reachable without a namespace.
  EXPECT_EQ(schemas.get(SchemaKind::complexType, "{urn:orders}Order")->schema->targetNamespace, "urn:orders");
  EXPECT_EQ(schemas.get(SchemaKind::complexType, "{}Order"), nullptr);
  // The referring schema is the context for resolving names. With it, {}Reference is found
  // although the name has no namespace; the fallback covers only the empty one, so
  // {urn:x}Reference stays unresolved.
  const SchemaInfo* referring = schemas.get(SchemaKind::element, "{urn:orders}GetOrder")->schema;
  EXPECT_TRUE(referring->elementsQualified);
  EXPECT_NE(schemas.get(SchemaKind::complexType, "{}Reference", referring), nullptr) << "empty namespace falls back";
  EXPECT_EQ(schemas.get(SchemaKind::complexType, "{urn:x}Reference", referring), nullptr);
  EXPECT_EQ(schemas.count(SchemaKind::element), 4u);
  EXPECT_EQ(schemas.preferredPrefix("urn:orders").value_or("-"), "tns");
  EXPECT_EQ(schemas.preferredPrefix("http://www.w3.org/2001/XMLSchema").value_or("-"), "xs");
  EXPECT_FALSE(schemas.preferredPrefix("urn:none"));
}

TEST(ParseWsdl, FailsWithTheReasonForDocumentsThatAreNoUsableWsdl) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // A null expected text marks input that isn't XML. Its message ends in the parser's own wording,
  // so only the part up to the colon is compared.
  const Case cases[] = {
      {"WSDL 2.0", R"(<description xmlns="http://www.w3.org/ns/wsdl"/>)",
       "WSDL 2.0 isn't supported; please use the WSDL 1.1 variant of the service."},
      {"schema alone", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"/>)",
       "No WSDL found (expected <wsdl:definitions>)."},
      {"definitions in another namespace", R"(<definitions xmlns="urn:other"/>)",
       "No WSDL found (expected <wsdl:definitions>)."},
      {"HTTP binding only",
       R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:http="http://schemas.xmlsoap.org/wsdl/http/">
          <binding name="H" type="P"><http:binding verb="GET"/></binding></definitions>)",
       "The WSDL contains no SOAP binding."},
      {"not XML", "this is { not xml", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& c : cases) {
    std::string error = errorOf(parseText(c.text));
    if (c.expected)
      EXPECT_EQ(error, c.expected) << c.name;
    else
      EXPECT_EQ(error.rfind("mem://t/x.wsdl isn't valid XML: ", 0), 0u) << c.name << ": " << error;
  }
  EXPECT_EQ(errorOf(parseText(R"(<description xmlns="http://www.w3.org/ns/wsdl"/>)"), text::Language::de),
            "WSDL 2.0 wird nicht unterstützt; bitte die WSDL-1.1-Variante des Dienstes verwenden.");
}

// Descriptions with dangling references still have to give every binding and operation they can;
// what can't be resolved is left empty instead of failing the whole parse.
TEST(ParseWsdl, ToleratesMissingPortTypesMessagesAndParts) {
  auto parsed = valueOf(parseText(R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
      xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:t="urn:t" targetNamespace="urn:t">
      <message name="M"><part name="p"/></message>
      <portType name="P"><operation name="known"><input message="t:M"/><output message="t:Gone"/></operation></portType>
      <binding name="NoType" type="t:Missing"><soap:binding style="rpc"/><operation name="x"/></binding>
      <binding name="B" type="t:P"><soap:binding/><operation name="known"><input><soap:header message="t:Gone" part="p"/>
        <soap:header message="t:M"/></input></operation><operation name="unknown"/></binding>
      <service><port binding="t:B"><soap:address/></port><port binding="t:B"/></service></definitions>)"));
  // Both bindings survive, in document order: NoType comes before B even though its port type
  // doesn't exist.
  ASSERT_EQ(parsed.interfaces.size(), 2u);
  const ParsedOperation& x = parsed.interfaces[0].operations.at(0);
  EXPECT_EQ(x.style, "rpc");
  EXPECT_TRUE(x.input.parts.empty());
  EXPECT_FALSE(x.output);
  const ParsedOperation& known = parsed.interfaces[1].operations.at(0);
  // A part with neither element nor type is kept under its name.
  EXPECT_EQ(known.input.parts, (std::vector<MessagePart>{{"p", std::nullopt, std::nullopt}}));
  // Both headers are dropped: the first points to a message that doesn't exist, the second names
  // no part.
  EXPECT_TRUE(known.input.headers.empty());
  // An output whose message can't be found is present but has no parts. It must not become empty
  // as a whole, because that is how a one-way operation is recognised.
  ASSERT_TRUE(known.output);
  EXPECT_TRUE(known.output->parts.empty());
  // One port has an address element without a location and the other has no address at all.
  // Neither may add an empty endpoint.
  EXPECT_TRUE(parsed.interfaces[1].endpoints.empty());
}

}  // namespace
}  // namespace velmora::definitions
