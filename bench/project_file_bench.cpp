// Reading and writing a large generated project file (thousands of requests and steps, several
// MB), side by side with plain yaml-cpp on the same text: YAML::Load for reading, yaml-cpp's
// emitter of the loaded nodes for writing. The best of a few runs counts. Prints our time
// divided by the peer's (our reader adds the tree, the checks and the records on top of the parse).
#include "best_time.h"
#include "core/model/new_records.h"
#include "core/persistence/project_file.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using velmora::bench::bestMs;

using namespace velmora;
using Clock = std::chrono::steady_clock;
constexpr int runs = 3;

// The note holds a colon with a space, double quotes and a space before #, all of which can carry
// meaning in YAML, so the writer has to quote or block-format the text and the reader has to undo
// that.
std::string envelope(int n) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
         "  <soap:Body>\n    <getOrder>\n      <id>" + std::to_string(n) + "</id>\n"
         "      <note>Bestellung: \"eilig\" #" + std::to_string(n) + "</note>\n    </getOrder>\n  </soap:Body>\n"
         "</soap:Envelope>\n";
}

model::Project generate(int interfaces, int operations, int requests, int suites, int cases, int steps) {
  model::Project p;
  p.id = model::newId();
  p.name = "Benchmark";
  p.properties = {{"host", "localhost"}, {"port", "8080"}};
  // Shared by interface requests and test steps, so no two envelopes are alike; with main's
  // arguments it runs from 1 to 7000.
  int n = 0;
  for (int i = 0; i < interfaces; ++i) {
    // The values are given by position, so reordering the fields of the model's records would
    // change what they mean here.
    model::SoapInterface interface{model::newId(), "Binding" + std::to_string(i), "1.1", "{urn:b}B", "http://h/" + std::to_string(i) + "?wsdl", {"http://h/ws"}, {}};
    for (int o = 0; o < operations; ++o) {
      model::SoapOperation operation{model::newId(), "op" + std::to_string(o), "urn:op" + std::to_string(o), std::nullopt, {}};
      for (int r = 0; r < requests; ++r)
        operation.requests.push_back({model::newId(), "Request " + std::to_string(r + 1), "http://h/ws", envelope(++n),
                                      {{"X-Trace", "1", true}}, 60000, std::nullopt});
      interface.operations.push_back(std::move(operation));
    }
    // Has to come before the move below, as it still reads the interface's definitionUrl, which is
    // both the key and the address of the stored document.
    p.definitions[interface.definitionUrl] = {{interface.definitionUrl, "<definitions>\n" + std::string(2000, 'x') + "\n</definitions>\n"}};
    p.interfaces.push_back(std::move(interface));
  }
  for (int s = 0; s < suites; ++s) {
    model::TestSuite suite{model::newId(), "Suite " + std::to_string(s), false, {}, {}};
    for (int c = 0; c < cases; ++c) {
      model::TestCase testCase;
      testCase.id = model::newId();
      testCase.name = "Case " + std::to_string(c);
      for (int k = 0; k < steps; ++k) {
        model::TestStep step;
        step.id = model::newId();
        step.name = "Step " + std::to_string(k);
        model::RequestStep body;
        // Repeats the step's id and name in its request, so both must be set before this line.
        body.request = {step.id, step.name, "http://h/ws", envelope(++n), {}, 30000, std::nullopt};
        model::Assertion contains;
        contains.type = model::AssertionType::contains;
        contains.name = "Contains";
        // Occurs in each generated envelope.
        contains.token = "<id>";
        body.assertions = {contains};
        step.body = std::move(body);
        testCase.steps.push_back(std::move(step));
      }
      suite.testCases.push_back(std::move(testCase));
    }
    p.testSuites.push_back(std::move(suite));
  }
  return p;
}

void report(const char* what, double ours, double peer) {
  std::printf("%-44s %9.1f ms  peer %9.1f ms  ratio %.2f\n", what, ours, peer, ours / peer);
}

}  // namespace

int main() {
  model::Project project = generate(20, 25, 8, 10, 20, 15);  // 4000 requests, 3000 steps
  // Our own writer produces the text that both readers then parse, so they work on identical
  // input.
  std::string text = persistence::formatProject(project);
  std::printf("project file: %.1f MB\n", static_cast<double>(text.size()) / (1024.0 * 1024.0));

  // The baseline stops at yaml-cpp's node tree, without building any project records.
  double peerParse = bestMs([&] { YAML::Node node = YAML::Load(text); });
  double oursRead = bestMs([&] {
    auto result = persistence::parseProject(text, text::Language::en);
    // A rejected text ends the benchmark, since the time of a parse that gave up early would look
    // like a good result.
    if (!result.ok()) std::abort();
  });
  report("read (parseProject / YAML::Load)", oursRead, peerParse);

  // Loaded outside the timed part, so the peer is charged for emitting alone.
  YAML::Node loaded = YAML::Load(text);
  double peerEmit = bestMs([&] {
    // A new emitter for each run, because an emitter keeps appending to the output it already
    // holds.
    YAML::Emitter emitter;
    emitter << loaded;
    if (!emitter.good()) std::abort();
  });
  double oursWrite = bestMs([&] {
    // Starts from the records rather than from YAML nodes, so turning the model into YAML is part
    // of our time.
    std::string out = persistence::formatProject(project);
    if (out.empty()) std::abort();
  });
  report("write (formatProject / YAML::Emitter)", oursWrite, peerEmit);
  return 0;
}
