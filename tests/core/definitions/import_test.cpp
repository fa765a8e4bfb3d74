#include "core/definitions/import.h"

#include "core/definitions/file_loader.h"
#include "core/definitions/fixtures.h"

#include <gtest/gtest.h>

namespace velmora::definitions {
namespace {

using test_support::errorOf;
using test_support::fixtureUrl;
using test_support::valueOf;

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
TEST(DescriptionCache, ReadsEachProjectsStoredDescriptionOnceUntilItsDocumentsChange) {
  ImportedWsdl imported = valueOf(importWsdl(fixtureUrl("orders/orders.wsdl"), loadFile, text::Language::en));
  const std::string& url = imported.definitionUrl;
  std::vector<model::DefinitionFile> files = imported.definitions;
  DescriptionCache cache(2);
  auto read = [&](const std::string& project, const std::vector<model::DefinitionFile>& documents) {
    return valueOf(cache.get(project, url, documents, text::Language::en));
  };

  const auto first = read("p1", files);
  EXPECT_EQ(read("p1", files), first) << "the same documents are not read again";
  const auto second = read("p2", files);
  EXPECT_NE(second, first) << "each project has its own";
  // Through readStored as the commands use it.
  std::map<std::string, std::vector<model::DefinitionFile>> stored{{url, files}};
  auto found = readStored(cache, "p1", stored, imported.interfaces[1], text::Language::en);
  ASSERT_TRUE(found);
  EXPECT_EQ(valueOf(std::move(*found)).parsed().name, "OrderSoap12");
  EXPECT_EQ(read("p1", files), first);

  // Changed documents are read again; a set that cannot be read is not kept.
  std::vector<model::DefinitionFile> changed = files;
  changed.front().content += "\n<!-- edited -->";
  const auto edited = read("p1", changed);
  EXPECT_NE(edited, first);
  EXPECT_EQ(read("p1", changed), edited);
  std::vector<model::DefinitionFile> lacking = files;
  lacking.pop_back();
  EXPECT_TRUE(std::holds_alternative<DefinitionError>(cache.get("p3", url, lacking, text::Language::en)));
  EXPECT_TRUE(std::holds_alternative<DefinitionError>(cache.get("p3", url, lacking, text::Language::en)));
  // At most `capacity` descriptions are kept: the oldest goes.
  read("p3", files);
  EXPECT_NE(read("p2", files), second);
}

}  // namespace velmora::definitions
