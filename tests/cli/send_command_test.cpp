// `velmora-cli send` as a script runs it: a project file, a local server, exit codes and the
// split of body (standard output) and status (standard error).
#include "cli/cli_process.h"
#include "support/loopback_server.h"
#include "support/oauth_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using velmora::test_support::CliRun;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;
using velmora::test_support::runCli;
using ::testing::HasSubstr;

const std::string project = std::string(VELMORA_FIXTURES) + "/send/shop-send.velmora.yaml";

// Canned replies chosen by request target. /soap answers HTTP 200 with a SOAP fault inside and an
// unknown target gets 404, so the table below can check that both end in exit code 1.
ServedResponse answer(const ServedRequest& request) {
  if (request.target == "/orders/7") return {200, "", {{"Content-Type", "application/json"}}, "{\"id\":7}"};
  if (request.target == "/soap")
    return {200, "", {{"Content-Type", "text/xml"}},
            "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Body><e:Fault>"
            "<faultcode>e:Server</faultcode><faultstring>no stock</faultstring></e:Fault></e:Body></e:Envelope>"};
  return {404, "", {}, "missing"};
}

TEST(SendCommand, ExitCodesAndOutputs) {
  LoopbackServer server(answer);
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  const struct {
    std::vector<std::string> arguments;
    int exit;
    const char* out;
    const char* err;
  } cases[] = {
      {{"send", project, "Orders/orders/{id}/GET/Request 1", "--env", "Local"}, 0, "{\"id\":7}\n", "HTTP 200 OK"},
      {{"send", project, "5a1e0d3c-0000-4000-8000-000000000023", "--env", "Local"}, 0, "{\"id\":7}\n", "HTTP 200 OK"},
      {{"send", project, "Orders/Order/GET/Request 2", "--env", "Local"}, 1, "missing\n", "HTTP 404 Not Found"},
      {{"send", project, "Orders/Order/GET/Request 2", "--env", "Local", "--json"}, 1, "{\n  \"fault\": null,", ""},
      {{"send", project, "Shop/GetOrder/Request 1", "--env", "Local"}, 1, "<e:Envelope", "SOAP-Fault: e:Server\nno stock"},
      {{"--lang", "de", "send", project, "Orders/orders/{id}/GET/Request 1"}, 1, "", "Kein Endpunkt angegeben."},
      {{"send", project, "Orders/orders/{id}/GET/Request 9", "--env", "Local"}, 2, "", "No SOAP or REST request"},
      {{"send", project, "Orders/orders/{id}/GET/Request 1", "--env", "Prod"}, 2, "", "no environment named Prod"},
      {{"send", project + ".missing", "x"}, 2, "", "shop-send.velmora.yaml.missing"},
      {{"send", std::string(VELMORA_FIXTURES) + "/runs/junit.xsd", "x"}, 2, "", "junit.xsd: "},  // not a project: named
      {{"send", project}, 2, "", "request is required"},
  };
  for (const auto& c : cases) {
    const CliRun run = runCli(c.arguments);
    const std::string what = c.arguments.size() > 2 ? c.arguments[2] : "send";
    EXPECT_EQ(run.exit, c.exit) << what << "\n" << run.err;
    if (*c.out) EXPECT_THAT(run.out, ::testing::StartsWith(c.out)) << what;
    else EXPECT_EQ(run.out, "") << what;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << what;
  }
}

TEST(SendCommand, CurlPrintsTheRequestWithoutSendingIt) {
  LoopbackServer server(answer);
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  const CliRun run = runCli({"send", project, "Shop/GetOrder/Request 1", "--env", "Local", "--curl"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "curl -X POST " + server.url("/soap") +
                         " \\\n  -H 'Content-Type: text/xml;charset=UTF-8' \\\n  -H 'SOAPAction: \"urn:shop/GetOrder\"' \\\n"
                         "  --data-raw '<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>'\n");
  // The server records what reaches it, so an empty list proves that --curl only printed.
  EXPECT_TRUE(server.requests().empty());
}

TEST(SendCommand, TheProjectsWsSecurityIsAddedUnlessARequestTurnsItOff) {
  LoopbackServer server([](const ServedRequest&) { return ServedResponse{200, "", {{"Content-Type", "text/xml"}}, "<ok/>"}; });
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  const std::string secured = std::string(VELMORA_FIXTURES) + "/send/wss-send.velmora.yaml";
  for (const char* request : {"Shop/GetOrder/Inherited", "Shop/GetOrder/Plain"}) {
    const CliRun run = runCli({"send", secured, request});
    EXPECT_EQ(run.exit, 0) << run.err;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].body, HasSubstr("<wsse:Username>anna</wsse:Username>"));
  EXPECT_THAT(requests[0].body, HasSubstr("#PasswordDigest\">"));
  EXPECT_THAT(requests[0].body, HasSubstr("<wsa:Action>urn:shop/GetOrder</wsa:Action>"));
  EXPECT_THAT(requests[0].body, HasSubstr("e:mustUnderstand=\"true\""));
  EXPECT_EQ(requests[1].body, "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>");
}

TEST(SendCommand, ATestRunSendsTheStepWithTheProjectsWsSecurity) {
  LoopbackServer server([](const ServedRequest&) { return ServedResponse{200, "", {{"Content-Type", "text/xml"}}, "<ok/>"}; });
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  const CliRun run = runCli({"run", std::string(VELMORA_FIXTURES) + "/send/wss-send.velmora.yaml"});
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/step");
  EXPECT_THAT(requests[0].body, HasSubstr("<wsse:Username>anna</wsse:Username>"));
  EXPECT_THAT(requests[0].body, HasSubstr("<wsu:Timestamp"));
}

// OAuth 2.0 from the command line: a test run fetches the token once for both steps; a wrong
// client secret fails the send (exit 1) with the server's refusal and sends nothing.
TEST(SendCommand, OAuthTokensForRunsAndSends) {
  const velmora::test_support::OAuthServer::Setup setup{VELMORA_SOURCE_DIR "/tests/peers"};
  if (!velmora::test_support::OAuthServer::installed(setup.peers)) GTEST_SKIP() << "npm oauth2-mock-server is not installed";
  velmora::test_support::TempDir folder;
  velmora::test_support::OAuthServer oauth(folder.path(), setup);
  LoopbackServer server([](const ServedRequest&) { return ServedResponse{200, "", {{"Content-Type", "application/json"}}, "[]"}; });
  const std::string file = std::string(VELMORA_FIXTURES) + "/send/oauth-send.velmora.yaml";
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  setenv("VELMORA_TEST_TOKEN_URL", oauth.url().c_str(), 1);
  setenv("VELMORA_TEST_SECRET", "s3cret", 1);
  const std::string results = (folder.path() / "results.json").string();
  const CliRun run = runCli({"run", file, "--json", results});
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].values("Authorization").at(0), ::testing::StartsWith("Bearer ey"));
  EXPECT_EQ(requests[0].values("Authorization"), requests[1].values("Authorization"));
  // The second step's header and the script read the same token through ${#OAuth2#…}.
  EXPECT_EQ("Bearer " + requests[1].values("X-Token").at(0), requests[1].values("Authorization").at(0));
  std::ifstream written(results);
  const std::string report((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_THAT(report, HasSubstr("Bearer orders"));

  setenv("VELMORA_TEST_SECRET", "not-the-secret", 1);
  const CliRun refused = runCli({"send", file, "Orders/Order/GET/Request 1"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_THAT(refused.err, HasSubstr("client id or client secret not accepted"));
  EXPECT_THAT(refused.err, HasSubstr("The request was not sent."));
  EXPECT_THAT(refused.err + refused.out, ::testing::Not(HasSubstr("not-the-secret")));
  EXPECT_EQ(server.requests().size(), 2u);

  // --save-token writes the token into the file; a later process sends with it as long as it
  // is valid, even with a secret the server would refuse (it is not asked again).
  const std::string copy = (folder.path() / "oauth-send.velmora.yaml").string();
  std::ofstream(copy) << velmora::test_support::readFile(file);
  setenv("VELMORA_TEST_SECRET", "s3cret", 1);
  const CliRun saving = runCli({"send", copy, "Orders/Order/GET/Request 1", "--save-token"});
  EXPECT_EQ(saving.exit, 0) << saving.err;
  EXPECT_THAT(saving.err, HasSubstr("OAuth 2.0 token saved in " + copy));
  const std::string saved = velmora::test_support::readFile(copy);
  EXPECT_THAT(saved, HasSubstr("    scope: orders\n    accessToken: ey"));
  EXPECT_THAT(saved, ::testing::ContainsRegex("\n    expiresAt: \"?[0-9-]+T[0-9:]+Z\"?\n"));
  setenv("VELMORA_TEST_SECRET", "not-the-secret", 1);
  const CliRun reused = runCli({"send", copy, "Orders/Order/GET/Request 1"});
  EXPECT_EQ(reused.exit, 0) << reused.err;
  requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].values("Authorization"), requests[2].values("Authorization"));

  EXPECT_EQ(runCli({"send", copy, "Orders/Order/GET/Request 1", "--save-token", "--curl"}).exit, 2);
}

}  // namespace
