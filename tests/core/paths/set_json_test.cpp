// Writing values at a JSONPath.
#include "core/paths/jsonpath.h"

#include <gtest/gtest.h>

namespace velmora::paths {
namespace {

using text::Language;

TEST(SetJsonAtPath, WritesParsedValuesOrTextAndKeepsIndentation) {
  struct Case {
    const char* text;
    const char* path;
    const char* value;
    // False writes only to the first match, true to each one. The count below is the number of
    // writes, not of visible changes.
    bool all;
    const char* json;
    std::size_t count;
  };
  // A value that parses as JSON is written as such; otherwise, as with 007, "-" or nothing, it
  // becomes a string. With no writable target, as for "$", a missing key or length(), the text
  // comes back untouched, line breaks included. After a write it is printed anew with "\n" and the
  // indentation found before the first member, at most 10 characters, so 16 blanks shrink to 10.
  // For "$..[*]" the targets are a, two inner arrays and three numbers, which makes 6 writes
  // although only the one to a shows.
  const Case cases[] = {
      {"{\n    \"a\": 1,\n    \"b\": [1, 2]\n}", "$.a", "2", false, "{\n    \"a\": 2,\n    \"b\": [\n        1,\n        2\n    ]\n}", 1},
      {R"({"a":1})", "$.a", "abc", false, R"({"a":"abc"})", 1},
      {R"({"a":1})", "$.a", "007", false, R"({"a":"007"})", 1},
      {R"({"a":1})", "$.a", " {\"x\": [true, null]} ", false, R"({"a":{"x":[true,null]}})", 1},
      {R"({"a":1})", "$.a", "\"quoted\"", false, R"({"a":"quoted"})", 1},
      {R"({"a":1})", "$.a", "truth", false, R"({"a":"truth"})", 1},
      {R"({"a":1})", "$.a", "-", false, R"({"a":"-"})", 1},
      {R"({"a":1})", "$.a", "", false, R"({"a":""})", 1},
      {R"({"a":1})", "$", "2", false, R"({"a":1})", 0},
      {R"({"a":1})", "$.zzz", "2", false, R"({"a":1})", 0},
      {R"({"a":1})", "$.a.length()", "2", false, R"({"a":1})", 0},
      {R"([1,2,3])", "$[*]", "0", false, "[0,2,3]", 1},
      {R"([1,2,3])", "$[*]", "0", true, "[0,0,0]", 3},
      {R"([1,2,3])", "$[0,0]", "9", true, "[9,2,3]", 2},
      {"[\n\t1\n]", "$[0]", "[]", false, "[\n\t[]\n]", 1},
      {"{\r\n  \"a\": {}\r\n}", "$.b", "1", false, "{\r\n  \"a\": {}\r\n}", 0},
      {"{\r\n  \"a\": {}, \"b\": 0\r\n}", "$.b", "1", false, "{\n  \"a\": {},\n  \"b\": 1\n}", 1},
      {" {\n  \"a\": 1}", "$.a", "2", false, R"({"a":2})", 1},  // leading blank: compact
      {"{\n\"a\": 1}", "$.a", "2", false, R"({"a":2})", 1},    // empty indentation: compact
      {"{\n                \"a\": 1}", "$.a", "2", false, "{\n          \"a\": 2\n}", 1},  // at most 10
      // A write inside a value an earlier write replaced does not show.
      {R"({"a":{"b":1},"c":2})", "$..*", "7", true, R"({"a":7,"c":7})", 3},
      {R"({"a":[[1,2],[3]]})", "$..[*]", "0", true, R"({"a":0})", 6},
  };
  JsonPaths paths;
  for (const auto& c : cases) {
    auto written = paths.set(c.text, c.path, c.value, c.all, Language::en);
    EXPECT_EQ(written.json, c.json) << c.text << " " << c.path;
    EXPECT_EQ(written.count, c.count) << c.text << " " << c.path;
  }
}

TEST(SetJsonAtPath, FailsWithoutWritingOnBadInput) {
  JsonPaths paths;
  // The last row is valid syntax and fails only when the filter meets the element 1. As set
  // returns its result as a new text, a throw leaves the caller with the input it had.
  const std::tuple<const char*, const char*, Language, const char*> cases[] = {
      {"{", "$.a", Language::en, "Target isn't JSON"},
      {"{", "$.a", Language::de, "Ziel ist kein JSON"},
      {"{}", "a", Language::en, "JSONPath must start with $: a"},
      {"[1]", "$[?(@ == x)]", Language::en, "Unknown value in filter: x"},
  };
  for (auto [text, path, language, message] : cases) {
    try {
      paths.set(text, path, "1", true, language);
      ADD_FAILURE() << text << " " << path;
    } catch (const PathError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

}  // namespace
}  // namespace velmora::paths
