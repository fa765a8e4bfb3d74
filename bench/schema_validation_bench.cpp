// Schema compliance on a large response and on many small ones. The large one (about 5 MB) is
// checked against a schema of about 200 types by our validator and by `xmllint --schema --noout`
// on the same pair; each reads the response from its file and parses it, the two take turns and
// the best of a few runs counts (aim: ratio at most 1.5). The small ones: 1,000 responses in a row through one reused
// validator, printed per response beside the bare XML parse of the same text (aim: under 50 µs
// each beyond the parse).
#include "best_time.h"
#include "core/definitions/xml_document.h"
#include "core/definitions/schema_validation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using velmora::bench::bestMs;
namespace fs = std::filesystem;
namespace definitions = velmora::definitions;

constexpr int typeCount = 200;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 200 types: simple types with facets, complex types chained through a field of the next one,
// and a record type that uses a spread of them.
std::string schemaBody() {
  std::ostringstream s;
  for (int i = 0; i < typeCount / 2; ++i) {
    s << "<xs:simpleType name=\"S" << i << "\"><xs:restriction base=\"xs:" << (i % 3 == 0 ? "int" : "string") << "\">";
    if (i % 3 == 0) s << "<xs:minInclusive value=\"0\"/><xs:maxInclusive value=\"1000000\"/>";
    else if (i % 3 == 1) s << "<xs:maxLength value=\"40\"/>";
    else s << "<xs:pattern value=\"[a-z]+-[0-9]+\"/>";
    s << "</xs:restriction></xs:simpleType>\n";
  }
  for (int i = 0; i < typeCount / 2; ++i) {
    s << "<xs:complexType name=\"C" << i << "\"><xs:sequence><xs:element name=\"v\" type=\"a:S" << i << "\"/>"
      << "<xs:element name=\"flag\" type=\"xs:boolean\" minOccurs=\"0\"/>";
    if (i + 1 < typeCount / 2 && i % 10 != 9) s << "<xs:element name=\"next\" type=\"a:C" << i + 1 << "\" minOccurs=\"0\"/>";
    s << "</xs:sequence><xs:attribute name=\"id\" type=\"xs:int\"/></xs:complexType>\n";
  }
  s << "<xs:complexType name=\"Record\"><xs:sequence>";
  for (int i = 0; i < 10; ++i) s << "<xs:element name=\"f" << i << "\" type=\"a:C" << i * 10 << "\"/>";
  s << "<xs:element name=\"when\" type=\"xs:dateTime\"/><xs:choice><xs:element name=\"amount\" type=\"xs:decimal\"/>"
    << "<xs:element name=\"none\" type=\"xs:string\"/></xs:choice></xs:sequence></xs:complexType>\n"
    << "<xs:element name=\"getResponse\"><xs:complexType><xs:sequence><xs:element name=\"record\" type=\"a:Record\" "
    << "maxOccurs=\"unbounded\"/></xs:sequence></xs:complexType></xs:element>\n";
  return s.str();
}

std::string value(int type, int n) {
  if (type % 3 == 0) return std::to_string(n % 1000);
  if (type % 3 == 1) return "text " + std::to_string(n);
  return "code-" + std::to_string(n);
}

std::string record(int n) {
  std::ostringstream s;
  s << "<record>";
  for (int f = 0; f < 10; ++f) {
    s << "<f" << f << " id=\"" << n << "\">";
    for (int depth = 0; depth < 3; ++depth) {
      int type = f * 10 + depth;
      if (depth) s << "<next>";
      s << "<v>" << value(type, n + depth) << "</v><flag>" << (n % 2 ? "true" : "false") << "</flag>";
    }
    s << "</next></next></f" << f << ">";
  }
  s << "<when>2024-05-01T10:20:30Z</when><amount>" << n << ".50</amount></record>";
  return s.str();
}

std::string body(int records) {
  std::string out = "<getResponse xmlns=\"urn:a\">";
  for (int i = 0; i < records; ++i) out += record(i);
  return out + "</getResponse>";
}

std::string envelope(const std::string& inner) {
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + inner + "</s:Body></s:Envelope>";
}

std::string wsdl(const std::string& schema) {
  return R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:a="urn:a" targetNamespace="urn:a"><types>
    <xs:schema targetNamespace="urn:a" elementFormDefault="qualified">)" +
         schema + R"(</xs:schema></types><message name="In"/><message name="Out"><part name="p" element="a:getResponse"/>
    </message><portType name="P"><operation name="get"><input message="a:In"/><output message="a:Out"/></operation>
    </portType><binding name="B" type="a:P"><soap:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="get"><soap:operation soapAction=""/><input><soap:body use="literal"/></input>
    <output><soap:body use="literal"/></output></operation></binding></definitions>)";
}

}  // namespace

int main() {
  using namespace velmora;
  fs::path folder = fs::temp_directory_path() / ("velmora-schema-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string schema = schemaBody();
  std::ofstream(folder / "s.xsd") << R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:a="urn:a" )"
                                  << R"(targetNamespace="urn:a" elementFormDefault="qualified">)" << schema << "</xs:schema>";
  const std::string large = body(3400);
  std::ofstream(folder / "large.xml") << large;
  std::ofstream(folder / "large-envelope.xml") << envelope(large);

  auto loaded = definitions::loadDescription("mem://bench/s.wsdl", [&](const std::string&) -> definitions::LoadResult {
    return wsdl(schema);
  });
  auto parsed = definitions::parseWsdl(std::get<std::vector<definitions::LoadedDocument>>(loaded));
  const auto& description = std::get<definitions::ParsedWsdl>(parsed);
  const auto& operation = description.interfaces.at(0).operations.at(0);

  std::printf("schema: %d named types; response %.1f MB; best of 5 alternating runs; ratio = velmora / xmllint\n", typeCount,
              fs::file_size(folder / "large-envelope.xml") / 1e6);
  std::size_t errors = 0;
  std::string command = "xmllint --noout --schema " + (folder / "s.xsd").string() + " " + (folder / "large.xml").string() +
                        " 2>/dev/null";
  // The two take turns, so load from other processes falls on both alike; the best of each counts.
  double ours = 1e300;
  double peer = 1e300;
  for (int round = 0; round < 5; ++round) {
    ours = std::min(ours, bestMs([&] {
      std::string text = readFile(folder / "large-envelope.xml");
      errors += definitions::validateSoapResponse(text, description, operation, "1.1", text::Language::en).size();
    }, 1));
    peer = std::min(peer, bestMs([&] {
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xmllint found the response invalid: %s\n", command.c_str());
    }, 1));
  }
  std::printf("  5 MB response        velmora %8.1f ms   xmllint %8.1f ms   ratio %.2f (aim <= 1.5)\n", ours, peer,
              ours / peer);
  if (errors) std::fprintf(stderr, "velmora found %zu errors in the large response\n", errors);

  const std::string small = envelope(body(1));
  constexpr int smallCount = 1000;
  // As a load test or a long run checks them: one validator for the description, reused.
  definitions::SchemaValidator validator(description);
  double validate = bestMs([&] {
    for (int i = 0; i < smallCount; ++i)
      errors += validator.validate(small, operation, "1.1", text::Language::en).size();
  });
  double fresh = bestMs([&] {
    for (int i = 0; i < smallCount; ++i)
      errors += definitions::validateSoapResponse(small, description, operation, "1.1", text::Language::en).size();
  });
  double parse = bestMs([&] {
    for (int i = 0; i < smallCount; ++i) errors += definitions::parseXml(small, "r.xml").doc ? 0 : 1;
  });
  std::printf("  %d small responses (%zu bytes each): %.1f µs each, of which parsing %.1f µs; beyond parsing %.1f µs "
              "(aim < 50)\n",
              smallCount, small.size(), validate * 1000 / smallCount, parse * 1000 / smallCount,
              (validate - parse) * 1000 / smallCount);
  std::printf("  (each with a fresh validator, learning the schema again: %.1f µs)\n", fresh * 1000 / smallCount);
  fs::remove_all(folder);
  return errors ? 1 : 0;
}
