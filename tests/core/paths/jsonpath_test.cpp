#include "core/paths/jsonpath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace velmora::paths {
namespace {

using text::Language;

// All matched values of `path` on `document`, as one compact JSON array text.
std::string matchesOf(const JsonPaths& paths, std::string_view document, std::string_view path) {
  // The matches hand out their values through pointers, so the parsed document stays in a local
  // until the text is built.
  Json root = parseJsonText(document, Language::en);
  std::string out = "[";
  for (const JsonMatch& match : paths.matches(root, path, Language::en)) {
    // More than one character means a match has been written after the "[". This holds even for an
    // empty string, because its quotes are added below.
    if (out.size() > 1) out += ",";
    // jsonValueText returns strings bare. The added quotes keep "5" and 5 apart in the expected
    // texts, but nothing is escaped inside them, so expected strings should contain no quotes or
    // control characters.
    out += match.value->is_string() ? "\"" + jsonValueText(*match.value) + "\"" : jsonValueText(*match.value);
  }
  return out + "]";
}

// Holds only pointers to literals. The expected text must be compact JSON, without blanks between
// elements.
struct Case {
  const char* document;
  const char* path;
  const char* expected;
};

void expectMatches(const Case* begin, const Case* end) {
  // One JsonPaths serves the whole table, so rows that repeat a path on another document also show
  // that no result sticks to the path.
  JsonPaths paths;
  for (const Case* c = begin; c != end; ++c) {
    // Catching per row reports the path that threw and lets the remaining rows run.
    try {
      EXPECT_EQ(matchesOf(paths, c->document, c->path), c->expected) << c->path << " on " << c->document;
    } catch (const PathError& error) {
      ADD_FAILURE() << c->path << " on " << c->document << ": " << error.what();
    }
  }
}

TEST(JsonPath, KeysIndexesWildcardsAndSlices) {
  // Indexes and slices on an array of three show the range rules. In "$[-5, 2, +1]" the -5 falls
  // before the start and is dropped, 2 gives 3 and +1 gives 2, in the order written. In "$[ -2 :
  // ]" the start becomes 3-2=1, which gives [2,3], while bounds such as -10 and 10 are clamped. A
  // step of 0 or -1 walks forward one by one instead of failing or reversing. Repeated keys or
  // indexes give repeated matches.
  const Case cases[] = {
      {R"({"a":{"b":1}})", "$.a.b", "[1]"},
      {R"({"a":{"b":1}})", "$.a.c", "[]"},
      {R"({"a":{"b":1}})", "  $.a.b  ", "[1]"},
      {R"({"a":{"b":1}})", "$", R"([{"a":{"b":1}}])"},
      {R"({"a b":1,"c.d":2,"e'f":3})", R"($['a b','c.d'])", "[1,2]"},
      {R"({"e'f":3,"g\"h":4})", R"($['e\'f',"g\"h"])", "[3,4]"},
      {R"({"a":1,"b":2})", "$['b','a','b']", "[2,1,2]"},
      {R"([1,2,3])", "$.a", "[]"},  // key on an array: nothing
      {R"({"0":"x"})", "$[0]", "[]"},  // index on an object: nothing
      {R"([1,2,3])", "$[-1]", "[3]"},
      {R"([1,2,3])", "$[5]", "[]"},
      {R"([1,2,3])", "$[0,0]", "[1,1]"},
      {R"([1,2,3])", "$[-5, 2, +1]", "[3,2]"},
      {R"([1,2,3])", "$[99999999999999999999]", "[]"},
      {R"([1,2,3])", "$[1:]", "[2,3]"},
      {R"([1,2,3])", "$[::2]", "[1,3]"},
      {R"([1,2,3])", "$[::-1]", "[1,2,3]"},
      {R"([1,2,3])", "$[ -2 : ]", "[2,3]"},
      {R"([1,2,3])", "$[:-1]", "[1,2]"},
      {R"([1,2,3])", "$[-10:10]", "[1,2,3]"},
      {R"([1,2,3])", "$[2:1]", "[]"},
      {R"([1,2,3,4,5])", "$[0:5:0]", "[1,2,3,4,5]"},
      {R"({"a":[1,2]})", "$.a[*]", "[1,2]"},
      {R"({"b":1,"a":2})", "$.*", "[1,2]"},  // member order kept
      {R"({"a":"x"})", "$.a.*", "[]"},
      {R"({"a":[{"b":1},{"b":2}]})", "$.a[*].b", "[1,2]"},
      {R"({"a":{"b":1}})", "$ .a [ 'b' ]", "[1]"},
  };
  expectMatches(std::begin(cases), std::end(cases));
}

TEST(JsonPath, DescendantsInPreOrder) {
  // For "$..*" all children of a node come before any grandchildren: first [1,[2]] and 3 from the
  // root, then 1 and [2] from the array, then the inner 2. A match can therefore lie inside an
  // earlier one.
  const Case cases[] = {
      {R"({"id":1,"x":{"id":2,"y":[{"id":3}]}})", "$..id", "[1,2,3]"},
      {R"({"a":[1,[2]],"b":3})", "$..*", R"([[1,[2]],3,1,[2],2])"},
      {R"({"a":[10,20],"b":{"a":[30]}})", "$..a[0]", "[10,30]"},
      {R"({"a":[10,20],"b":{"a":[30]}})", "$..['a']", "[[10,20],[30]]"},
      {R"([{"n":1},{"n":5,"k":[{"n":7}]}])", "$..[?(@.n > 2)].n", "[5,7]"},
  };
  expectMatches(std::begin(cases), std::end(cases));
}

TEST(JsonPath, LengthCountsUtf16UnitsMembersAndElements) {
  // In "a😀é" the emoji needs two UTF-16 units, so the length is 1+2+1=4. A number has no length
  // and gives no match rather than 0.
  const Case cases[] = {
      {R"({"items":[4,5]})", "$.items.length()", "[2]"},
      {R"({"s":"a😀é"})", "$.s.length()", "[4]"},
      {R"({"o":{"a":1,"b":2,"c":3}})", "$.o.length()", "[3]"},
      {R"({"n":12})", "$.n.length()", "[]"},
      {R"({"a":{"length":7}})", "$.a.length", "[7]"},  // without "()" it is a member name
  };
  expectMatches(std::begin(cases), std::end(cases));
}

TEST(JsonPath, Filters) {
  // The last n is the string "5", which separates comparisons that convert from those that don't:
  // it passes n > 1 as the number 5 but is not equal to a number.
  const char* items = R"({"items":[{"n":1,"t":"a"},{"n":2,"t":"a"},{"n":3,"t":"b"},{"n":"5","t":"a"}]})";
  // Covers the bare "@.flag" test: 0 and the empty string count as set, while false, null and a
  // missing member do not.
  const char* flags = R"([{"id":1,"flag":0},{"id":2,"flag":""},{"id":3,"flag":false},{"id":4,"flag":null},{"id":5}])";
  // Ordering operators convert both sides to numbers unless both are strings, so true passes "> 0"
  // as 1 and "10" passes "< 20". A side without a numeric value makes the comparison false, and so
  // does a missing one. Equality compares whole values without conversion, including arrays and
  // objects. Missing counts as a value of its own there: it equals another missing operand and
  // differs from 2.
  const Case cases[] = {
      {items, "$.items[?(@.n > 1 && @.t == 'a')].n", R"([2,"5"])"},
      {items, "$.items[?(@.n == 2 || @.t == 'b')].n", "[2,3]"},
      {items, "$.items[?(!(@.t == 'a'))].n", "[3]"},
      {items, "$.items[?(@.n >= '2')].n", R"([2,3,"5"])"},  // string converted to a number
      {items, "$.items[?(@.n == '5')].t", R"(["a"])"},       // == never converts
      {items, "$.items[?(@.n != 1)].n", R"([2,3,"5"])"},
      {flags, "$[?(@.flag)].id", "[1,2]"},
      {flags, "$[?(!@.flag)].id", "[3,4,5]"},
      {R"([{"a":1,"c":1},{"b":2,"c":1},{"b":2},{"a":1,"b":2,"c":0}])", "$[?((@.a == 1 || @.b == 2) && @.c)]",
       R"([{"a":1,"c":1},{"b":2,"c":1},{"a":1,"b":2,"c":0}])"},
      {R"([{"name":"Abc"},{"name":"xab"},{"name":"AB"},{"name":5}])", "$[?(@.name =~ /^ab/i)].name", R"(["Abc","AB"])"},
      {R"([{"s":"a,b"},{"s":"c"}])", "$[?(@.s =~ /,|x/)].s", R"(["a,b"])"},
      {R"([{"o":{"x":[1,2]}},{"o":{"x":[1]}}])", "$[?(@.o == @.o)]", R"([{"o":{"x":[1,2]}},{"o":{"x":[1]}}])"},
      {R"({"want":[1],"list":[{"v":[1]},{"v":[2]}]})", "$.list[?(@.v == $.want)].v", "[[1]]"},
      {R"([{"v":null},{"w":1}])", "$[?(@.v == null)]", R"([{"v":null}])"},
      {R"([{"v":1.0},{"v":2}])", "$[?(@.v == 1)].v", "[1]"},
      // By code point 😀 is above U+FF60; by UTF-16 units it is below.
      {R"([{"v":"b"},{"v":"😀"},{"v":"\uff61"}])", "$[?(@.v > '\uff60')].v", R"(["｡"])"},
      {R"([{"v":true},{"v":false}])", "$[?(@.v > 0)].v", "[true]"},
      {R"([{"v":"x"},{"v":"10"}])", "$[?(@.v < 20)].v", R"(["10"])"},  // "x" is NaN: false
      {R"([{"v":[1,2]}])", "$[?(@.v.length() == 2)].v", "[[1,2]]"},
      {R"([{"a":[{"b":1}]},{"a":[{"c":1}]}])", "$[?(@.a[?(@.b)])].a", R"([[{"b":1}]])"},
      {R"([{"v":1e2}])", "$[?(@.v == 100)].v", "[100]"},
      {R"([{"v":-1.5e-3}])", "$[?(@.v == -1.5e-3)].v", "[-0.0015]"},
      {R"({"o":{"a":{"k":1},"b":{"k":2}}})", "$.o[?(@.k == 2)].k", "[2]"},  // filter over members
      {R"([{"v":2}])", "$[?(@.missing == @.other)].v", "[2]"},  // two missing operands are equal
      {R"([{"v":2}])", "$[?(@.missing != 2)].v", "[2]"},
      {R"([{"v":2}])", "$[?(@.missing < 3)].v", "[]"},
  };
  expectMatches(std::begin(cases), std::end(cases));
}

TEST(JsonPath, FilterErrorsAreRaisedOnlyWhenApplied) {
  struct ErrorCase {
    const char* document;
    const char* path;
    const char* message;
  };
  const ErrorCase cases[] = {
      {R"([{"name":"ab"}])", "$[?(@.name =~ ab)]", "Regular expression expected: ab"},
      {R"([{"x":1}])", "$[?(@.x == foo)]", "Unknown value in filter: foo"},
      {R"([{"x":1}])", "$[?(@.x =~ /*/)]", nullptr},  // the engine's own message
  };
  JsonPaths paths;
  for (const auto& c : cases) {
    Json root = parseJsonText(c.document, Language::en);
    try {
      paths.matches(root, c.path, Language::en);
      ADD_FAILURE() << c.path << " did not fail";
    } catch (const PathError& error) {
      if (c.message) {
        EXPECT_EQ(std::string(error.what()), c.message);
      }
      EXPECT_EQ(std::string(error.what()).find("JSONPath “"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(paths.matches(Json::array(), c.path, Language::en).empty()) << c.path;
  }
  // Short-circuit: the failing right side is never reached.
  Json root = parseJsonText(R"([{"x":1}])", Language::en);
  EXPECT_EQ(paths.matches(root, "$[?(@.x == 1 || @.x == foo)]", Language::en).size(), 1u);
  EXPECT_EQ(paths.matches(root, "$[?(@.x == 2 && @.x == foo)]", Language::en).size(), 0u);
}

TEST(JsonPath, SyntaxErrorsInBothLanguages) {
  struct ErrorCase {
    const char* path;
    const char* english;
    const char* german;
  };
  const ErrorCase cases[] = {
      {"a.b", "JSONPath must start with $: a.b", "JSONPath muss mit $ beginnen: a.b"},
      {"", "JSONPath must start with $: ", "JSONPath muss mit $ beginnen: "},
      {"$.a[", "JSONPath “$.a[”: closing ] missing", "JSONPath „$.a[“: schließende ] fehlt"},
      {"$['a]", "JSONPath “$['a]”: closing ] missing", "JSONPath „$['a]“: schließende ] fehlt"},
      {"$.a b", "JSONPath “$.a b”: unexpected character “b”", "JSONPath „$.a b“: unerwartetes Zeichen „b“"},
      {"$ä", "JSONPath “$ä”: unexpected character “ä”", "JSONPath „$ä“: unerwartetes Zeichen „ä“"},
      {" $.", "JSONPath “ $.”: Name expected at position 2", "JSONPath „ $.“: Name erwartet an Position 2"},
      {"$..", "JSONPath “$..”: Name expected at position 3", "JSONPath „$..“: Name erwartet an Position 3"},
      {"$.😀.", "JSONPath “$.😀.”: Name expected at position 5", "JSONPath „$.😀.“: Name erwartet an Position 5"},
      {"$.a.(", "JSONPath “$.a.(”: Name expected at position 4", "JSONPath „$.a.(“: Name erwartet an Position 4"},
      {"$[?@.a]", "JSONPath “$[?@.a]”: invalid filter [?@.a]", "JSONPath „$[?@.a]“: ungültiger Filter [?@.a]"},
      {"$[?(@.a) ]x", "JSONPath “$[?(@.a) ]x”: unexpected character “x”", "JSONPath „$[?(@.a) ]x“: unerwartetes Zeichen „x“"},
      {"$[a]", "JSONPath “$[a]”: unknown expression [a]", "JSONPath „$[a]“: unbekannter Ausdruck [a]"},
      {"$[]", "JSONPath “$[]”: unknown expression []", "JSONPath „$[]“: unbekannter Ausdruck []"},
      {"$[1,'a']", "JSONPath “$[1,'a']”: unknown expression [1,'a']", "JSONPath „$[1,'a']“: unbekannter Ausdruck [1,'a']"},
      {"$[1:2:]", "JSONPath “$[1:2:]”: unknown expression [1:2:]", "JSONPath „$[1:2:]“: unbekannter Ausdruck [1:2:]"},
  };
  JsonPaths paths;
  for (const auto& c : cases) {
    for (auto [language, expected] : {std::pair{Language::en, c.english}, std::pair{Language::de, c.german}}) {
      try {
        paths.matches(Json::object(), c.path, language);
        ADD_FAILURE() << c.path << " did not fail";
      } catch (const PathError& error) {
        EXPECT_EQ(std::string(error.what()), expected);
      }
    }
  }
}

TEST(JsonPath, SinglePathsAndValues) {
  JsonPaths paths;
  // The answer depends on the form of the path alone, without any data. A list, wildcard, slice,
  // descendant search or filter makes it false, even if it would select just one value.
  const std::pair<const char*, bool> single[] = {
      {"$", true}, {"$.a.b", true}, {"$[0]['x']", true}, {"$.a.length()", true}, {"$[0,1]", false},
      {"$['a','b']", false}, {"$.*", false}, {"$..a", false}, {"$[1:]", false}, {"$[?(@)]", false},
  };
  for (auto [path, expected] : single) EXPECT_EQ(paths.isSinglePath(path, Language::en), expected) << path;

  Json root = parseJsonText(R"({"a":{"b":[1,{"c":"x"}]}})", Language::en);
  EXPECT_EQ(jsonValueText(paths.value(root, "$.a.b[1].c", Language::en)), "x");
  // This and the next line give the same text for different reasons: here the single match is an
  // array, there two matches are collected into one.
  EXPECT_EQ(jsonValueText(paths.value(root, "$.a.b", Language::en)), R"([1,{"c":"x"}])");
  EXPECT_EQ(jsonValueText(paths.value(root, "$.a.b[*]", Language::en)), R"([1,{"c":"x"}])");
  // Only one value matches, yet it stays wrapped in a list because the path could match several.
  // For the same reason "$.x[*]" gives an empty list below instead of failing.
  EXPECT_EQ(jsonValueText(paths.value(root, "$.a[*]", Language::en)), R"([[1,{"c":"x"}]])");
  EXPECT_EQ(jsonValueText(paths.value(root, "$.x[*]", Language::en)), "[]");
  // A path that can select only one value has no empty result to return, so value throws when
  // nothing is there.
  for (auto [language, message] : {std::pair{Language::en, "No match for $.a.c"}, std::pair{Language::de, "Kein Treffer für $.a.c"}}) {
    try {
      paths.value(root, "$.a.c", language);
      ADD_FAILURE();
    } catch (const PathError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST(JsonPath, ValueTextPrintsLikeTheScriptLanguage) {
  // Numbers print as JavaScript prints doubles. 12345678901234567890 lies above 2^53, so only 17
  // digits remain and zeros fill the rest; from 1e21 on the exponent form is used, and -0 loses
  // its sign. Blanks between tokens vanish, while member order and escapes stay.
  const std::pair<const char*, const char*> cases[] = {
      {R"("text")", "text"},
      {"null", "null"},
      {"true", "true"},
      {"1.0", "1"},
      {"1e21", "1e+21"},
      {"-0", "0"},
      {"0.1", "0.1"},
      {"12345678901234567890", "12345678901234567000"},
      {R"({ "b" : [ 1 , 2.50 ] , "a" : "x\ny\u0001" })", R"({"b":[1,2.5],"a":"x\ny\u0001"})"},
      {"[]", "[]"},
  };
  for (auto [json, expected] : cases) EXPECT_EQ(jsonValueText(parseJsonText(json, Language::en)), expected) << json;
  // nullptr converts to a JSON null, so this covers a null that was never parsed.
  EXPECT_EQ(jsonValueText(nullptr), "null");
}

TEST(JsonPath, ParseJsonTextNamesTheInput) {
  // The third column is the caller's name for the input and starts the message unchanged. Empty
  // text and a second value after the first are both refused.
  const std::tuple<const char*, Language, const char*, const char*> cases[] = {
      {"{", Language::en, "The response", "The response isn't JSON"},
      {"nope", Language::de, "Inhalt", "Inhalt ist kein JSON"},
      {"", Language::en, "Inhalt", "Inhalt isn't JSON"},
      {"[1] [2]", Language::en, "Target", "Target isn't JSON"},
  };
  for (auto [text, language, what, message] : cases) {
    try {
      parseJsonText(text, language, what);
      ADD_FAILURE() << text;
    } catch (const PathError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST(JsonPath, IsJsonPathLooksAtTheTrimmedStart) {
  // Only the first character after leading blanks and line breaks counts; the rest of the path
  // isn't checked.
  EXPECT_TRUE(isJsonPath("$.a"));
  EXPECT_TRUE(isJsonPath(" \n$"));
  EXPECT_FALSE(isJsonPath("//a"));
  EXPECT_FALSE(isJsonPath(""));
  EXPECT_FALSE(isJsonPath("a$"));
}

TEST(JsonPath, CacheKeepsPathsApartByTheirExactText) {
  JsonPaths paths;
  Json root = parseJsonText(R"({"a":1,"b":2})", Language::en);
  // The first round reads the paths, so later rounds can be answered from the cache. " $.b" and
  // "$.b" mean the same but differ in text; both must give 2 and never the value of "$.a".
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(jsonValueText(paths.value(root, "$.a", Language::en)), "1");
    EXPECT_EQ(jsonValueText(paths.value(root, "$.b", Language::en)), "2");
    EXPECT_EQ(jsonValueText(paths.value(root, " $.b", Language::en)), "2");
  }
}

}  // namespace
}  // namespace velmora::paths
