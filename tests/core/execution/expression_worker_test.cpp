#include "core/execution/expression_worker.h"

#include "core/execution/expression_code.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace velmora::execution {
namespace {

// The system zone of the worker processes started by these tests.
const bool zoneSet = [] { return ::setenv("TZ", "Europe/Berlin", 1) == 0; }();

// The line separator is deliberately not the one usual on Unix, so an expression that returns it
// must have read the snapshot and not the machine.
ExpansionSnapshot snapshot() {
  ExpansionSnapshot s;
  s.scopes["Project"] = {{"host", "example.org"}, {"n", "21"}};
  s.system = {{"user.name", "tester"}, {"line.separator", "\r\n"}};
  return s;
}

// GoogleTest builds a new fixture for every test, so each starts with an ExpressionWorker that has
// run nothing yet. Within a test, calls share it and with it the running process.
class ExpressionWorkerTest : public ::testing::Test {
 protected:
  ExpansionResult one(const std::string& text, text::Language language = text::Language::en) {
    return worker.expandAll({text}, snapshot(), language).at(0);
  }
  ExpressionWorker worker;
};

TEST(ExpressionCode, GroovyHabitsAndStatements) {
  struct Case {
    std::string code;
    std::string body;
  };
  // The last statement becomes the returned value. Semicolons and line ends separate statements,
  // but not inside quotes, brackets or braces, and typed declarations turn into "let". "(int)"
  // before a parenthesis truncates, before a plain number it is just dropped. "returned" merely
  // begins like the keyword and must still get its return.
  const Case cases[] = {
      {"(int)(7/2)", "return (Math.trunc(7/2))"},
      {"(int)7.9", "return (7.9)"},
      {"(String) x", "return (x)"},
      {"def x = 2; x * 3", "let x = 2;\nreturn (x * 3)"},
      {"String s=1\n\n s", "let s =1;\nreturn (s)"},
      {"return 5", "return 5"},
      {"returned", "return (returned)"},
      {"f(';', \"a;b\"); {a:1;}", "f(';', \"a;b\");\nreturn ({a:1;})"},
      {"  ;; ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expressionBody(c.code), c.body) << c.code;
}

TEST_F(ExpressionWorkerTest, PlainBatchesNeedNoWorker) {
  auto results = worker.expandAll({"${#Project#host}", "${missing}"}, snapshot(), text::Language::en);
  EXPECT_EQ(results[0].text, "example.org");
  EXPECT_EQ(results[1].unresolved, std::vector<std::string>{"missing"});
  // Neither text has an expression, so the batch is expanded without starting a process.
  EXPECT_FALSE(worker.workerRunning());
}

TEST_F(ExpressionWorkerTest, ExpressionTable) {
  struct Case {
    std::string text;
    std::string expanded;
  };
  // Results follow JavaScript, so 1/0 is Infinity, while null gives empty text. Network and module
  // functions must be undefined. Random values are tested by what holds for any draw: nextInt(1)
  // can only be 0, and a UUID has 32 digits and 4 hyphens. plus and minus count days, so plus(2)
  // adds 2 times 86,400,000 milliseconds.
  const Case cases[] = {
      {"${={\"a\":1}.a}", "1"},
      {"${=null}", ""},
      {"${=1/0}", "Infinity"},
      {"${=(int)(7/2)}", "3"},
      {"${=(int)7.9}", "7.9"},
      {"${=def x = 2; x * 3}", "6"},
      {"${=def x = 2\nx + 1}", "3"},
      {"${=typeof fetch}", "undefined"},
      {"${=typeof XMLHttpRequest + typeof require + typeof WebSocket}", "undefinedundefinedundefined"},
      {"${=context.expand('${#Project#host}')}", "example.org"},
      {"${=Number(context.expand('${#Project#n}')) * 2}", "42"},
      {"${=System.getProperty('user.name')}", "tester"},
      {"${=System.getProperty('nope')}", ""},
      {"${=System.lineSeparator() === '\\r\\n'}", "true"},
      {"${=java.util.UUID.randomUUID().toString().length}", "36"},
      {"${=/^[0-9a-f-]{36}$/.test(String(UUID.randomUUID()))}", "true"},
      {"${=new Random().nextInt(1)}", "0"},
      {"${=new java.util.Random().nextDouble() < 1}", "true"},
      {"${=new Date() instanceof Date && typeof new Date().format}", "function"},
      {"${=new Date(0).plus(2).getTime()}", "172800000"},
      {"${=new Date(0).minus(1).getTime()}", "-86400000"},
  };
  for (const auto& c : cases) {
    auto r = one(c.text);
    EXPECT_EQ(r.text, c.expanded) << c.text;
    EXPECT_TRUE(r.errors.empty()) << c.text << ": " << (r.errors.empty() ? "" : r.errors[0]);
  }
}

TEST_F(ExpressionWorkerTest, DateFormatInSeveralZones) {
  struct Case {
    std::string expression;
    std::string expected;
  };
  // Date.UTC counts months from 0, so 6 is July and Berlin is at +02:00. Two o'clock in UTC is
  // 21:00 of the previous day in New York. 2024 is a leap year, which makes December 31 day 366.
  // Doubled quotes print one quote outside a quoted part but nothing inside it.
  const Case cases[] = {
      {"new Date(0).format(\"yyyy-MM-dd'T'HH:mm:ss.SSSX\", 'UTC')", "1970-01-01T00:00:00.000Z"},
      {"new Date(0).format('EEEE, d. MMMM yyyy', 'UTC')", "Donnerstag, 1. Januar 1970"},
      {"new Date(0).format('hh a', 'UTC')", "12 AM"},
      {"new Date(0).format('HH:mm Z X XX XXX', 'Asia/Kolkata')", "05:30 +0530 +05 +0530 +05:30"},
      {"new Date(Date.UTC(2024, 6, 1, 12)).format('HH:mm XXX E MMM', 'Europe/Berlin')", "14:00 +02:00 Mo Jul"},
      {"new Date(Date.UTC(2024, 0, 1, 12)).format('HH:mm XXX', 'Europe/Berlin')", "13:00 +01:00"},
      {"new Date(Date.UTC(2024, 0, 1, 2)).format('yyyy-MM-dd HH Z', 'America/New_York')", "2023-12-31 21 -0500"},
      {"new Date(Date.UTC(2024, 11, 31)).format('D DDD yy SSSS', 'UTC')", "366 366 24 0000"},
      {"new Date(Date.UTC(2024, 0, 1, 12)).format(\"'o''clock' ''HH''\", 'UTC')", "oclock '12'"},
      {"new Date(Date.UTC(2024, 0, 1, 12)).format('HH:mm XXX')", "13:00 +01:00"},  // system zone
  };
  // The expected names are German in both rounds: the language passed in selects the wording of
  // messages, not the output of format.
  for (const auto& language : {text::Language::en, text::Language::de}) {
    for (const auto& c : cases) {
      auto r = one("${=" + c.expression + "}", language);
      EXPECT_EQ(r.text, c.expected) << c.expression;
      EXPECT_TRUE(r.errors.empty()) << c.expression << ": " << (r.errors.empty() ? "" : r.errors[0]);
    }
  }
}

TEST_F(ExpressionWorkerTest, ErrorsGoToTheList) {
  auto r = one("a${=new Date(0).format('yyyy Q', 'UTC')}b${=nope}c${=while(true){}}d${x}");
  EXPECT_EQ(r.text, "abcd");
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_EQ(r.errors[0], "${=new Date(0).format('yyyy Q', 'UTC')}: Datumsformat: Buchstabe \u201eQ\u201c wird nicht unterst\u00fctzt");
  EXPECT_EQ(r.errors[1], "${=nope}: Can't find variable: nope");
  EXPECT_EQ(r.errors[2], "${=while(true){}}: Unexpected keyword 'while'");  // an expression, not a statement
  EXPECT_EQ(r.unresolved, std::vector<std::string>{"x"});
  // No network from an expression.
  EXPECT_EQ(one("${=fetch('http://127.0.0.1/')}").errors,
            std::vector<std::string>{
                "${=fetch('http://127.0.0.1/')}: fetch is not a function. (In 'fetch('http://127.0.0.1/')', 'fetch' is undefined)"});
  EXPECT_EQ(one("${=new Date(0).format('HH', 'No/Such_Zone')}").errors,
            std::vector<std::string>{"${=new Date(0).format('HH', 'No/Such_Zone')}: invalid time zone: No/Such_Zone"});
}

TEST_F(ExpressionWorkerTest, AFailingExpressionLeavesTheOthersOfItsBatch) {
  // Script errors stay with the expression that raised them: "a${=nope}b${=3}" still yields "ab3",
  // and the texts before and after it are untouched.
  auto results = worker.expandAll({"${=1+1}", "a${=nope}b${=3}", "${=2+2}"}, snapshot(), text::Language::en);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].text, "2");
  EXPECT_EQ(results[1].text, "ab3");
  EXPECT_EQ(results[1].errors, std::vector<std::string>{"${=nope}: Can't find variable: nope"});
  EXPECT_EQ(results[2].text, "4");
  EXPECT_TRUE(results[0].errors.empty() && results[2].errors.empty());
}

// Compiled code is kept between evaluations; what it computes is not.
TEST_F(ExpressionWorkerTest, KeptExpressionsStillRunAfresh) {
  // The count is stored on the running function object itself. If that object were used again, the
  // second evaluation would give 2 and the text would be "12".
  const std::string counter = "${=arguments.callee.n = (arguments.callee.n || 0) + 1}";
  EXPECT_EQ(one(counter + counter).text, "11");
  EXPECT_EQ(one(counter).text, "1");
  const std::string reference = "${=context.expand('${#Project#host}') + System.getProperty('user.name')}";
  EXPECT_EQ(one(reference).text, "example.orgtester");
  // The same expression is run with other values, so neither its earlier result nor the earlier
  // snapshot may be reused.
  ExpansionSnapshot changed = snapshot();
  changed.scopes["Project"]["host"] = "changed.example";
  changed.system["user.name"] = "other";
  EXPECT_EQ(worker.expandAll({reference}, changed, text::Language::en).at(0).text, "changed.exampleother");
  // The second round repeats code that has already failed to compile and must report the error
  // again.
  for (int i = 0; i < 2; ++i) {
    const auto failing = one("${=1 +}");
    ASSERT_EQ(failing.errors.size(), 1u);
    EXPECT_TRUE(failing.errors[0].starts_with("${=1 +}: ")) << failing.errors[0];
    EXPECT_EQ(failing.text, "");
  }
}

TEST_F(ExpressionWorkerTest, MoreExpressionsThanAreKept) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1200; ++i) texts.push_back("${=" + std::to_string(i) + " + 1}");
  const auto results = worker.expandAll(texts, snapshot(), text::Language::en);
  ASSERT_EQ(results.size(), texts.size());
  for (int i = 0; i < 1200; ++i) EXPECT_EQ(results[i].text, std::to_string(i + 1));
  // The first and the last expression are asked for once more, so that the answer is right whether
  // the compiled code is still kept or has to be built anew.
  EXPECT_EQ(one(texts.front()).text, "1");
  EXPECT_EQ(one(texts.back()).text, "1200");
}

TEST_F(ExpressionWorkerTest, TimeOutEndsTheBatchAndTheNextBatchWorks) {
  // Here the loop is a statement of its own before the final "1", so the code compiles and really
  // runs until the time limit.
  auto results = worker.expandAll({"${#Project#host}", "${=for(;;){}; 1}", "${=2}"}, snapshot(), text::Language::en);
  ASSERT_EQ(results.size(), 3u);
  // All three texts carry the error, even the first, which has no expression. Placeholders that
  // need no script are still replaced, and the expressions are listed as unresolved.
  for (const auto& r : results) EXPECT_EQ(r.errors, std::vector<std::string>{"Inline script aborted after 1 s"});
  EXPECT_EQ(results[0].text, "example.org");
  EXPECT_EQ(results[1].unresolved, std::vector<std::string>{"=for(;;){}; 1"});
  // The new worker has not seen the snapshot of the batch before; it is sent again.
  EXPECT_EQ(one("${=40+2} ${=context.expand('${#Project#host}')}").text, "42 example.org");
}

// Batches of two threads with snapshots of their own, one worker: each batch sees its own.
TEST_F(ExpressionWorkerTest, BatchesWithDifferentSnapshotsTakeTurns) {
  // Each thread fills a vector of its own, so the worker is the one object both use at the same
  // time. If one batch saw the other's snapshot, a wrong host would turn up among the 40 entries.
  const auto expandMany = [this](std::string host, std::vector<std::string>* seen) {
    ExpansionSnapshot own = snapshot();
    own.scopes["Project"]["host"] = host;
    for (int i = 0; i < 40; ++i)
      seen->push_back(worker.expandAll({"${=context.expand('${#Project#host}')}"}, own, text::Language::en).at(0).text);
  };
  std::vector<std::string> first, second;
  std::thread other(expandMany, "first", &first);
  expandMany("second", &second);
  // The vector of the other thread may be read only after the join.
  other.join();
  EXPECT_EQ(first, std::vector<std::string>(40, "first"));
  EXPECT_EQ(second, std::vector<std::string>(40, "second"));
}

TEST_F(ExpressionWorkerTest, NativeLoopsAndHugeAllocationsCostOnlyTheWorker) {
  // Time enough for the memory bound to strike first.
  ExpressionWorker small(std::chrono::milliseconds(20000), 200);
  // Filling 2 to the power of 31 elements takes far more memory than the bound allows. The message
  // must name memory, which tells this end apart from a time-out.
  auto heavy = small.expandAll({"${=new Array(2**31).fill(0).length}"}, snapshot(), text::Language::en).at(0);
  EXPECT_EQ(heavy.errors, std::vector<std::string>{"Inline script aborted: it used too much memory"});
  EXPECT_EQ(small.expandAll({"${=6*7}"}, snapshot(), text::Language::en).at(0).text, "42");
  // Adding 1 after the call keeps it from being a tail call, so the stack really grows. The
  // engine's own stack limit turns this into an ordinary script error.
  auto deep = one("${=(function f(){ return f() + 1 })()}");
  ASSERT_EQ(deep.errors.size(), 1u);
  EXPECT_NE(deep.errors[0].find("call stack"), std::string::npos) << deep.errors[0];
}

}  // namespace
}  // namespace velmora::execution
