// Expansion and scripts, each side by side with a peer in the same run:
//  1. a request body with 50 placeholders expanded in place, against node replacing the same
//     placeholders from a map (a regular expression and a lookup);
//  2. the same body with 50 inline expressions through the expression worker, against node
//     evaluating the same 50 expressions with `new Function`;
//  3. a trivial script through `runScript`, against bare JavaScriptCore evaluating the same code
//     in a fresh context in this process (the floor).
// Prints rates and velmora's time divided by the peer's (below 1: faster than the peer).
#include "core/execution/expression_worker.h"
#include "core/execution/script_sandbox.h"

#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace velmora::execution;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs `script` with node and reads the seconds per iteration it prints; negative without node.
double nodeSecondsPerIteration(const std::string& script) {
  const std::string path = "/tmp/velmora_execution_bench.js";
  std::ofstream(path) << script;
  FILE* pipe = ::popen(("node " + path + " 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  double value = -1;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = -1;
  ::pclose(pipe);
  return value;
}

void report(const char* what, double ours, double peer, const char* peerName) {
  std::printf("%-40s %12.0f/s   %s %12.0f/s   ratio %.2f\n", what, 1 / ours, peerName, peer > 0 ? 1 / peer : 0,
              peer > 0 ? ours / peer : 0);
}

}  // namespace

int main() {
  ExpansionSnapshot snapshot;
  std::string body = "<Envelope><Body>";
  std::string expressions = "<Envelope><Body>";
  std::string nodeValues = "{";
  for (int i = 0; i < 50; ++i) {
    const std::string name = "p" + std::to_string(i);
    snapshot.scopes["Project"][name] = "value" + std::to_string(i);
    body += "<f" + std::to_string(i) + ">${#Project#" + name + "}</f" + std::to_string(i) + ">";
    expressions += "<e>${=" + std::to_string(i) + " * 2 + 1}</e>";
    nodeValues += "'" + name + "':'value" + std::to_string(i) + "',";
  }
  body += "</Body></Envelope>";
  expressions += "</Body></Envelope>";
  nodeValues += "}";

  // 1. Plain placeholders.
  constexpr int plainRuns = 20000;
  auto start = Clock::now();
  std::size_t sink = 0;
  for (int i = 0; i < plainRuns; ++i) sink += expandText(body, snapshot).text.size();
  const double plain = seconds(start) / plainRuns;
  const double nodePlain = nodeSecondsPerIteration(
      "const v=" + nodeValues + ";const body='" + body + "';let n=0;const t=process.hrtime.bigint();"
      "for(let i=0;i<" + std::to_string(plainRuns) + ";i++){n+=body.replace(/\\$\\{#Project#([^}]*)\\}/g,(m,k)=>v[k]??'').length}"
      "console.log(Number(process.hrtime.bigint()-t)/1e9/" + std::to_string(plainRuns) + ");");
  report("body with 50 placeholders", plain, nodePlain, "node");

  // 2. Inline expressions through the worker.
  ExpressionWorker worker;
  worker.expandAll({expressions}, snapshot, velmora::text::Language::en);  // start-up outside the timing
  constexpr int expressionRuns = 300;
  start = Clock::now();
  for (int i = 0; i < expressionRuns; ++i)
    sink += worker.expandAll({expressions}, snapshot, velmora::text::Language::en).at(0).text.size();
  const double inlineTime = seconds(start) / expressionRuns;
  std::string nodeCodes = "[";
  for (int i = 0; i < 50; ++i) nodeCodes += "'return (" + std::to_string(i) + " * 2 + 1)',";
  nodeCodes += "]";
  const double nodeInline = nodeSecondsPerIteration(
      "const codes=" + nodeCodes + ";let n=0;const t=process.hrtime.bigint();for(let i=0;i<" +
      std::to_string(expressionRuns) + ";i++){for(const c of codes){n+=String(new Function('Date','context',c)(Date,{})).length}}"
      "console.log(Number(process.hrtime.bigint()-t)/1e9/" + std::to_string(expressionRuns) + ");");
  report("body with 50 inline expressions", inlineTime, nodeInline, "node");

  // 3. Trivial scripts.
  const std::string code = "log.info('x'); testCase.setPropertyValue('a', 1); return 42";
  ScriptSandbox sandbox;
  ScriptRequest request;
  request.code = code;
  sandbox.runScript(request, velmora::text::Language::en);
  constexpr int scriptRuns = 1000;
  start = Clock::now();
  for (int i = 0; i < scriptRuns; ++i) sink += sandbox.runScript(request, velmora::text::Language::en).result->size();
  const double script = seconds(start) / scriptRuns;
  const std::string bare = "(function(){ var log={info(){}}, testCase={setPropertyValue(){}}; " + code + " })()";
  start = Clock::now();
  for (int i = 0; i < scriptRuns; ++i) {
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    JSStringRef source = JSStringCreateWithUTF8CString(bare.c_str());
    JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 1, nullptr);
    sink += value ? 1 : 0;
    JSStringRelease(source);
    JSGlobalContextRelease(context);
  }
  const double floor = seconds(start) / scriptRuns;
  report("trivial script (runScript)", script, floor, "bare JSC");
  std::printf("script step: %.3f ms each\n", script * 1000);
  return sink == 0;
}
