/*
 * Checks that JsRegex behaves like a JavaScript regular expression on UTF-8 subjects: syntax,
 * flags, match offsets and groups. Bad patterns and flags throw RegexError from the constructor,
 * while runaway matching throws it from test().
 */
#include "core/text/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::text {
namespace {

TEST(JsRegex, FollowsJavaScriptSyntaxAndFlags) {
  struct Case {
    std::string_view pattern, flags, subject;
    bool matches;
  };
  const Case cases[] = {
      {"^ab", "", "abc", true},
      {"^ab", "", "Abc", false},
      {"^ab", "i", "ABc", true},
      {"b", "", "abc", true},  // not anchored
      {"c$", "", "abc\n", false},  // `$` is the very end without m
      {"c$", "m", "abc\nd", true},
      {"a.c", "", "a\nc", false},
      {"a.c", "s", "a\nc", true},
      {"[^]", "", "\n", true},
      {"\\u00e4", "", "ä", true},
      {"^.$", "u", "😀", true},
      {"(?<year>\\d{4})-\\d\\d", "", "on 2024-05", true},
      {"\\/path", "", "a/path", true},
      {"b", "y", "abc", false},  // sticky: only at the start
      {"a", "gimsuyd", "A", true},
      {"^\\w$", "u", "ä", false},  // \w stays ASCII, also with u
      {"^\\d$", "u", "٣", false},
      {"^ä$", "i", "Ä", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JsRegex(c.pattern, c.flags).test(c.subject), c.matches) << "/" << c.pattern << "/" << c.flags;
}

TEST(JsRegex, ExecReportsOffsetsAndGroups) {
  JsRegex regex("(a)(x)?(b)", "");
  auto match = regex.exec("zzab", 0);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->begin, 2u);
  EXPECT_EQ(match->end, 4u);
  // Three entries for three pairs of parentheses: the whole match is not among them, it is given
  // by begin and end.
  ASSERT_EQ(match->groups.size(), 3u);
  EXPECT_TRUE(match->groups[0]);
  // A group that took no part in the match stays empty but keeps its place, so (b) is still at
  // index 2.
  EXPECT_FALSE(match->groups[1]);
  EXPECT_EQ(match->groups[2]->first, 3u);
  // Starting at offset 3 leaves just "b", and the pattern needs an "a" first.
  EXPECT_FALSE(regex.exec("zzab", 3));
}

TEST(JsRegex, RejectsBadPatternsAndFlags) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"(", ""}, {"[a-", ""}, {"a", "x"}, {"a", "gg"}};
  for (auto [pattern, flags] : cases) EXPECT_THROW(JsRegex(pattern, flags), RegexError) << pattern << flags;
}

TEST(JsRegex, CatastrophicBacktrackingEndsWithAnError) {
  // The nested + can split 40 letters in 2^39 ways, and the final b makes each of them fail.
  // Matching has to stop at a limit and report an error instead of trying them all.
  JsRegex regex("^(a+)+$", "");
  std::string subject(40, 'a');
  subject += 'b';
  EXPECT_THROW(regex.test(subject), RegexError);
}

TEST(JsRegex, InvalidUtf8SubjectDoesNotCrash) {
  // The literal is split because \xfe would otherwise take the b as another hex digit.
  EXPECT_TRUE(JsRegex("b", "").test("\xff\xfe" "b"));
}

}  // namespace
}  // namespace velmora::text
