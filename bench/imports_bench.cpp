// Imports on large inputs, each beside a peer on the same file: the OpenAPI conversion of a 5 MB
// description with 2,000 operations against swagger-parser's dereference (measured inside node;
// aim: ratio at most 0.5), and the SoapUI conversion of a 10 MB project against `xmllint --noout`
// (aim: under 1 s), and the Postman import of a collection with 5,000 requests (folders, headers,
// bodies, auth, scripts) as tests against the postman-collection library's read of it (newman's
// first step; aim: ratio at most 1). Best of a few runs; ratio = velmora / peer.
#include "best_time.h"
#include "core/definitions/file_loader.h"
#include "core/imports/exchange.h"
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

// 50 folders of 100 requests: a header, a query, a JSON body with a variable, folder auth, a test script.
void writeCollection(const fs::path& path) {
  std::ofstream out(path);
  out << R"({"info": {"name": "Large", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},)"
      << R"( "variable": [{"key": "baseUrl", "value": "https://api.example"}], "item": [)";
  for (int f = 0; f < 50; ++f) {
    out << (f ? "," : "") << R"({"name": "Folder )" << f
        << R"(", "auth": {"type": "bearer", "bearer": [{"key": "token", "value": "{{token}}"}]}, "item": [)";
    for (int r = 0; r < 100; ++r)
      out << (r ? "," : "") << R"({"name": "Request )" << r << R"(", "event": [{"listen": "test", "script": {"exec": ["pm.test('ok', () => pm.response.to.have.status(200));"]}}],)"
          << R"( "request": {"method": "POST", "header": [{"key": "X-Trace", "value": "{{$guid}}"}],)"
          << R"( "body": {"mode": "raw", "raw": "{\"id\": \"{{id}}\", \"n\": )" << r << R"(}", "options": {"raw": {"language": "json"}}},)"
          << R"( "url": {"raw": "{{baseUrl}}/area)" << f << "/items/:id?limit=" << r << R"(", "host": ["{{baseUrl}}"], "path": ["area)" << f
          << R"(", "items", ":id"], "query": [{"key": "limit", "value": ")" << r << R"("}], "variable": [{"key": "id", "value": "7"}]}}})";
    out << "]}";
  }
  out << "]}\n";
}

// The source folder: beside this file when the compiler named it absolutely, else two levels
// above the program (a build folder in the source folder, as bench/run.sh expects).
fs::path sourceRoot() {
  fs::path here = fs::path(__FILE__).parent_path().parent_path();
  std::error_code failed;
  if (here.is_absolute() && fs::exists(here / "bench/peers", failed)) return here;
  return fs::canonical("/proc/self/exe", failed).parent_path().parent_path().parent_path();
}

// The aim is only printed, not checked, and a missed one does not change the exit status. The
// caller must pass a peer time above zero, as the ratio divides by it.
void report(const char* what, const char* peerName, double ours, double peer, const char* aim) {
  std::printf("  %-34s velmora %8.1f ms   %-14s %8.1f ms   ratio %.2f   (%s)\n", what, ours, peerName, peer, ours / peer, aim);
}

}  // namespace

int main() {
  using namespace velmora;
  fs::path folder = fs::temp_directory_path() / ("velmora-imports-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path openapiFile = folder / "large-openapi.json", soapuiFile = folder / "large-soapui-project.xml";
  writeOpenApi(openapiFile);
  writeSoapUi(soapuiFile);
  std::printf("OpenAPI %.1f MB (2,000 operations), SoapUI project %.1f MB; best of 3 runs\n", fs::file_size(openapiFile) / 1e6,
              fs::file_size(soapuiFile) / 1e6);

  std::size_t operations = 0;
  // The whole import as the user starts it: the file through the import's loader, detection, conversion.
  double ours = bestMs([&] {
    auto imported = imports::importLocation(openapiFile.string(), definitions::loadFile, text::Language::en);
    if (auto* result = std::get_if<imports::LocationImport>(&imported))
      if (auto* converted = std::get_if<imports::ImportedRest>(result))
        for (const auto& resource : converted->service.resources) operations += resource.methods.size();
  });
  // How much of that is reading the JSON text into a document, the part the conversion cannot skip.
  const std::string openapiText = readFile(openapiFile);
  double parsing = bestMs([&] { operations += imports::parseStructured(openapiText).has_value() ? 0 : 1; });
  double peer = -1;
  // The peer's script beside the tests that use the same peer.
  std::string script = (sourceRoot() / "tests/peers/openapi_dereference_time.mjs").string();
  if (std::FILE* pipe = ::popen(("node '" + script + "' '" + openapiFile.string() + "' 3").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe)) peer = std::atof(line);
    ::pclose(pipe);
  }
  if (peer > 0) report("OpenAPI import", "swagger-parser", ours, peer, "aim: ratio <= 0.5");
  else std::printf("  OpenAPI import: velmora %.1f ms; swagger-parser not installed (scripts/bootstrap.sh)\n", ours);
  std::printf("  %-34s velmora %8.1f ms\n", "  of which reading the JSON", parsing);

  std::size_t lines = 0;
  double soapUi = bestMs([&] {
    auto result = imports::convertSoapUi(readFile(soapuiFile), text::Language::en);
    if (auto* converted = std::get_if<imports::SoapUiImport>(&result)) lines += converted->imported.size();
  });
  double xmllint = bestMs([&] {
    std::string command = "xmllint --noout '" + soapuiFile.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xmllint failed\n");
  });
  report("SoapUI import", "xmllint --noout", soapUi, xmllint, "aim: under 1000 ms");
  std::printf("(%zu operations, %zu report lines)\n", operations / 3, lines / 3);

  const fs::path collectionFile = folder / "large.postman_collection.json";
  writeCollection(collectionFile);
  std::size_t services = 0;
  double postman = bestMs([&] {
    auto result = imports::convertExchange(readFile(collectionFile), {.asTests = true}, text::Language::en);
    if (auto* converted = std::get_if<imports::ExchangeImport>(&result)) services += converted->part.restServices.size();
    else std::fprintf(stderr, "Postman import failed: %s\n", definitions::describe(std::get<definitions::DefinitionError>(result), text::Language::en).c_str());
  });
  double sdk = -1;
  std::string sdkScript = (sourceRoot() / "bench/peers/postman_collection_parse_time.mjs").string();
  if (std::FILE* pipe = ::popen(("node '" + sdkScript + "' '" + collectionFile.string() + "' 3 2>/dev/null").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe)) sdk = std::atof(line);
    ::pclose(pipe);
  }
  if (sdk > 0) report("Postman import (5,000 requests)", "postman-coll.", postman, sdk, "aim: ratio <= 1");
  else std::printf("  Postman import: velmora %.1f ms; postman-collection not installed (scripts/bootstrap.sh)\n", postman);
  fs::remove_all(folder);
  return 0;
}
