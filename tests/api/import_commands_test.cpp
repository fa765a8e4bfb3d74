// import_location and soapui_import through the command table, with descriptions served by a
// loopback server (one behind a bearer token) and SoapUI projects from text and files.
#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "support/loopback_server.h"
#include "command_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

namespace velmora::api {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::HasSubstr;

// Read in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string and no error here, so a wrong path shows up only later, as an empty document.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(VELMORA_FIXTURES) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ImportCommands : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
  std::map<std::string, std::string> files{
      {"/specs/shop.yaml", fixture("imports/openapi/shop-3.0.yaml")},
      {"/specs/common.yaml", fixture("imports/openapi/common.yaml")},
      {"/wsdl/legacy.wsdl", fixture("wsdl/legacy-encoded.wsdl")},
      {"/shop.postman_collection.json", fixture("imports/postman/shop.postman_collection.json")},
      {"/broken.postman_collection.json", "{\"info\": "},
      {"/shop.har", fixture("imports/har/shop.har")},
  };
  LoopbackServer server{[this](const ServedRequest& request) {
    std::string path = request.target;
    if (path.rfind("/private/", 0) == 0) {
      if (request.values("Authorization") != std::vector<std::string>{"Bearer t0k"}) return ServedResponse{401, "", {}, ""};
      path = "/specs/" + path.substr(9);
    }
    auto it = files.find(path);
    if (it == files.end()) return ServedResponse{404, "", {}, ""};
    return ServedResponse{200, "", {}, it->second};
  }};

  Reply call(const std::string& name, const Json& args) { return callCommand(table, services.runtime, name, args); }
};

TEST_F(ImportCommands, ImportsOpenApiAndWsdlFromOneLocationField) {
  // The address is given in angle brackets, which the command has to strip. Nothing in the call
  // says which kind of description to expect; the reply's kind tells what was found.
  Reply openapi = call("import_location", {{"url", "<" + server.url("/specs/shop.yaml") + ">"}});
  ASSERT_TRUE(openapi.ok()) << openapi.error();
  EXPECT_EQ(openapi.result()["kind"], "openapi");
  const Json& service = openapi.result()["service"];
  EXPECT_EQ(service["name"], "Shop API");
  EXPECT_EQ(service["resources"].size(), 4u);
  EXPECT_EQ(service["resources"][1]["methods"][0]["requests"][0]["mediaType"], "application/json");

  Reply wsdl = call("import_location", {{"url", server.url("/wsdl/legacy.wsdl")}});
  ASSERT_TRUE(wsdl.ok()) << wsdl.error();
  EXPECT_EQ(wsdl.result()["kind"], "wsdl");
  EXPECT_EQ(wsdl.result()["interfaces"].size(), 1u);
  // The standard schemas it imports are stored with it, though nobody served them.
  EXPECT_EQ(wsdl.result()["definitions"][server.url("/wsdl/legacy.wsdl")].size(), 4u);
}

// The same location field takes collections and recordings, read once and told apart by content.
TEST_F(ImportCommands, ImportsPostmanCollectionsAndHarFromTheLocationField) {
  Reply collection = call("import_location", {{"url", server.url("/shop.postman_collection.json")}, {"asTests", true}});
  ASSERT_TRUE(collection.ok()) << collection.error();
  const Json& result = collection.result();
  EXPECT_EQ(result["kind"], "exchange");
  EXPECT_EQ(result["name"], "Shop");
  EXPECT_EQ(result["part"]["restServices"].size(), 4u);
  EXPECT_EQ(result["part"]["properties"].size(), 3u);
  EXPECT_EQ(result["part"]["testSuites"][0]["testCases"].size(), 4u);
  EXPECT_EQ(result["imported"][0], "Shop: 10 requests in 4 REST services");
  EXPECT_EQ(result["part"]["restServices"][0]["description"], "Orders and users of the shop.");
  EXPECT_EQ(server.requests().size(), 1u) << "the document is loaded once";

  Reply har = call("import_location", {{"url", server.url("/shop.har")}, {"asMock", true}});
  ASSERT_TRUE(har.ok()) << har.error();
  EXPECT_EQ(har.result()["part"]["mockServices"].size(), 1u);
  EXPECT_TRUE(har.result()["part"]["testSuites"].empty());

  EXPECT_THAT(call("import_location", {{"url", server.url("/broken.postman_collection.json")}}).error(),
              HasSubstr("the file is not JSON"));
}

TEST_F(ImportCommands, SendsCredentialsForEveryDocumentAndReportsRefusals) {
  Json bearer = {{"kind", "bearer"}, {"token", "t0k"}};
  Reply allowed = call("import_location", {{"url", server.url("/private/shop.yaml")}, {"auth", bearer}});
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  // The second file came through the same loader, with the token.
  EXPECT_THAT(allowed.result()["service"].dump(), HasSubstr("Bremen"));
  // The scheme in capitals is the same scheme: the token goes along.
  std::string upper = server.url("/private/shop.yaml");
  // Only the first four characters change; host, port and path stay the same.
  upper.replace(0, 4, "HTTP");
  Reply capitals = call("import_location", {{"url", upper}, {"auth", bearer}});
  EXPECT_TRUE(capitals.ok()) << capitals.error();

  Json wrong = {{"kind", "bearer"}, {"token", "nope"}};
  Reply refused = call("import_location", {{"url", server.url("/private/shop.yaml")}, {"auth", wrong}});
  ASSERT_FALSE(refused.ok());
  // The message has to name the address that refused as well as the status, since an import can
  // load several documents.
  EXPECT_EQ(refused.error(), server.url("/private/shop.yaml") + " returned HTTP 401 Unauthorized");

  Reply without = call("import_location", {{"url", server.url("/private/shop.yaml")}});
  ASSERT_FALSE(without.ok());
  EXPECT_THAT(without.error(), HasSubstr("HTTP 401"));

  // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
  // without leaving the machine.
  Reply unreachable = call("import_location", {{"url", "http://127.0.0.1:1/x.yaml"}});
  EXPECT_FALSE(unreachable.ok());
  // The address is one the server answers, so the failure comes from auth being a bare string
  // instead of an object.
  Reply badAuth = call("import_location", {{"url", server.url("/specs/shop.yaml")}, {"auth", "basic"}});
  EXPECT_THAT(badAuth.error(), HasSubstr("invalid args `auth`"));
}

// Runs the same project through both inputs, then through the project commands, to show that the
// converted record is one the rest of the program can take.
TEST_F(ImportCommands, ConvertsSoapUiProjectsFromTextOrFile) {
  std::string path = std::string(VELMORA_FIXTURES) + "/imports/soapui/shop-soapui-project.xml";
  Reply fromFile = call("soapui_import", {{"path", path}});
  ASSERT_TRUE(fromFile.ok()) << fromFile.error();
  EXPECT_EQ(fromFile.result()["project"]["name"], "Shop");
  EXPECT_EQ(fromFile.result()["imported"][0], "1 SOAP interface with 2 operations");
  EXPECT_EQ(fromFile.result()["skipped"].size(), 7u);

  Reply fromText = call("soapui_import", {{"text", fixture("imports/soapui/shop-soapui-project.xml")}});
  ASSERT_TRUE(fromText.ok()) << fromText.error();
  // The same content must give the same summary whether it came as a path or as text.
  EXPECT_EQ(fromText.result()["imported"], fromFile.result()["imported"]);
  // Ids are made anew for each import, so importing one file twice gives two distinct projects.
  EXPECT_NE(fromText.result()["project"]["id"], fromFile.result()["project"]["id"]);

  // The project is the page's record: project_format takes it as it is.
  Reply formatted = call("project_format", {{"project", fromFile.result()["project"]}});
  ASSERT_TRUE(formatted.ok()) << formatted.error();
  Reply parsed = call("project_parse", {{"text", formatted.result()}});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Equality after formatting and parsing shows that the converter leaves out no field the model
  // would fill in, and adds none it would drop.
  EXPECT_EQ(parsed.result(), fromFile.result()["project"]);

  // Well-formed XML with the wrong root element gets a message about the expected format, not a
  // parser error.
  EXPECT_EQ(call("soapui_import", {{"text", "<project/>"}}).error(),
            "Not a SoapUI project file (expected <con:soapui-project>).");
  // A file that cannot be read is reported with its path.
  EXPECT_THAT(call("soapui_import", {{"path", "/nonexistent/p.xml"}}).error(), HasSubstr("/nonexistent/p.xml"));
}

}  // namespace
}  // namespace velmora::api
