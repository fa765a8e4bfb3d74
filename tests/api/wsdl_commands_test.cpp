// wsdl_import and sample_message through the command table, with descriptions served by a
// loopback server and read from files.
#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "support/loopback_server.h"
#include "command_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <map>
#include <sstream>

namespace velmora::api {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Imports service descriptions and generates sample messages through the command table, reading
// documents from fixture files, from a loopback server or from a stored set passed along with the
// call. The server hands out the same fixture texts under `/svc/`, and again under `/private/` for
// requests with the right token. Tests compare the returned records and error texts, and count
// requests where it matters that a document is fetched once.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(VELMORA_FIXTURES) + "/wsdl/" + relative, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string here, so a wrong path shows up only later,
  // as a failing import.
  text << in.rdbuf();
  return text.str();
}

// The orders description under /svc/, with its schemas one and two folders away.
std::map<std::string, std::string> servedFiles() {
  // The paths repeat the folder layout of the fixtures, because the documents refer to each other
  // by relative addresses.
  return {{"/svc/orders.wsdl", fixture("orders/orders.wsdl")},
          {"/svc/types/orders.xsd", fixture("orders/types/orders.xsd")},
          {"/svc/common.xsd", fixture("orders/common.xsd")}};
}

struct WsdlCommands : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
  // Declared before the server, whose handler reads it: it is ready before the first request and
  // outlives the server. Tests may change it, and the next request sees the change.
  std::map<std::string, std::string> files = servedFiles();
  LoopbackServer server{[this](const ServedRequest& request) {
    // The header must be there exactly once with this value; none, a different one or two of them
    // all give 401.
    if (request.target.rfind("/private/", 0) == 0 && request.values("Authorization") != std::vector<std::string>{"Bearer t0k"})
      return ServedResponse{401, "", {}, ""};
    // `/private/` is nine characters long, so `/private/types/orders.xsd` becomes
    // `/svc/types/orders.xsd`. Relative imports stay below `/private/` and therefore need the
    // token as well.
    std::string path = request.target.rfind("/private/", 0) == 0 ? "/svc/" + request.target.substr(9) : request.target;
    auto it = files.find(path);
    if (it == files.end()) return ServedResponse{404, "", {}, ""};
    return ServedResponse{200, "", {{"Content-Type", "text/xml"}}, it->second};
  }};

  Reply call(const std::string& name, const Json& args) {
    return callCommand(table, services.runtime, name, args);
  }
};

TEST_F(WsdlCommands, ImportsAServedDescriptionWithItsSchemasAsProjectRecords) {
  Reply reply = call("wsdl_import", {{"url", server.url("/svc/orders.wsdl")}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json& result = reply.result();
  std::string wsdlUrl = server.url("/svc/orders.wsdl");

  // One interface for each SOAP binding of the description, the 1.1 binding first.
  ASSERT_EQ(result["interfaces"].size(), 2u);
  const Json& soap11 = result["interfaces"][0];
  EXPECT_EQ(soap11["name"], "OrderSoap");
  EXPECT_EQ(soap11["soapVersion"], "1.1");
  EXPECT_EQ(soap11["bindingName"], "{urn:orders}OrderSoap");
  EXPECT_EQ(soap11["definitionUrl"], wsdlUrl);
  EXPECT_EQ(soap11["endpoints"], Json::array({"http://example.invalid/orders"}));
  // 36 characters is the length of a UUID in text form: 32 hex digits and four hyphens.
  EXPECT_EQ(soap11["id"].get<std::string>().size(), 36u);
  ASSERT_EQ(soap11["operations"].size(), 3u);
  const Json& getOrder = soap11["operations"][2];
  EXPECT_EQ(getOrder["name"], "getOrder");
  EXPECT_EQ(getOrder["soapAction"], "urn:orders/getOrder");
  EXPECT_EQ(getOrder["documentation"], "Reads one order.");
  // An operation without documentation has no such member at all, rather than an empty one.
  EXPECT_FALSE(soap11["operations"][1].contains("documentation"));
  const Json& request = getOrder["requests"][0];
  EXPECT_EQ(request["name"], "Request 1");
  EXPECT_EQ(request["endpoint"], "http://example.invalid/orders");
  EXPECT_EQ(request["timeoutMs"], 60000);
  // The blanks matter: three for each level, so the element inside the body is indented by six and
  // its child by nine. The question mark stands for a value still to be filled in.
  EXPECT_THAT(request["body"].get<std::string>(), HasSubstr("      <tns:GetOrder>\n         <tns:id>?</tns:id>\n"));

  // All three documents stored under the description's address, in load order.
  ASSERT_EQ(result["definitions"].size(), 1u);
  const Json& stored = result["definitions"][wsdlUrl];
  // The position is checked below, with the description itself first and each schema after the
  // document that led to it.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["url"], wsdlUrl);
  EXPECT_EQ(stored[1]["url"], server.url("/svc/types/orders.xsd"));
  EXPECT_EQ(stored[2]["url"], server.url("/svc/common.xsd"));
  EXPECT_EQ(stored[2]["content"], files["/svc/common.xsd"]);
  EXPECT_EQ(server.requests().size(), 3u) << "each document fetched once";
}

TEST_F(WsdlCommands, SendsTheGivenCredentialsWithEveryFetch) {
  Reply without = call("wsdl_import", {{"url", server.url("/private/orders.wsdl")}});
  // The first line names the address that could not be loaded, the second gives the reason.
  EXPECT_EQ(without.error(), "Loading failed: " + server.url("/private/orders.wsdl") + "\n" +
                                 server.url("/private/orders.wsdl") + " lieferte HTTP 401 Unauthorized");
  Reply with = call("wsdl_import", {{"url", server.url("/private/orders.wsdl")}, {"auth", {{"kind", "bearer"}, {"token", "t0k"}}}});
  ASSERT_TRUE(with.ok()) << with.error();
  // Three documents arrive only if both schema fetches carried the token too, since each request
  // under `/private/` is checked by itself.
  EXPECT_EQ(with.result()["definitions"].begin()->size(), 3u);
  // Refused credentials are told as the import dialog tells them.
  Reply wrong = call("wsdl_import", {{"url", server.url("/private/orders.wsdl")}, {"auth", {{"kind", "bearer"}, {"token", "no"}}}});
  EXPECT_EQ(wrong.error(), "Loading failed: " + server.url("/private/orders.wsdl") + "\n" +
                               server.url("/private/orders.wsdl") + " returned HTTP 401 Unauthorized");
}

// Credentials go to http(s) addresses in any letter case; a file is read as it is; null means none.
TEST_F(WsdlCommands, CredentialsOnlyForHttpAddresses) {
  const std::string file = std::string(VELMORA_FIXTURES) + "/wsdl/calc-rpc.wsdl";
  const Json bearer = {{"kind", "bearer"}, {"token", "t0k"}};
  // Replaces the four letters `http` and leaves the rest alone. The import can succeed only if the
  // token is still sent, because the path is a private one.
  const std::string shouted = "HTTP" + server.url("/private/orders.wsdl").substr(4);
  for (const Json& args : {Json{{"url", file}, {"auth", bearer}}, Json{{"url", file}, {"auth", nullptr}},
                           Json{{"url", shouted}, {"auth", bearer}}}) {
    Reply reply = call("wsdl_import", args);
    EXPECT_TRUE(reply.ok()) << args.dump() << "\n" << reply.error();
  }
}

TEST_F(WsdlCommands, ReportsMissingImportsAndUnreachableAddressesInTheInterfaceLanguage) {
  // The server looks documents up at request time, so the schema now gives 404 while the
  // description and the other schema still load. The error names the schema, not the description
  // that was asked for.
  files.erase("/svc/common.xsd");
  Reply missing = call("wsdl_import", {{"url", server.url("/svc/orders.wsdl")}});
  EXPECT_THAT(missing.error(), StartsWith("Loading failed: " + server.url("/svc/common.xsd") + "\n"));

  ASSERT_TRUE(call("set_language", {{"language", "de"}}).ok());
  Reply unreachable = call("wsdl_import", {{"url", "http://127.0.0.1:1/none.wsdl"}});
  // Only the first line is compared; the reason for the failed connection follows it.
  EXPECT_THAT(unreachable.error(), StartsWith("Laden fehlgeschlagen: http://127.0.0.1:1/none.wsdl\n"));
}

TEST_F(WsdlCommands, ImportsFromAFilePath) {
  Reply reply = call("wsdl_import", {{"url", std::string(VELMORA_FIXTURES) + "/wsdl/calc-rpc.wsdl"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.result()["interfaces"][0]["name"], "CalcRpc");
  // A plain path is accepted as input, but the record holds it as a file URL.
  EXPECT_THAT(reply.result()["interfaces"][0]["definitionUrl"].get<std::string>(), StartsWith("file:///"));
}

TEST_F(WsdlCommands, SampleMessageWritesRequestsAndResponses) {
  // The same arguments are changed step by step from here on, so each check depends on the ones
  // before it. `kind` is still "response" when the operation becomes Cancel.
  Json args = {{"url", server.url("/svc/orders.wsdl")}, {"operation", "getOrder"}, {"kind", "response"}};
  Reply response = call("sample_message", args);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_THAT(response.result().get<std::string>(), HasSubstr("<tns:GetOrderResponse>"));
  args["operation"] = "Cancel";
  // An operation without a response is no error; the call succeeds with an empty text.
  EXPECT_EQ(call("sample_message", args).result(), "") << "one-way: no response";
  args["kind"] = "request";
  EXPECT_THAT(call("sample_message", args).result().get<std::string>(), HasSubstr("<tns:Cancel id=\"?\"/>"));
  args["operation"] = "nothing";
  EXPECT_EQ(call("sample_message", args).error(), "The WSDL has no operation nothing.");
  args["kind"] = "both";
  // The operation is still the unknown one, yet the error is about `kind`: arguments are decoded
  // before the operation is looked up.
  EXPECT_THAT(call("sample_message", args).error(), StartsWith("invalid args `kind` for command `sample_message`"));
}

TEST_F(WsdlCommands, SampleMessageForAGivenBindingUsesItsSoapVersion) {
  Json args = {{"url", server.url("/svc/orders.wsdl")}, {"operation", "getOrder"}, {"kind", "request"}};
  // The prefix tells the versions apart: `soapenv` for SOAP 1.1, `soap` with the 2003 namespace
  // for SOAP 1.2.
  EXPECT_THAT(call("sample_message", args).result().get<std::string>(), StartsWith("<soapenv:Envelope"))
      << "without a binding: the first interface";
  // A binding may be given with its namespace in braces or by its local name alone.
  for (const char* binding : {"{urn:orders}OrderSoap12", "OrderSoap12"}) {
    args["bindingName"] = binding;
    Reply reply = call("sample_message", args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_THAT(reply.result().get<std::string>(),
                StartsWith("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""))
        << binding;
  }
  args["bindingName"] = "{urn:orders}Nothing";
  // `getOrder` exists, but not in a binding of that name, and the text is the same as for an
  // unknown operation.
  EXPECT_EQ(call("sample_message", args).error(), "The WSDL has no operation getOrder.");
}

// Regenerating offline: the project's stored documents serve the description, nothing is fetched
// (the address is one no server answers).
TEST_F(WsdlCommands, SampleMessageReadsTheStoredDocumentsWithoutTheNetwork) {
  const std::string base = "http://127.0.0.1:1/svc/";
  // Same record shape as the import returns, an address with its content. The addresses must match
  // what the relative references resolve to from `base`, otherwise a document is not found.
  Json stored = Json::array({{{"url", base + "orders.wsdl"}, {"content", files["/svc/orders.wsdl"]}},
                             {{"url", base + "types/orders.xsd"}, {"content", files["/svc/types/orders.xsd"]}},
                             {{"url", base + "common.xsd"}, {"content", files["/svc/common.xsd"]}}});
  struct Case {
    const char* binding;
    const char* kind;
    const char* expected;
  };
  for (const Case& c : {Case{"{urn:orders}OrderSoap", "request", "<tns:GetOrder>"},
                        Case{"{urn:orders}OrderSoap12", "request", "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""},
                        Case{"{urn:orders}OrderSoap", "response", "<tns:GetOrderResponse>"}}) {
    Json args = {{"url", base + "orders.wsdl"}, {"operation", "getOrder"}, {"kind", c.kind},
                 {"bindingName", c.binding}, {"definitions", stored}};
    Reply reply = call("sample_message", args);
    ASSERT_TRUE(reply.ok()) << c.binding << " " << reply.error();
    EXPECT_THAT(reply.result().get<std::string>(), HasSubstr(c.expected)) << c.binding << " " << c.kind;
  }

  // A stored set missing a schema fails with the not-cached text instead of going to the network.
  Json partial = Json::array({stored[0], stored[1]});
  Reply missing = call("sample_message", {{"url", base + "orders.wsdl"}, {"operation", "getOrder"},
                                          {"kind", "request"}, {"definitions", partial}});
  // The description and the first schema are found, and the load stops at the second. The address
  // appears twice, once as what failed and once in the reason.
  EXPECT_EQ(missing.error(), "Loading failed: " + base + "common.xsd\nNot in the stored WSDL cache: " + base + "common.xsd");
  // A record without `content` is refused while decoding, before any document is looked up.
  EXPECT_THAT(call("sample_message", {{"url", base + "orders.wsdl"}, {"operation", "getOrder"}, {"kind", "request"},
                                      {"definitions", Json::array({{{"url", base}}})}})
                  .error(),
              StartsWith("invalid args `definitions`"));
}

}  // namespace
}  // namespace velmora::api
