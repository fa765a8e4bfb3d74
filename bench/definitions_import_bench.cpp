// Importing a large generated WSDL set (1,200 operations over eight schema files, several MB):
// loading with imports, parsing, the schema set and a sample request for every operation,
// side by side with `xmllint --noout` parsing the same files. The best of a few runs counts.
// Prints velmora's time divided by xmllint's (below 1: faster than the peer).
#include "best_time.h"
#include "core/definitions/file_loader.h"
#include "core/definitions/import.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using velmora::bench::bestMs;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int runs = 3;
// Eight schemas with 150 operations each give the 1,200 operations of the import, and 150 request
// and 150 response types per schema file.
constexpr int schemaFiles = 8;
constexpr int operationsPerSchema = 150;
constexpr int fieldsPerType = 12;

// The targetNamespace of a schema, the imports that name it and the WSDL's s0 to s7 prefixes all
// take their URI from here, so they cannot drift apart.
std::string ns(int schema) { return "urn:bench:s" + std::to_string(schema); }

// One schema: a request and a response element per operation, typed by complex types that
// share a few common types (sequence, choice, optional and repeated fields, attributes).
void writeSchema(const fs::path& path, int schema) {
  // The stream closes when the function returns, so the file is complete on disk before main
  // measures sizes or starts an import.
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:s=\"" << ns(schema)
      << "\" targetNamespace=\"" << ns(schema) << "\" elementFormDefault=\"qualified\">\n";
  // Schemas 1 to 7 import schema 0, which the WSDL imports too. One file is thus reached by eight
  // references, and schema 0 itself imports nothing.
  if (schema > 0) out << "  <xs:import namespace=\"" << ns(0) << "\" schemaLocation=\"schema0.xsd\"/>\n";
  // Address is declared again in each schema's own namespace, so s:Address below resolves without
  // looking into another file.
  out << "  <xs:complexType name=\"Address\"><xs:sequence><xs:element name=\"street\" type=\"xs:string\"/>"
         "<xs:element name=\"city\" type=\"xs:string\"/><xs:element name=\"zip\" type=\"xs:string\" minOccurs=\"0\"/>"
         "</xs:sequence><xs:attribute name=\"kind\" type=\"xs:string\"/></xs:complexType>\n";
  for (int op = 0; op < operationsPerSchema; ++op) {
    for (const char* side : {"Request", "Response"}) {
      // Operation 17 of schema 3 gives Op3x17Request and Op3x17Response. writeWsdl builds the same
      // names from the same parts, so a change to the pattern must be made in both places.
      std::string name = "Op" + std::to_string(schema) + "x" + std::to_string(op) + side;
      out << "  <xs:element name=\"" << name << "\" type=\"s:" << name << "Type\"/>\n";
      out << "  <xs:complexType name=\"" << name << "Type\">\n    <xs:sequence>\n";
      // Fields 0, 3, 6 and 9 are optional and 0, 5 and 10 are repeated, so field0 is both and
      // field1 is a plain required element.
      for (int field = 0; field < fieldsPerType; ++field)
        out << "      <xs:element name=\"field" << field << "\" type=\"xs:string\""
            << (field % 3 == 0 ? " minOccurs=\"0\"" : "") << (field % 5 == 0 ? " maxOccurs=\"unbounded\"" : "")
            << "/>\n";
      out << "      <xs:element name=\"address\" type=\"s:Address\"/>\n"
          << "      <xs:choice><xs:element name=\"byId\" type=\"xs:int\"/><xs:element name=\"byName\" type=\"xs:string\"/>"
             "</xs:choice>\n"
          << "    </xs:sequence>\n    <xs:attribute name=\"version\" type=\"xs:string\"/>\n  </xs:complexType>\n";
    }
  }
  out << "</xs:schema>\n";
}

void writeWsdl(const fs::path& path) {
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\""
         " xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:tns=\"urn:bench\" targetNamespace=\"urn:bench\"";
  for (int s = 0; s < schemaFiles; ++s) out << " xmlns:s" << s << "=\"" << ns(s) << "\"";
  out << ">\n  <wsdl:types>\n    <xs:schema targetNamespace=\"urn:bench\">\n";
  // The inline schema holds nothing but imports. The locations are bare file names, so the schema
  // files must lie in the same folder as service.wsdl.
  for (int s = 0; s < schemaFiles; ++s)
    out << "      <xs:import namespace=\"" << ns(s) << "\" schemaLocation=\"schema" << s << ".xsd\"/>\n";
  out << "    </xs:schema>\n  </wsdl:types>\n";
  // Messages, port type operations and binding operations sit in separate sections of the WSDL, so
  // the same names are walked three times. Sharing the loop keeps names and order equal in each
  // pass.
  auto each = [](const std::function<void(int, const std::string&)>& write) {
    for (int s = 0; s < schemaFiles; ++s)
      for (int op = 0; op < operationsPerSchema; ++op) write(s, "Op" + std::to_string(s) + "x" + std::to_string(op));
  };
  // The part points at an element through its schema's prefix, such as s3:Op3x17Request, while the
  // port type below refers to the message itself through tns.
  each([&](int s, const std::string& name) {
    out << "  <wsdl:message name=\"" << name << "In\"><wsdl:part name=\"parameters\" element=\"s" << s << ":" << name
        << "Request\"/></wsdl:message>\n  <wsdl:message name=\"" << name
        << "Out\"><wsdl:part name=\"parameters\" element=\"s" << s << ":" << name << "Response\"/></wsdl:message>\n";
  });
  out << "  <wsdl:portType name=\"Port\">\n";
  each([&](int, const std::string& name) {
    out << "    <wsdl:operation name=\"" << name << "\"><wsdl:documentation>Operation " << name
        << "</wsdl:documentation><wsdl:input message=\"tns:" << name << "In\"/><wsdl:output message=\"tns:" << name
        << "Out\"/></wsdl:operation>\n";
  });
  out << "  </wsdl:portType>\n  <wsdl:binding name=\"Binding\" type=\"tns:Port\">\n"
         "    <soap:binding style=\"document\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n";
  each([&](int, const std::string& name) {
    out << "    <wsdl:operation name=\"" << name << "\"><soap:operation soapAction=\"urn:bench/" << name
        << "\"/><wsdl:input><soap:body use=\"literal\"/></wsdl:input><wsdl:output><soap:body use=\"literal\"/>"
           "</wsdl:output></wsdl:operation>\n";
  });
  out << "  </wsdl:binding>\n  <wsdl:service name=\"Service\"><wsdl:port name=\"P\" binding=\"tns:Binding\">"
         "<soap:address location=\"http://localhost:8080/bench\"/></wsdl:port></wsdl:service>\n</wsdl:definitions>\n";
}

}  // namespace

// Writes the files, times the full import, the shorter load and parse, and xmllint one after the
// other, then prints both velmora figures against the same peer figure.
int main() {
  using namespace velmora::definitions;
  // The process id keeps two benchmarks running at once from writing into each other's folder.
  fs::path folder = fs::temp_directory_path() / ("velmora-wsdl-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  writeWsdl(folder / "service.wsdl");
  // Collects the paths of the WSDL and its eight schemas for the command line, so xmllint parses
  // the same files that the import loads.
  std::string files = (folder / "service.wsdl").string();
  for (int s = 0; s < schemaFiles; ++s) {
    writeSchema(folder / ("schema" + std::to_string(s) + ".xsd"), s);
    files += " " + (folder / ("schema" + std::to_string(s) + ".xsd")).string();
  }
  // Summed before anything is timed, while the folder holds just the nine generated files.
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();

  std::size_t operations = 0, sampleBytes = 0;
  double ours = bestMs([&] {
    auto imported = importWsdl((folder / "service.wsdl").string(), loadFile, velmora::text::Language::en);
    // std::get throws when the variant holds another alternative, so a failed import cannot pass
    // as a fast one.
    const auto& result = std::get<ImportedWsdl>(imported);
    // Reset in each run, so the printed counts describe one import and not the sum of three.
    operations = 0, sampleBytes = 0;
    for (const auto& interface : result.interfaces)
      for (const auto& operation : interface.operations) {
        ++operations;
        // Relies on each operation having at least one request, as front() on an empty container
        // is undefined.
        sampleBytes += operation.requests.front().body.size();
      }
  });
  // Stops after loading and parsing. The gap between this figure and the one above is what the
  // import spends on its further work.
  double loadOnly = bestMs([&] {
    auto loaded = loadDescription((folder / "service.wsdl").string(), loadFile);
    (void)parseWsdl(std::get<std::vector<LoadedDocument>>(loaded));
  });
  std::string command = "xmllint --noout " + files;
  // This time includes starting a shell and the xmllint process, which the in-process figures do
  // not have.
  double peer = bestMs([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xmllint failed\n");
  });

  // The added one is service.wsdl, and a megabyte here is 1,000,000 bytes.
  std::printf("WSDL import: %zu operations, %d files, %.1f MB, %.1f MB of samples\n", operations, schemaFiles + 1,
              bytes / 1e6, sampleBytes / 1e6);
  std::printf("  import with samples %8.1f ms   xmllint --noout %8.1f ms   ratio %.2f\n", ours, peer, ours / peer);
  std::printf("  load and parse      %8.1f ms   xmllint --noout %8.1f ms   ratio %.2f\n", loadOnly, peer, loadOnly / peer);
  fs::remove_all(folder);
  return 0;
}
