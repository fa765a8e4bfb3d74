/*
 * Checks how ${...} placeholders in a text are found, looked up and replaced. expandText finds
 * placeholders, takes their values from an ExpansionSnapshot and expands those values again up to
 * a depth limit; missing names and errors are collected in the result instead of ending the
 * expansion. Code after "${=" goes to an evaluator when one is passed. Snapshots are plain values
 * built anew for the tests, so no state is carried from one to the next.
 */
#include "core/execution/expansion.h"

#include <gtest/gtest.h>

namespace velmora::execution {
namespace {

// The entries are chosen for their edge cases: "name" exists in three scopes to show precedence,
// "a#b" has the separator in its key, "chain" leads to another value and "loop" to itself. The
// context stays unset, and tests that need one add it.
ExpansionSnapshot sample() {
  ExpansionSnapshot s;
  s.scopes["Project"] = {{"host", "example.org"}, {"name", "project"}, {"empty", ""}, {"a#b", "hash"},
                         {"stage", "Prod"}, {"ProdUrl", "https://prod"}, {"loop", "${#Project#loop}"},
                         {"chain", "${#Project#host}/x"}};
  s.scopes["TestSuite"] = {{"name", "suite"}};
  s.scopes["TestCase"] = {{"name", "case"}};
  s.system = {{"user.name", "tester"}};
  s.env = {{"HOME", "/home/tester"}, {"SECRET", "s"}};
  s.steps = ValueMap{{"Login#Response", "<ok/>"}};
  return s;
}

TEST(FindPlaceholderEnd, Table) {
  struct Case {
    std::string text;
    std::optional<std::size_t> end;
  };
  const Case cases[] = {
      {"${a}", 3},
      {"${a{b}c}", 7},
      {"${a", std::nullopt},
      {"${=\"}\"}", 6},          // quoted brace in an expression
      {"${a\"}\"}", 4},          // quotes mean nothing outside expressions
      {"${='\\'}'}", 8},         // escaped quote inside a quote
      {"${={\"a\":1}.a}", 12},
      {"${=\"never closed}", std::nullopt},
      {"${x{}", std::nullopt},
  };
  // The search starts at 2, just behind "${", and the result is the index of the closing brace
  // itself: 3 for "${a}". Inner braces are counted in pairs, so "${a{b}c}" ends at 7, not at 5.
  for (const auto& c : cases) EXPECT_EQ(findPlaceholderEnd(c.text, 2), c.end) << c.text;
}

TEST(ListPlaceholders, TopLevelOnlyAndStopsAtUnclosed) {
  auto found = listPlaceholders("a ${x} b ${#P#${y}} c ${open");
  ASSERT_EQ(found.size(), 2u);
  // Here the end lies one past the brace: "${x}" covers positions 2 to 5 and is given as 2 and 6.
  // The unclosed "${open" yields no entry, and ${y} shows up merely inside the inner text of the
  // second one.
  EXPECT_EQ(found[0], (PlaceholderOccurrence{2, 6, "x"}));
  EXPECT_EQ(found[1], (PlaceholderOccurrence{9, 19, "#P#${y}"}));
}

TEST(ResolveName, EveryScope) {
  const auto s = [] {
    auto x = sample();
    x.context = ValueMap{{"ctx", "c"}};
    x.scopes["Global"] = {{"g", "global"}};
    return x;
  }();
  struct Case {
    std::string inner;
    std::optional<std::string> value;
  };
  // After the scope name the rest is taken whole, so "#Project#a#b" asks for the key "a#b". Scope
  // names are case-sensitive and blanks are not trimmed. A name without a leading "#" is searched
  // in the steps, the context and the scopes.
  const Case cases[] = {
      {"#Project#host", "example.org"}, {"#TestSuite#name", "suite"}, {"#TestCase#name", "case"},
      {"#System#user.name", "tester"},  {"#Env#HOME", "/home/tester"}, {"#Project#a#b", "hash"},
      {"#Global#g", "global"},           {"#Foo#x", std::nullopt},       {"#Project", std::nullopt},
      {"Login#Response", "<ok/>"},      {"Other#Response", std::nullopt}, {"name", "case"},
      {"ctx", "c"},                     {"g", "global"},                 {"constructor", std::nullopt},
      {" host", std::nullopt},          {"#project#host", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveName(c.inner, s), c.value) << c.inner;
}

TEST(ResolveName, ContextWinsOverCaseOverProject) {
  auto s = sample();
  EXPECT_EQ(resolveName("name", s), "case");
  s.context = ValueMap{{"name", "context"}};
  EXPECT_EQ(resolveName("name", s), "context");
  s.context.reset();
  // With the context reset and both of these scopes gone, the project is the last place that
  // offers a "name".
  s.scopes.erase("TestCase");
  s.scopes.erase("TestSuite");
  EXPECT_EQ(resolveName("name", s), "project");
}

TEST(ExpandText, Table) {
  const auto s = sample();
  struct Case {
    std::string text;
    std::string expanded;
    std::vector<std::string> unresolved;
  };
  // A missing name leaves empty text and is listed once however often it occurs, while an empty
  // value counts as found. Inner placeholders go first: stage gives "Prod", which makes the outer
  // name "#Project#ProdUrl". Without an evaluator, expressions are treated as missing names.
  const Case cases[] = {
      {"no placeholders", "no placeholders", {}},
      {"Hello ${name", "Hello ${name", {}},
      {"${missing}-${missing}", "-", {"missing"}},
      {"[${#Project#empty}]", "[]", {}},
      {"${#Project#chain}", "example.org/x", {}},
      {"${#Project#${#Project#stage}Url}", "https://prod", {}},
      {"${#Global#x}${#Foo#x}", "", {"#Global#x", "#Foo#x"}},
      {"${=1+1}", "", {"=1+1"}},
      {"a ${x} ${=y} ${open", "a   ${open", {"x", "=y"}},
  };
  for (const auto& c : cases) {
    auto r = expandText(c.text, s);
    EXPECT_EQ(r.text, c.expanded) << c.text;
    EXPECT_EQ(r.unresolved, c.unresolved) << c.text;
    EXPECT_TRUE(r.errors.empty()) << c.text;
  }
}

TEST(ExpandText, CircularReferenceStopsAtTheDepthLimitWithOneError) {
  auto r = expandText("${#Project#loop}", sample());
  // At the limit the placeholder is left standing as text, so the result shows where the expansion
  // stopped.
  EXPECT_EQ(r.text, "${#Project#loop}");
  EXPECT_EQ(r.errors, std::vector<std::string>{"${#Project#loop}: nested too deeply (circular reference?)"});
  auto german = expandText("${#Project#loop}", sample(), nullptr, text::Language::de);
  EXPECT_EQ(german.errors, std::vector<std::string>{"${#Project#loop}: zu tief verschachtelt (Kreisbezug?)"});
}

TEST(ExpandText, ChainOfEightResolvesAndNineIsTooDeep) {
  ExpansionSnapshot s;
  // Each property refers to the next, p0 to p1 and so on up to p9. Starting at p0 the chain is too
  // long, and what remains is the reference to p9; starting at p2 saves two steps and reaches
  // "end".
  for (int i = 0; i < 9; ++i) s.scopes["Project"]["p" + std::to_string(i)] = "${#Project#p" + std::to_string(i + 1) + "}";
  s.scopes["Project"]["p9"] = "end";
  s.scopes["Project"]["q1"] = s.scopes["Project"]["p2"];
  auto deep = expandText("${#Project#p0}", s);
  EXPECT_EQ(deep.errors.size(), 1u);
  EXPECT_EQ(deep.text, "${#Project#p9}");
  auto fits = expandText("${#Project#p2}", s);  // p2 → … → p9: eight lookups
  EXPECT_EQ(fits.text, "end");
  EXPECT_TRUE(fits.errors.empty());
}

TEST(ExpandText, EvaluatorErrorsAndDeeperExpansion) {
  // Stands in for the script engine: "boom" fails, other code is handed back to the expansion as
  // if it were text. A failed expression leaves nothing in the text and goes to the errors, not to
  // the unresolved names.
  const Evaluator evaluator = [](std::string_view code, const ExpandDeeper& expand) -> Evaluation {
    if (code == "boom") return {{}, "bad thing"};
    return {expand(std::string(code)), std::nullopt};
  };
  auto r = expandText("${=boom}|${=${#Project#host}}|${x}", sample(), &evaluator);
  EXPECT_EQ(r.text, "|example.org|");
  EXPECT_EQ(r.errors, std::vector<std::string>{"${=boom}: bad thing"});
  EXPECT_EQ(r.unresolved, std::vector<std::string>{"x"});
}

TEST(ExpandText, SelfReferencesWithFanOutStopInsteadOfGrowingExponentially) {
  ExpansionSnapshot s;
  s.scopes["Project"]["a"] = "${a}${a}${a}${a}${a}${a}${a}${a}${a}${a}${a}${a}${a}${a}${a}${a}0123456789";
  const auto r = expandText("start ${a} end ${b}", s);  // 16^8 lookups without the bound
  EXPECT_TRUE(r.text.starts_with("start ")) << r.text.substr(0, 40);
  // ${b} does not exist and would normally vanish. That it still stands shows that, once the bound
  // is reached, the rest of the text is left as it is.
  EXPECT_TRUE(r.text.ends_with(" end ${b}"));
  EXPECT_LT(r.text.size(), 64u * 1024 * 1024);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_LT(r.errors.size(), 1'000'000u);
  // An ASSERT stops at the first wrong entry; the list may be long, and an EXPECT could print a
  // failure for every one.
  for (const auto& error : r.errors) ASSERT_EQ(error, "${a}: nested too deeply (circular reference?)");
}

TEST(RestrictEnvironment, OnlyLiterallyNamedVariables) {
  auto s = sample();
  s.scopes["Project"]["var"] = "HOME";
  // The variable's name comes about only by expanding another property, so HOME is withheld and
  // the placeholder later counts as unresolved. Once a text names HOME literally it is kept, while
  // SECRET stays out.
  auto r = restrictEnvironment({"${#Env#${#Project#var}}"}, s);
  EXPECT_TRUE(r.env.empty());
  EXPECT_EQ(expandText("${#Env#${#Project#var}}", r).unresolved, std::vector<std::string>{"#Env#HOME"});
  r = restrictEnvironment({"${#Env#${#Project#var}}", "${#Env#HOME}"}, s);
  EXPECT_EQ(r.env, (ValueMap{{"HOME", "/home/tester"}}));
  EXPECT_EQ(r.system, s.system);
}

TEST(NeedsEvaluator, LooksAtTextsScopesAndContext) {
  auto s = sample();
  EXPECT_FALSE(needsEvaluator({"${x}"}, s));
  EXPECT_TRUE(needsEvaluator({"${=1}"}, s));
  s.context = ValueMap{{"c", "${=2}"}};
  // The text has no placeholder at all, yet the answer is yes: an expression in a context value is
  // enough, whether or not a text leads to it.
  EXPECT_TRUE(needsEvaluator({"plain"}, s));
}

}  // namespace
}  // namespace velmora::execution
