// Every sample envelope the generator writes must parse as XML, and standard schemas imported by
// address load without the network.
#include "core/definitions/file_loader.h"
#include "core/definitions/fixtures.h"
#include "core/definitions/sample.h"
#include "core/definitions/well_known.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace velmora::definitions {
namespace {

using test_support::fixtureUrl;
using test_support::valueOf;

// Returns paths relative to the wsdl folder, such as "cycle/a.wsdl", because fixtureUrl takes them
// in that form. Directory iteration has no defined order, so sorting makes the tests run through
// the fixtures, and report failures, in the same sequence on every machine.
std::vector<std::string> wsdlFixtures() {
  std::vector<std::string> found;
  std::filesystem::path root = std::filesystem::path(VELMORA_FIXTURES) / "wsdl";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.path().extension() == ".wsdl") found.push_back(std::filesystem::relative(entry.path(), root).string());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(SampleEnvelopes, EverySampleOfEveryFixtureIsWellFormed) {
  auto fixtures = wsdlFixtures();
  // A wrong or empty fixture folder would otherwise let the loops below pass without checking a
  // single envelope.
  ASSERT_GE(fixtures.size(), 4u);
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture);
    ParsedWsdl wsdl = valueOf(parseWsdl(valueOf(loadDescription(fixtureUrl(fixture), loadFile))));
    for (const auto& interface : wsdl.interfaces)
      for (const auto& operation : interface.operations)
        for (auto language : {text::Language::en, text::Language::de}) {
          SCOPED_TRACE(interface.name + " " + operation.name);
          // The braces build an array of two strings that lives as long as the loop, so the
          // reference stays valid. Request and response go through the same check.
          for (const std::string& envelope : {sampleRequest(wsdl, interface, operation, language),
                                              sampleResponse(wsdl, interface, operation, language)}) {
            // An empty string is not an XML document and would fail to parse. An operation for
            // which the generator writes nothing in one direction is therefore passed over, not
            // counted as an error.
            if (envelope.empty()) continue;
            auto parsed = parseDocument("sample", envelope);
            EXPECT_TRUE(std::holds_alternative<LoadedDocument>(parsed)) << envelope;
          }
        }
  }
}

// Returns a reference into the interface, so the ParsedWsdl that owns it must outlive the result.
// A missing name throws, which ends the test as a failure instead of handing on a null.
const ParsedOperation& operationNamed(const ParsedInterface& interface, const std::string& name) {
  for (const auto& operation : interface.operations)
    if (operation.name == name) return operation;
  throw std::runtime_error("no operation " + name);
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". An empty part would match at every position and give the length plus one.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(SampleEnvelopes, ARestrictionsOwnAttributeReplacesTheBasesAttribute) {
  ParsedWsdl wsdl = valueOf(parseWsdl(valueOf(loadDescription(fixtureUrl("legacy-encoded.wsdl"), loadFile))));
  const auto& interface = wsdl.interfaces.at(0);
  std::string check = sampleRequest(wsdl, interface, operationNamed(interface, "check"), text::Language::en);
  // Exactly one is required, since an inherited attribute written beside its redefinition would
  // put the same name twice on one element, which XML forbids. The leading blank in the pattern
  // keeps longer names that merely end in "id" from counting.
  EXPECT_EQ(occurrences(check, " id=\"?\""), 1u) << check;
  EXPECT_EQ(occurrences(check, " xml:lang=\"?\""), 1u) << check;
  std::string store = sampleRequest(wsdl, interface, operationNamed(interface, "store"), text::Language::en);
  EXPECT_NE(store.find("<items soapenc:arrayType=\"?\""), std::string::npos) << store;
}

// The loader refuses every address that is not a file, as without a network.
TEST(WellKnownSchemas, StandardAddressesLoadOfflineAndAreStoredLikeAnyDocument) {
  auto documents = valueOf(loadDescription(fixtureUrl("legacy-encoded.wsdl"), loadFile));
  std::vector<std::string> urls;
  for (const auto& document : documents) urls.push_back(document.url);
  // The comparison covers order as well as content: the description comes first, the standard
  // schemas follow. They appear under their web addresses although the loader reads nothing but
  // files.
  EXPECT_EQ(urls, (std::vector<std::string>{fixtureUrl("legacy-encoded.wsdl"), "http://schemas.xmlsoap.org/soap/encoding/",
                                            "http://www.w3.org/2001/xml.xsd", "https://www.w3.org/2001/XMLSchema.xsd"}));
  ParsedWsdl wsdl = valueOf(parseWsdl(documents));
  // Components are looked up by kind and by "{namespace}local name"; a null pointer means that the
  // schema was listed but its content never reached the parsed set.
  EXPECT_NE(wsdl.schemas.get(SchemaKind::complexType, "{http://schemas.xmlsoap.org/soap/encoding/}Array"), nullptr);
  EXPECT_NE(wsdl.schemas.get(SchemaKind::attribute, "{http://www.w3.org/XML/1998/namespace}lang"), nullptr);
}

TEST(WellKnownSchemas, EveryBuiltInSchemaParsesAndDeclaresItsNamespace) {
  struct Case {
    std::string url;
    std::string targetNamespace;
  };
  const std::vector<Case> cases{
      {"http://schemas.xmlsoap.org/soap/encoding/", "http://schemas.xmlsoap.org/soap/encoding/"},
      {"https://schemas.xmlsoap.org/soap/encoding", "http://schemas.xmlsoap.org/soap/encoding/"},
      {"http://www.w3.org/2003/05/soap-encoding", "http://www.w3.org/2003/05/soap-encoding"},
      {"http://schemas.xmlsoap.org/soap/envelope/", "http://schemas.xmlsoap.org/soap/envelope/"},
      {"http://www.w3.org/2003/05/soap-envelope/", "http://www.w3.org/2003/05/soap-envelope"},
      {"http://www.w3.org/2001/xml.xsd", "http://www.w3.org/XML/1998/namespace"},
      {"http://www.w3.org/2005/05/xmlmime", "http://www.w3.org/2005/05/xmlmime"},
      {"http://www.w3.org/2005/08/addressing/ws-addr.xsd", "http://www.w3.org/2005/08/addressing"},
      {"http://schemas.xmlsoap.org/ws/2004/08/addressing", "http://schemas.xmlsoap.org/ws/2004/08/addressing"},
      {"http://www.w3.org/2001/XMLSchema.xsd", "http://www.w3.org/2001/XMLSchema"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto text = wellKnownSchema(c.url);
    // Has to be an ASSERT, because the optional is dereferenced on the next line.
    ASSERT_TRUE(text);
    auto document = valueOf(parseDocument(c.url, std::string(*text)));
    // A plain text search, so a built-in schema has to write the attribute with double quotes and
    // without blanks around the equals sign.
    EXPECT_NE(document.text.find("targetNamespace=\"" + c.targetNamespace + "\""), std::string::npos);
  }
  EXPECT_FALSE(wellKnownSchema("http://example.org/soap/encoding/"));
  EXPECT_FALSE(wellKnownSchema("file:///www.w3.org/2001/xml.xsd"));
}

}  // namespace
}  // namespace velmora::definitions
