/*
 * Checks the way from a WSDL on disk to the project model and back. importWsdl turns a description
 * into interfaces, operations and first requests, and also returns the documents it loaded.
 * readStored later rebuilds the parsed interface from those documents alone, so the second test
 * feeds the output of the first step into the next.
 */
#include "core/definitions/import.h"

#include "core/definitions/file_loader.h"
#include "core/definitions/fixtures.h"

#include <gtest/gtest.h>

namespace velmora::definitions {
namespace {

using testing::errorOf;
using testing::fixtureUrl;
using testing::valueOf;

TEST(ImportWsdl, BuildsInterfacesOperationsAndFirstRequests) {
  ImportedWsdl imported = valueOf(importWsdl(fixtureUrl("calc-rpc.wsdl"), loadFile, text::Language::en));
  EXPECT_EQ(imported.definitionUrl, fixtureUrl("calc-rpc.wsdl"));
  // The counts are asserted, not just expected, because the indexing that follows would read past
  // the end of a shorter list.
  ASSERT_EQ(imported.definitions.size(), 1u);
  ASSERT_EQ(imported.interfaces.size(), 1u);
  const model::SoapInterface& calc = imported.interfaces[0];
  EXPECT_EQ(calc.definitionUrl, imported.definitionUrl);
  ASSERT_EQ(calc.operations.size(), 3u);
  const model::SoapOperation& add = calc.operations[0];
  EXPECT_EQ(add.name, "add");
  EXPECT_EQ(add.soapAction, "add");
  EXPECT_FALSE(add.documentation);
  ASSERT_EQ(add.requests.size(), 1u);
  EXPECT_EQ(add.requests[0].name, "Request 1");
  EXPECT_EQ(add.requests[0].endpoint, "http://localhost:1/calc");
  EXPECT_EQ(add.requests[0].timeoutMs, 60000);
  EXPECT_TRUE(add.requests[0].headers.empty());
  EXPECT_NE(add.requests[0].body.find("<amount>?</amount>"), std::string::npos);
  // Interface, operation and request each carry an id of their own, so neighbouring levels must
  // not share one.
  EXPECT_NE(calc.id, add.id);
  EXPECT_NE(add.id, add.requests[0].id);
}

TEST(ReadStored, ReadsTheDescriptionAgainWithoutTheNetwork) {
  ImportedWsdl imported = valueOf(importWsdl(fixtureUrl("orders/orders.wsdl"), loadFile, text::Language::en));
  // Stored documents are grouped under the address of the description they came from, the same
  // address that each interface keeps as definitionUrl.
  std::map<std::string, std::vector<model::DefinitionFile>> stored{{imported.definitionUrl, imported.definitions}};

  auto again = readStored(stored, imported.interfaces[1], text::Language::en);
  // The result has two layers: an empty optional means there is nothing to read, while a filled
  // one holds either the interface or the error met while reading it.
  ASSERT_TRUE(again);
  StoredInterface found = valueOf(std::move(*again));
  EXPECT_EQ(found.parsed().name, "OrderSoap12");
  EXPECT_EQ(found.wsdl.schemas.count(SchemaKind::complexType), 2u);

  EXPECT_FALSE(readStored({}, imported.interfaces[0], text::Language::en)) << "nothing stored: nothing";
  model::SoapInterface renamed = imported.interfaces[0];
  // The documents are still there, so this shows that the binding is looked up by its qualified
  // name.
  renamed.bindingName = "{urn:other}Gone";
  EXPECT_FALSE(readStored(stored, renamed, text::Language::en)) << "no binding of that name";

  // A stored set that lacks a referenced document.
  stored.begin()->second.pop_back();
  // The document removed last is common.xsd, as the expected text shows. The description itself is
  // still found, so the optional is filled and carries a load failure.
  auto lacking = readStored(stored, imported.interfaces[0], text::Language::de);
  ASSERT_TRUE(lacking);
  EXPECT_EQ(errorOf(*lacking, text::Language::de),
            "Laden fehlgeschlagen: " + fixtureUrl("orders/common.xsd") + "\nNicht im gespeicherten WSDL-Cache: " +
                fixtureUrl("orders/common.xsd"));
}

}  // namespace
}  // namespace velmora::definitions
