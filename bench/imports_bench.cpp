// Imports on large inputs, each beside a peer on the same file: the OpenAPI conversion of a 5 MB
// description with 2,000 operations against swagger-parser's dereference (measured inside node;
// aim: ratio at most 0.5), and the SoapUI conversion of a 10 MB project against `xmllint --noout`
// (aim: under 1 s). Best of a few runs; ratio = velmora / peer.
#include "best_time.h"
#include "core/definitions/file_loader.h"
#include "core/imports/openapi.h"
#include "core/imports/soapui.h"
#include "core/imports/structured_text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using velmora::bench::bestMs;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 1,000 paths with GET and POST each; every operation refers to shared parameters and schemas.
void writeOpenApi(const fs::path& path) {
  std::ofstream out(path);
  out << R"({"openapi": "3.0.3", "info": {"title": "Large", "version": "1"},)"
      << R"( "servers": [{"url": "https://{region}.api.example/v1", "variables": {"region": {"default": "eu"}}}], "paths": {)";
  // Two descriptions of 2,200 characters on each of 1,000 paths make 4.4 MB, so this text sets
  // most of the file's size.
  const std::string note(2200, 'n');
  // The comma goes before each path except the first, because JSON allows none after the last. The
  // fifty item schemas are shared by i % 50: path 73 refers to Item23, as do 23 and 123.
  for (int i = 0; i < 1000; ++i) {
    out << (i ? "," : "") << "\"/area" << i << "/items/{itemId}\": {\"parameters\": [{\"$ref\": \"#/components/parameters/ItemId\"}],"
        << "\"get\": {\"operationId\": \"get" << i << "\", \"description\": \"" << note << "\", \"parameters\": ["
        << "{\"$ref\": \"#/components/parameters/Limit\"}, {\"name\": \"q" << i
        << "\", \"in\": \"query\", \"schema\": {\"type\": \"string\", \"example\": \"x\"}}],"
        << "\"responses\": {\"200\": {\"description\": \"ok\", \"content\": {\"application/json\": {\"schema\": {\"$ref\": \"#/components/schemas/Item"
        << i % 50 << "\"}}}}}},"
        << "\"post\": {\"operationId\": \"post" << i << "\", \"description\": \"" << note << "\", \"requestBody\": {\"content\": "
        << "{\"application/json\": {\"schema\": {\"$ref\": \"#/components/schemas/Item" << i % 50 << "\"}}}},"
        << "\"responses\": {\"201\": {\"description\": \"created\"}}}}";
  }
  // The components follow the paths, so the references above point forward to text that comes
  // later in the file.
  out << R"(}, "components": {"parameters": {"ItemId": {"name": "itemId", "in": "path", "required": true, "schema": {"type": "integer"}},)"
      << R"( "Limit": {"name": "limit", "in": "query", "schema": {"type": "integer", "default": 10}}}, "schemas": {)";
  // The items form a ring: Item0 has parts of Item1, and Item49 has parts of Item0 again. Whoever
  // expands these references has to stop at a cycle. Owner is shared by all fifty.
  for (int s = 0; s < 50; ++s) {
    out << (s ? "," : "") << "\"Item" << s << "\": {\"type\": \"object\", \"properties\": {\"id\": {\"type\": \"string\", \"format\": \"uuid\"},"
        << " \"name\": {\"type\": \"string\"}, \"price\": {\"type\": \"number\", \"minimum\": 1},"
        << " \"parts\": {\"type\": \"array\", \"items\": {\"$ref\": \"#/components/schemas/Item" << (s + 1) % 50 << "\"}},"
        << " \"owner\": {\"$ref\": \"#/components/schemas/Owner\"}}}";
  }
  // Written after the loop with its own leading comma, so the loop needs no special case for its
  // last item.
  out << R"(, "Owner": {"type": "object", "properties": {"name": {"type": "string"}, "mail": {"type": "string", "format": "email"}}}}}})";
}

// Interfaces with cached definitions, a REST service, suites with request steps and assertions.
void writeSoapUi(const fs::path& path) {
  std::ofstream out(path);
  out << R"(<?xml version="1.0" encoding="UTF-8"?>
<con:soapui-project name="Large" xmlns:con="http://eviware.com/soapui/config" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)";
  // CDATA keeps the markup inside as plain text of the project file. With 40,000 characters in
  // each of 40 interfaces, the cached definitions come to 1.6 MB.
  const std::string wsdl = "<![CDATA[<definitions>" + std::string(40000, 'w') + "</definitions>]]>";
  for (int i = 0; i < 40; ++i) {
    out << "<con:interface xsi:type=\"con:WsdlInterface\" name=\"Svc" << i << "\" bindingName=\"{urn:s}B" << i
        << "\" soapVersion=\"1_1\"><con:definitionCache rootPart=\"http://h/s" << i << "?wsdl\"><con:part><con:url>http://h/s" << i
        << "?wsdl</con:url><con:content>" << wsdl << "</con:content></con:part></con:definitionCache>"
        << "<con:endpoints><con:endpoint>http://h/s" << i << "</con:endpoint></con:endpoints>";
    // 25 operations in 40 interfaces, each with a request of 3,000 characters, add another 3 MB.
    for (int o = 0; o < 25; ++o)
      out << "<con:operation name=\"op" << o << "\" action=\"urn:op" << o << "\"><con:call name=\"Request 1\"><con:request><![CDATA[<e>"
          << std::string(3000, 'b') << "</e>]]></con:request></con:call></con:operation>";
    out << "</con:interface>";
  }
  out << "<con:testSuite name=\"Suite\">";
  // 200 cases of 10 steps with bodies of 2,500 characters add 5 MB, which brings the project to
  // about 10 MB together with the parts above.
  for (int c = 0; c < 200; ++c) {
    out << "<con:testCase name=\"Case " << c << "\">";
    // Step 7 names op7 of Svc7. Both were written above, so the references of the steps have a
    // target.
    for (int s = 0; s < 10; ++s)
      out << "<con:testStep type=\"request\" name=\"Step " << s << "\"><con:config><con:interface>Svc" << s % 40
          << "</con:interface><con:operation>op" << s % 25 << "</con:operation><con:request><con:request><![CDATA[<e>"
          << std::string(2500, 'r') << "</e>]]></con:request><con:assertion type=\"Simple Contains\"><con:configuration><token>ok</token>"
          << "</con:configuration></con:assertion><con:assertion type=\"XPath Match\"><con:configuration><path>//a</path><content>1</content>"
          << "</con:configuration></con:assertion></con:request></con:config></con:testStep>";
    out << "</con:testCase>";
  }
  out << "</con:testSuite></con:soapui-project>\n";
}

// The aim is only printed, not checked, and a missed one does not change the exit status. The
// caller must pass a peer time above zero, as the ratio divides by it.
void report(const char* what, const char* peerName, double ours, double peer, const char* aim) {
  std::printf("  %-34s velmora %8.1f ms   %-14s %8.1f ms   ratio %.2f   (%s)\n", what, ours, peerName, peer, ours / peer, aim);
}

}  // namespace

// Generates both inputs first, then measures OpenAPI and SoapUI in turn, each next to its peer.
// The counters filled inside the timed work are printed at the end.
int main() {
  using namespace velmora;
  fs::path folder = fs::temp_directory_path() / ("velmora-imports-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path openapiFile = folder / "large-openapi.json", soapuiFile = folder / "large-soapui-project.xml";
  writeOpenApi(openapiFile);
  writeSoapUi(soapuiFile);
  std::printf("OpenAPI %.1f MB (2,000 operations), SoapUI project %.1f MB; best of 3 runs\n", fs::file_size(openapiFile) / 1e6,
              fs::file_size(soapuiFile) / 1e6);

  // Keeps growing over the three timed runs and is divided by three when printed.
  std::size_t operations = 0;
  // The whole import as the user starts it: the file through the import's loader, detection, conversion.
  double ours = bestMs([&] {
    // The result is a variant within a variant: a LocationImport, which in turn may hold a
    // RestService. get_if yields null for any other alternative, so a failed import adds nothing
    // and shows up as a low operation count.
    auto imported = imports::importLocation(openapiFile.string(), definitions::loadFile, text::Language::en);
    if (auto* result = std::get_if<imports::LocationImport>(&imported))
      if (auto* converted = std::get_if<model::RestService>(result))
        for (const auto& resource : converted->resources) operations += resource.methods.size();
  });
  // How much of that is reading the JSON text into a document, the part the conversion cannot skip.
  const std::string openapiText = readFile(openapiFile);
  // The text was read beforehand, so this times parsing alone. A successful parse adds 0 to the
  // counter and leaves the number of imported operations as it was.
  double parsing = bestMs([&] { operations += imports::parseStructured(openapiText).has_value() ? 0 : 1; });
  // Stays negative when the pipe cannot be opened or the script prints nothing, which the check
  // before the report takes as no peer.
  double peer = -1;
  // The peer's script beside the tests that use the same peer.
  std::string script = (fs::path(__FILE__).parent_path().parent_path() / "tests/peers/openapi_dereference_time.mjs").string();
  if (std::FILE* pipe = ::popen(("node '" + script + "' '" + openapiFile.string() + "' 3").c_str(), "r")) {
    char line[64] = {};
    // Only the first line of output counts, read as milliseconds. Text that is not a number
    // becomes 0 and is treated like a missing peer.
    if (std::fgets(line, sizeof line, pipe)) peer = std::atof(line);
    ::pclose(pipe);
  }
  if (peer > 0) report("OpenAPI import", "swagger-parser", ours, peer, "aim: ratio <= 0.5");
  else std::printf("  OpenAPI import: velmora %.1f ms; swagger-parser not installed (scripts/bootstrap.sh)\n", ours);
  std::printf("  %-34s velmora %8.1f ms\n", "  of which reading the JSON", parsing);

  // Summed over three runs as well, like the operations.
  std::size_t lines = 0;
  // Reading the file is part of the timed work, since xmllint has to read it too.
  double soapUi = bestMs([&] {
    auto result = imports::convertSoapUi(readFile(soapuiFile), text::Language::en);
    if (auto* converted = std::get_if<imports::SoapUiImport>(&result)) lines += converted->imported.size();
  });
  // Includes the start of a shell and of xmllint in each run.
  double xmllint = bestMs([&] {
    std::string command = "xmllint --noout '" + soapuiFile.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xmllint failed\n");
  });
  report("SoapUI import", "xmllint --noout", soapUi, xmllint, "aim: under 1000 ms");
  // The 3 matches the default number of runs in bestMs: 2,000 operations counted three times are
  // 6,000, printed as 2,000. Passing another number of runs there means changing the divisor here.
  std::printf("(%zu operations, %zu report lines)\n", operations / 3, lines / 3);
  fs::remove_all(folder);
  return 0;
}
