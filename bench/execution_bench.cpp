// Expansion and scripts, each side by side with a peer in the same run:
//  1. a request body with 50 placeholders expanded in place, against node replacing the same
//     placeholders from a map (a regular expression and a lookup);
//  2. the same body with 50 inline expressions through the expression worker, against node
//     evaluating the same 50 expressions with `new Function`;
//  3. a trivial script through `runScript`, against bare JavaScriptCore evaluating the same code
//     in a fresh context in this process (the floor).
// Each side is timed as the best of a few rounds (the least disturbed figure on a shared
// machine). Prints rates and velmora's time divided by the peer's (below 1: faster than the peer).
// `velmora_execution_bench PART [RUNS]` runs one part (plain, inline, script) only, RUNS times
// per round, for profiling.
#include "best_time.h"
#include "core/execution/expression_worker.h"
#include "core/execution/script_sandbox.h"

#include <JavaScriptCore/JavaScript.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace velmora::execution;

constexpr int rounds = 5;
std::size_t sink = 0;

// Runs `work` (a node program body that does one round) a few rounds with node and reads the
// best seconds per iteration; negative without node.
double nodeSecondsPerIteration(const std::string& setup, const std::string& work, int runs) {
  const std::string path = "/tmp/velmora_execution_bench.js";
  std::ofstream(path) << setup << ";let n=0,best=Infinity;for(let r=0;r<" << rounds
                      << ";r++){const t=process.hrtime.bigint();for(let i=0;i<" << runs << ";i++){" << work
                      << "}best=Math.min(best,Number(process.hrtime.bigint()-t)/1e9/" << runs
                      << ")}console.log(best,n);";
  FILE* pipe = ::popen(("node " + path + " 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  double value = -1;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = -1;
  ::pclose(pipe);
  return value;
}

double secondsPerRun(const std::function<void()>& work, int runs) {
  return velmora::bench::bestMs([&] { for (int i = 0; i < runs; ++i) work(); }, rounds) / 1000 / runs;
}

void report(const char* what, double ours, double peer, const char* peerName) {
  std::printf("%-40s %12.0f/s   %s %12.0f/s   ratio %.2f\n", what, 1 / ours, peerName, peer > 0 ? 1 / peer : 0,
              peer > 0 ? ours / peer : 0);
}

struct Bodies {
  ExpansionSnapshot snapshot;
  std::string placeholders = "<Envelope><Body>";
  std::string expressions = "<Envelope><Body>";
  std::string nodeValues = "{";
  std::string nodeCodes = "[";
};

Bodies makeBodies() {
  Bodies b;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "p" + std::to_string(i);
    b.snapshot.scopes["Project"][name] = "value" + std::to_string(i);
    b.placeholders += "<f" + std::to_string(i) + ">${#Project#" + name + "}</f" + std::to_string(i) + ">";
    b.expressions += "<e>${=" + std::to_string(i) + " * 2 + 1}</e>";
    b.nodeValues += "'" + name + "':'value" + std::to_string(i) + "',";
    b.nodeCodes += "'return (" + std::to_string(i) + " * 2 + 1)',";
  }
  b.placeholders += "</Body></Envelope>";
  b.expressions += "</Body></Envelope>";
  b.nodeValues += "}";
  b.nodeCodes += "]";
  return b;
}

void plainPlaceholders(const Bodies& b, int runs) {
  const double ours = secondsPerRun([&] { sink += expandText(b.placeholders, b.snapshot).text.size(); }, runs);
  const double node = nodeSecondsPerIteration(
      "const v=" + b.nodeValues + ";const body='" + b.placeholders + "'",
      "n+=body.replace(/\\$\\{#Project#([^}]*)\\}/g,(m,k)=>v[k]?\?'').length", runs);
  report("body with 50 placeholders", ours, node, "node");
}

// Twice: with the snapshot of the batch before (repeated sends, a load test's users), and with
// a snapshot that differs in one value every batch (the worker is sent it in full).
void inlineExpressions(const Bodies& b, int runs) {
  ExpressionWorker worker;
  ExpansionSnapshot snapshot = b.snapshot;
  int batch = 0;
  const auto expand = [&] {
    sink += worker.expandAll({b.expressions}, snapshot, velmora::text::Language::en).at(0).text.size();
  };
  const auto expandChanged = [&] {
    snapshot.scopes["TestCase"]["batch"] = std::to_string(++batch);
    expand();
  };
  expand();  // start-up outside the timing
  const double same = secondsPerRun(expand, runs);
  const double changed = secondsPerRun(expandChanged, runs);
  const double node = nodeSecondsPerIteration(
      "const codes=" + b.nodeCodes, "for(const c of codes){n+=String(new Function('Date','context',c)(Date,{})).length}",
      runs);
  report("body with 50 inline expressions", same, node, "node");
  report("  the same, snapshot changed each batch", changed, node, "node");
}

void trivialScripts(int runs) {
  const std::string code = "log.info('x'); testCase.setPropertyValue('a', 1); return 42";
  ScriptSandbox sandbox;
  ScriptRequest request;
  request.code = code;
  const auto run = [&] { sink += sandbox.runScript(request, velmora::text::Language::en).result->size(); };
  run();
  const double ours = secondsPerRun(run, runs);
  const std::string bare = "(function(){ var log={info(){}}, testCase={setPropertyValue(){}}; " + code + " })()";
  const double floor = secondsPerRun(
      [&] {
        JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
        JSStringRef source = JSStringCreateWithUTF8CString(bare.c_str());
        JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 1, nullptr);
        sink += value ? 1 : 0;
        JSStringRelease(source);
        JSGlobalContextRelease(context);
      },
      runs);
  report("trivial script (runScript)", ours, floor, "bare JSC");
  std::printf("script step: %.3f ms each\n", ours * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 0;
  const auto wanted = [&](const char* part) { return only.empty() || only == part; };
  const auto count = [&](int usual) { return runs > 0 ? runs : usual; };
  const Bodies bodies = makeBodies();
  if (wanted("plain")) plainPlaceholders(bodies, count(20000));
  if (wanted("inline")) inlineExpressions(bodies, count(500));
  if (wanted("script")) trivialScripts(count(300));
  return sink == 0;
}
