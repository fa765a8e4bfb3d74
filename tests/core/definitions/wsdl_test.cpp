#include "core/definitions/wsdl.h"

#include "core/definitions/file_loader.h"
#include "core/definitions/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora::definitions {
namespace {

using test_support::errorOf;
using test_support::fixtureUrl;
using test_support::MemoryLoader;
using test_support::valueOf;

// Keeps the order of the documents, so comparing the result also checks the sequence in which they
// were listed.
std::vector<std::string> urlsOf(const std::vector<LoadedDocument>& documents) {
  std::vector<std::string> urls;
  for (const auto& document : documents) urls.push_back(document.url);
  return urls;
}

TEST(NormaliseAddress, TurnsPathsIntoFileUrls) {
  struct Case {
    const char* address;
    const char* expected;
  };
  // Surrounding blanks go, and an address that has a scheme is otherwise left alone. A single
  // letter before the colon is a drive, not a scheme. Characters outside plain URL text are
  // escaped by their UTF-8 bytes, so "ä" becomes %C3%A4.
  const Case cases[] = {
      {"  http://host/a.wsdl ", "http://host/a.wsdl"},
      {"svn+ssh://x/y", "svn+ssh://x/y"},
      {"/x/y.wsdl", "file:///x/y.wsdl"},
      {"/tmp/a b/ä.wsdl", "file:///tmp/a%20b/%C3%A4.wsdl"},
      {"C:\\svc\\a b.wsdl", "file:///C:/svc/a%20b.wsdl"},
      {"d:/svc/x.wsdl", "file:///d:/svc/x.wsdl"},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseAddress(c.address), c.expected) << c.address;
}

TEST(ResolveAddress, FollowsStandardUrlRules) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // A reference that is a mere query replaces the query and keeps the path, one with a leading
  // slash replaces the whole path, and a fragment such as "#part" is dropped because it names a
  // place within a document, not another document.
  const Case cases[] = {
      {"http://h/svc/a.wsdl", "b.xsd", "http://h/svc/b.xsd"},
      {"http://h/svc/x/a.wsdl", "../b.xsd", "http://h/svc/b.xsd"},
      {"http://h/svc/a.wsdl?wsdl", "?xsd=1", "http://h/svc/a.wsdl?xsd=1"},
      {"http://h/svc/a.wsdl", "/root.xsd", "http://h/root.xsd"},
      {"http://h/svc/a.wsdl", "https://o/c.xsd", "https://o/c.xsd"},
      {"file:///srv/w/a.wsdl", "types/b.xsd", "file:///srv/w/types/b.xsd"},
      {"file:///srv/w/types/b.xsd", "../c.xsd#part", "file:///srv/w/c.xsd"},
  };
  // An address that cannot be resolved turns into "-", which no case expects, so it shows up as a
  // mismatch.
  for (const auto& c : cases) EXPECT_EQ(resolveAddress(c.base, c.reference).value_or("-"), c.expected) << c.reference;
}

TEST(LoadDescription, FollowsImportsAndIncludesFromFilesEachOnce) {
  // The start address is a plain path here, yet the first expected entry is its file URL: the load
  // normalises the address before storing it.
  auto documents = valueOf(loadDescription(VELMORA_FIXTURES "/wsdl/orders/orders.wsdl", loadFile));
  EXPECT_EQ(urlsOf(documents), (std::vector<std::string>{fixtureUrl("orders/orders.wsdl"),
                                                          fixtureUrl("orders/types/orders.xsd"),
                                                          fixtureUrl("orders/common.xsd")}));
  EXPECT_NE(documents[2].text.find("name=\"Reference\""), std::string::npos);
}

TEST(LoadDescription, EndsCyclesOfWsdlAndSchemaImports) {
  auto documents = valueOf(loadDescription(fixtureUrl("cycle/a.wsdl"), loadFile));
  // The files refer back to one another, so a load that did not remember what it had seen would
  // ask for them again and again. Each must appear once.
  EXPECT_EQ(urlsOf(documents), (std::vector<std::string>{fixtureUrl("cycle/a.wsdl"), fixtureUrl("cycle/b.wsdl"),
                                                          fixtureUrl("cycle/a.xsd"), fixtureUrl("cycle/b.xsd")}));
}

TEST(LoadDescription, FetchesEveryAddressOnceEvenWhenReferencedTwiceInOnePass) {
  const std::string schema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
      <xs:include schemaLocation="c.xsd"/><xs:import schemaLocation="./c.xsd"/><xs:import namespace="x"/></xs:schema>)";
  MemoryLoader memory({{"mem://s/a.xsd", schema}, {"mem://s/c.xsd", schema}});
  auto documents = valueOf(loadDescription("mem://s/a.xsd", memory.loader()));
  EXPECT_EQ(urlsOf(documents), (std::vector<std::string>{"mem://s/a.xsd", "mem://s/c.xsd"}));
  EXPECT_EQ(memory.requested().size(), 2u);
}

TEST(LoadDescription, ReportsLoaderFailuresAndBrokenXmlWithTheirAddress) {
  // Both imports are bad, one missing and one broken. The missing one stands first, and its
  // failure is the one reported.
  const std::string wsdl = R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"><import location="gone.wsdl"/>
      <import location="bad.xsd"/></definitions>)";
  MemoryLoader missing({{"mem://h/a.wsdl", wsdl}, {"mem://h/bad.xsd", "<schema>"}});
  auto failed = loadDescription("mem://h/a.wsdl", missing.loader());
  EXPECT_EQ(errorOf(failed), "Loading failed: mem://h/gone.wsdl\nnot found");
  // The same failed result is rendered in a second language, so the error has to keep its parts
  // until it is read. The loader's own text, "not found", stays untranslated.
  EXPECT_EQ(errorOf(failed, text::Language::de), "Laden fehlgeschlagen: mem://h/gone.wsdl\nnot found");

  MemoryLoader broken({{"mem://h/a.wsdl", R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/">
      <import location="bad.xsd"/></definitions>)"}, {"mem://h/bad.xsd", "<schema>"}});
  std::string error = errorOf(loadDescription("mem://h/a.wsdl", broken.loader()));
  // Finding the text at position 0 is a prefix test. What follows comes from the XML parser, so
  // its wording is not pinned down.
  EXPECT_EQ(error.rfind("mem://h/bad.xsd isn't valid XML: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << "only the parser's first line";

  EXPECT_EQ(errorOf(loadDescription(VELMORA_FIXTURES "/wsdl/does-not-exist.wsdl", loadFile)).rfind("Loading failed: file://", 0), 0u);
}

TEST(LoadDescription, RefusesEntityTricksWithoutExpandingOrReading) {
  // An expansion bomb and an external entity: neither may expand, neither may hang.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">";
  // Every level names the one before it ten times. Entity a has 10 characters, a1 stands for 100,
  // and a11, the one used in the document, for 10 to the power of 12.
  for (int level = 1; level < 12; ++level) {
    std::string previous = "&a" + std::to_string(level - 1) + ";";
    // The first entity is called "a", not "a0", so level 1 needs its own reference.
    if (level == 1) previous = "&a;";
    bomb += "<!ENTITY a" + std::to_string(level) + " \"" + previous + previous + previous + previous + previous +
            previous + previous + previous + previous + previous + "\">";
  }
  bomb += R"(]><definitions xmlns="http://schemas.xmlsoap.org/wsdl/"><documentation>&a11;</documentation></definitions>)";
  MemoryLoader bombs({{"mem://x/bomb.wsdl", bomb}});
  auto loaded = loadDescription("mem://x/bomb.wsdl", bombs.loader());
  // Two outcomes are accepted: the document loads but parseWsdl finds no WSDL in it, or the load
  // already refuses it as invalid XML.
  if (const auto* documents = std::get_if<std::vector<LoadedDocument>>(&loaded))
    EXPECT_EQ(errorOf(parseWsdl(*documents)), "No WSDL found (expected <wsdl:definitions>).");
  else
    EXPECT_NE(errorOf(loaded).find("isn't valid XML"), std::string::npos);

  const std::string external = R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
      <definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
      xmlns:t="urn:t" targetNamespace="urn:t"><portType name="P"><operation name="op"><documentation>[&secret;]</documentation></operation></portType>
      <binding name="B" type="t:P"><soap:binding/><operation name="op"/></binding></definitions>)";
  MemoryLoader externals({{"mem://x/ext.wsdl", external}});
  const auto& parsed = valueOf(parseWsdl(valueOf(loadDescription("mem://x/ext.wsdl", externals.loader()))));
  ASSERT_EQ(parsed.interfaces.size(), 1u);
  // The brackets stand around the entity reference in the source. Finding them with nothing
  // between shows that the documentation was read and the entity contributed no text.
  EXPECT_EQ(parsed.interfaces[0].operations[0].documentation.value_or(""), "[]");
  // The file named by the entity must not be asked of the loader either.
  EXPECT_EQ(externals.requested(), std::vector<std::string>{"mem://x/ext.wsdl"});
}

TEST(LoadDescription, HandlesHugeAndDeepDocuments) {
  // Nesting far deeper than any description is refused by the parser's depth limit.
  std::string deep;
  for (int n = 0; n < 100000; ++n) deep += "<a>";
  MemoryLoader deepLoader({{"mem://big/a.wsdl", deep}});
  std::string error = errorOf(loadDescription("mem://big/a.wsdl", deepLoader.loader()));
  EXPECT_EQ(error.rfind("mem://big/a.wsdl isn't valid XML: ", 0), 0u) << error;

  // A large document is read and judged like any other.
  std::string wide = "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\"><documentation>" +
                     std::string(11u << 20, 'x') + "</documentation></definitions>";
  // The text is 11 times 2 to the power of 20 characters long, all in one element. The error
  // expected below comes from the search for a binding, so the document has passed both loading
  // and parsing by then.
  MemoryLoader wideLoader({{"mem://big/a.wsdl", wide}});
  auto parsed = parseWsdl(valueOf(loadDescription("mem://big/a.wsdl", wideLoader.loader())));
  EXPECT_EQ(errorOf(parsed), "The WSDL contains no SOAP binding.");
}

TEST(LoadDescription, StopsAnEndlessChainOfDistinctAddresses) {
  // Every document refers to a new one; the load ends with a message instead of running on.
  auto served = std::make_shared<std::atomic<int>>(0);
  // The counter makes each answer point to a fresh address, 1.xsd, then 2.xsd and so on, so
  // remembering visited addresses cannot end the load. Copies of the loader share the counter, and
  // being atomic it gives no number twice even if calls overlap.
  Loader endless = [served](const std::string&) -> LoadResult {
    return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\"" +
           std::to_string(++*served) + ".xsd\"/></xs:schema>";
  };
  EXPECT_EQ(errorOf(loadDescription("mem://e/a.xsd", endless)), "The description refers to more than 2000 documents.");
}

}  // namespace
}  // namespace velmora::definitions
