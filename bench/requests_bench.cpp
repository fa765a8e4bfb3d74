// Sending and reading answers, each side by side with a peer in the same run:
//  1. a REST request with 50 placeholders, sent with sendRestRequest, against a bare
//     http_request of the already expanded request (the cost of expansion, headers and record);
//  2. the same for a SOAP request with a 100 KB body;
//  3. the Pretty text of a 20 MB XML body (parse check and prettyXml) against xmllint --format;
//  4. the Pretty text of a 20 MB JSON body against jq .
// Prints times and velmora's time divided by the peer's (below 1: faster than the peer).
#include "best_time.h"
#include "core/requests/response.h"
#include "core/requests/rest.h"
#include "core/requests/soap.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "support/loopback_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

namespace {

using namespace velmora;
using requests::Exchange;

void report(const char* what, double ours, double peer, const char* peerName) {
  std::printf("%-44s %10.3f ms   %-16s %10.3f ms   ratio %.2f\n", what, ours, peerName, peer, peer > 0 ? ours / peer : 0);
}

template <typename Start>
void waitFor(Start start) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  start([done] { done->set_value(); });
  future.wait();
}

// The mean milliseconds of one call of `once` over `rounds`, best of three series.
double perCall(const std::function<void()>& once, int rounds) {
  return bench::bestMs([&] {
           for (int i = 0; i < rounds; ++i) once();
         }) /
         rounds;
}

void compareSends(const char* what, net::HttpClient& http, const std::function<requests::Prepared()>& prepare,
                  const std::function<void(std::function<void()>)>& sendOurs) {
  const net::HttpRequest expanded = *prepare().request;
  auto bare = [&] {
    waitFor([&](auto finished) { net::httpRequest(http, expanded, [finished](net::HttpOutcome) { finished(); }); });
  };
  auto ours = [&] { waitFor([&](auto finished) { sendOurs(finished); }); };
  for (int i = 0; i < 20; ++i) bare(), ours();  // warm the connection pool
  // One call of each in turn, so load from elsewhere falls on both alike; best of five rounds.
  using Clock = std::chrono::steady_clock;
  double oursMs = 1e300;
  double bareMs = 1e300;
  for (int round = 0; round < 5; ++round) {
    Clock::duration oursTotal{};
    Clock::duration bareTotal{};
    for (int i = 0; i < 100; ++i) {
      auto start = Clock::now();
      ours();
      auto middle = Clock::now();
      bare();
      bareTotal += Clock::now() - middle;
      oursTotal += middle - start;
    }
    oursMs = std::min(oursMs, std::chrono::duration<double, std::milli>(oursTotal).count() / 100);
    bareMs = std::min(bareMs, std::chrono::duration<double, std::milli>(bareTotal).count() / 100);
  }
  report(what, oursMs, bareMs, "http_request");
  std::printf("  of which expanding and building alone: %.3f ms\n", perCall([&] { prepare(); }, 200));
}

double peerMs(const std::string& command) {
  return bench::bestMs([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  });
}

}  // namespace

int main() {
  net::HttpClient http;
  test_support::LoopbackServer server([](const test_support::ServedRequest&) {
    return test_support::ServedResponse{200, "", {{"Content-Type", "application/json"}}, "{\"ok\":true}"};
  });
  requests::SendDependencies deps{&http, nullptr, text::Language::en};
  execution::ExpansionSnapshot snapshot;
  snapshot.scopes["Project"]["host"] = server.url("");

  model::RestRequest rest;
  rest.endpoint = "${#Project#host}";
  for (int i = 0; i < 50; ++i) {
    const std::string name = "p" + std::to_string(i);
    snapshot.scopes["Project"][name] = "value " + std::to_string(i);
    rest.params.push_back({name, "${#Project#" + name + "}", model::ParamStyle::query, false});
  }
  compareSends(
      "REST send, 50 placeholders", http,
      [&] { return requests::prepareRestRequest("GET", "/items", rest, std::nullopt, snapshot, deps); },
      [&](std::function<void()> finished) {
        requests::sendRestRequest("GET", "/items", rest, std::nullopt, snapshot, deps, nullptr,
                                  [finished](Exchange) { finished(); });
      });

  model::SoapRequest soap;
  soap.endpoint = "${#Project#host}/soap";
  soap.body = "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Body><r id='${#Project#p1}'>";
  while (soap.body.size() < 100 * 1024) soap.body += "<item id='17'>some text of the order</item>";
  soap.body += "</r></e:Body></e:Envelope>";
  const requests::SoapSettings settings{"1.1", "urn:op", std::nullopt};
  compareSends(
      "SOAP send, 100 KB body", http, [&] { return requests::prepareSoapRequest(soap, settings, snapshot, deps); },
      [&](std::function<void()> finished) {
        requests::sendSoapRequest(soap, settings, snapshot, deps, nullptr, [finished](Exchange) { finished(); });
      });

  std::string xml = "<?xml version='1.0'?><orders>";
  std::string json = "[";
  for (int i = 0; xml.size() < 20 * 1024 * 1024; ++i) {
    const std::string n = std::to_string(i);
    xml += "<order id='" + n + "'><customer>Customer " + n + "</customer><lines><line qty='2'>Widget</line>"
           "<line qty='1'>Gadget &amp; more</line></lines><note/></order>";
  }
  xml += "</orders>";
  for (int i = 0; json.size() < 20 * 1024 * 1024; ++i) {
    const std::string n = std::to_string(i);
    json += std::string(i ? "," : "") + "{\"id\":" + n + ",\"customer\":\"Customer " + n +
            "\",\"lines\":[{\"qty\":2,\"item\":\"Widget\"},{\"qty\":1.5,\"item\":\"Gadget \\u00e4\"}],\"note\":null}";
  }
  json += "]";
  std::ofstream("/tmp/velmora_requests_bench.xml") << xml;
  std::ofstream("/tmp/velmora_requests_bench.json") << json;

  const double xmlOurs = bench::bestMs([&] {
    const std::string pretty = requests::prettyBody(requests::BodyKind::xml, xml);
    if (pretty.size() < xml.size()) std::fprintf(stderr, "XML was not pretty-printed\n");
  });
  report("Pretty XML, 20 MB", xmlOurs, peerMs("xmllint --format /tmp/velmora_requests_bench.xml > /dev/null"),
         "xmllint --format");
  std::printf("  of which the parse check alone: %.3f ms\n", bench::bestMs([&] { requests::isXml(xml); }));
  const double jsonOurs = bench::bestMs([&] {
    const std::string pretty = requests::prettyBody(requests::BodyKind::json, json);
    if (pretty.size() < json.size()) std::fprintf(stderr, "JSON was not pretty-printed\n");
  });
  report("Pretty JSON, 20 MB", jsonOurs, peerMs("jq . /tmp/velmora_requests_bench.json > /dev/null"), "jq .");
  std::remove("/tmp/velmora_requests_bench.xml");
  std::remove("/tmp/velmora_requests_bench.json");
}
