/*
 * Checks both directions between a curl command line and a request: splitting pasted text into
 * tokens, reading those tokens as method, address, headers, body and user, and writing a sent
 * request as a command. Tokenizing and parsing report problems as a CurlError inside a variant, so
 * the tests look at which alternative is held before they read it. The parser tests that expect
 * success go through one helper that turns an error into a test failure. The last test joins the
 * two directions by parsing what the export wrote.
 */
#include "core/requests/curl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::requests {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// For texts that are expected to parse. An error is recorded as a non-fatal failure with its key
// and an empty command is returned, so the caller's own expectations then fail as well instead of
// the test stopping here.
CurlCommand parsed(std::string_view text) {
  auto result = parseCurl(text);
  if (auto* error = std::get_if<CurlError>(&result)) {
    ADD_FAILURE() << text << ": " << error->key;
    return {};
  }
  return std::get<CurlCommand>(result);
}

// Adjacent pieces join into one token, as x'y'"z" gives xyz, and empty or blank tokens are dropped
// even when quoted. A backslash before a character with no special meaning is kept: "g\h" stays
// g\h, and so does one at the very end. In the cmd form the carets go first, which turns ^\^"k^\^"
// into \"k\", and then the backslashes inside the quotes are resolved. The last row shows that a
// caret in a POSIX command is ordinary text.
TEST(CurlTokens, QuotingEscapesAndContinuations) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"curl 'a b' \"c d\" e\\ f", {"curl", "a b", "c d", "e f"}},
      {"curl x'y'\"z\"", {"curl", "xyz"}},
      {R"(curl $'a\tb' $'\x41\u00e4\U0001F600\q\'' )", {"curl", "a\tb", "Aä😀\\q'"}},
      {R"(curl "a\"b" "c\\d" "e\$f" "g\h")", {"curl", "a\"b", "c\\d", "e$f", "g\\h"}},
      {"curl \"a\\\nb\"", {"curl", "ab"}},
      {"curl -H x \\  \n  -d y\\\r\n z", {"curl", "-H", "x", "-d", "y", "z"}},
      {"curl '' \"\" ' ' a", {"curl", "a"}},
      {"curl a\\", {"curl", "a\\"}},
      {"curl 'it''s'", {"curl", "its"}},
      {"curl.exe -X POST `\n  https://h/x `\r\n  -d 'a'", {"curl.exe", "-X", "POST", "https://h/x", "-d", "a"}},  // PowerShell
      {"curl ^\"https://h/a?b=1^&c=2^\" ^\n  -H ^\"Accept: */*^\" ^\n  --data-raw ^\"^{^\\^\"k^\\^\":1^}^\"",  // cmd
       {"curl", "https://h/a?b=1&c=2", "-H", "Accept: */*", "--data-raw", "{\"k\":1}"}},
      {"curl ^\"http://h/^\" -H ^\"A: 1^\"", {"curl", "http://h/", "-H", "A: 1"}},  // cmd on one line
      {"curl -d '{\"a\":\"^\"}' http://h", {"curl", "-d", "{\"a\":\"^\"}", "http://h"}},  // a caret in POSIX quotes
  };
  for (const auto& c : cases) {
    auto result = tokenizeCurl(c.text);
    // Fatal, because std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(result)) << c.text;
    EXPECT_EQ(std::get<std::vector<std::string>>(result), c.tokens) << c.text;
  }
}

// In $'a\' the backslash escapes the quote, so the string is never closed. An empty text has no
// first word and counts as not being curl. In the last row 'A: b' is taken as the value of -H,
// which leaves nothing to serve as address.
TEST(CurlParse, Failures) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"curl 'abc", "curl.unclosed"},  {"curl \"abc", "curl.unclosed"}, {"curl $'a\\'", "curl.unclosed"},
      {"wget http://h", "curl.notCurl"}, {"", "curl.notCurl"},          {"curl -s -H 'A: b'", "curl.noUrl"},
  };
  for (const auto& c : cases) {
    auto result = parseCurl(c.text);
    ASSERT_TRUE(std::holds_alternative<CurlError>(result)) << c.text;
    EXPECT_EQ(std::get<CurlError>(result).key, c.key) << c.text;
  }
}

TEST(CurlParse, MethodUrlBodyTable) {
  const struct {
    const char* text;
    const char* method;
    const char* url;
    const char* body;
  } cases[] = {
      {"curl -XPOST https://h/x", "POST", "https://h/x", ""},
      {"curl -X patch h/x", "PATCH", "http://h/x", ""},
      {"curl -d 'a=1' -d 'b=2' http://h", "POST", "http://h", "a=1&b=2"},
      {"curl -G -d 'a=1' --data-raw b=2 http://h", "GET", "http://h?a=1&b=2", ""},
      {"curl -G -d a=1 'http://h?x=0'", "GET", "http://h?x=0&a=1", ""},
      {"curl -I http://h", "HEAD", "http://h", ""},
      {"curl --data-binary @file --data-ascii x http://h", "POST", "http://h", "@file&x"},
      {"curl --data-urlencode 'q=a b&ü' --data-urlencode 'x y' http://h", "POST", "http://h", "q=a%20b%26%C3%BC&x%20y"},
      {"curl --data=a=1 --request=PUT http://h", "PUT", "http://h", "a=1"},
      {"curl http://first --url http://second", "GET", "http://second", ""},
      {"curl http://first http://ignored", "GET", "http://first", ""},
      {"curl -s -k -L --compressed -o out.txt --max-time 10 -m 5 HTTP://h", "GET", "HTTP://h", ""},
      {"curl -F 'name=value' http://h", "GET", "http://h", ""},
      {"curl -d x -X GET http://h", "GET", "http://h", "x"},
  };
  for (const auto& c : cases) {
    const CurlCommand command = parsed(c.text);
    EXPECT_EQ(command.method, c.method) << c.text;
    EXPECT_EQ(command.url, c.url) << c.text;
    EXPECT_EQ(command.body, c.body) << c.text;
  }
}

// The second -H value has an empty text after its colon and is kept; 'bad' has no colon and ':x'
// no name, so both are dropped. The form type comes last, and only because no header sets a
// content type.
TEST(CurlParse, HeadersInOrderWithTheFormTypeOnlyWhenNeeded) {
  EXPECT_THAT(parsed("curl -H'Accept: text/xml' -H 'X-Empty:' -H 'bad' -H ':x' -A agent -e http://ref -b 'a=1' "
                     "-d x http://h")
                  .headers,
              ElementsAre(Pair("Accept", "text/xml"), Pair("X-Empty", ""), Pair("User-Agent", "agent"),
                          Pair("Referer", "http://ref"), Pair("Cookie", "a=1"),
                          Pair("Content-Type", "application/x-www-form-urlencoded")));
  EXPECT_THAT(parsed("curl --json '{\"a\":1}' http://h").headers,
              ElementsAre(Pair("Content-Type", "application/json"), Pair("Accept", "application/json")));
  // Names are compared without regard to case, so the user's accept header stays and --json adds
  // only the content type.
  EXPECT_THAT(parsed("curl -H 'accept: text/plain' --json '{}' http://h").headers,
              ElementsAre(Pair("accept", "text/plain"), Pair("Content-Type", "application/json")));
  EXPECT_THAT(parsed("curl -H 'content-type: text/plain' -d x http://h").headers,
              ElementsAre(Pair("content-type", "text/plain")));
  EXPECT_EQ(parsed("curl --json '{\"a\":1}' http://h").method, "POST");
}

// The user text is split at its first colon, so bob:pa:ss gives the password pa:ss; without a
// colon the password is empty. Form options are listed with their argument in ignored and add
// nothing to the body.
TEST(CurlParse, UserAndIgnoredOptions) {
  const CurlCommand alice = parsed("curl -u alice http://h");
  ASSERT_TRUE(alice.user);
  EXPECT_EQ(alice.user->username, "alice");
  EXPECT_EQ(alice.user->password, "");
  const CurlCommand bob = parsed("curl --user 'bob:pa:ss' -F 'name=value' --form-string x=y http://h");
  ASSERT_TRUE(bob.user);
  EXPECT_EQ(bob.user->text, "bob:pa:ss");
  EXPECT_EQ(bob.user->username, "bob");
  EXPECT_EQ(bob.user->password, "pa:ss");
  EXPECT_THAT(bob.ignored, ElementsAre("-F name=value", "--form-string x=y"));
  EXPECT_TRUE(bob.body.empty());
}

// An address is quoted only when it holds characters such as ? or &, and -X is left out for GET. A
// single quote in the body closes the quoted string, adds an escaped quote and opens the string
// again: it's becomes 'it'\''s'. The authentication summary follows as a shell comment in the
// chosen language.
TEST(CurlExport, QuotingAndLayout) {
  EXPECT_EQ(exportCurl({"GET", "https://h/a/b-1,c%20@x", {}, "", std::nullopt}, text::Language::en),
            "curl https://h/a/b-1,c%20@x");
  EXPECT_EQ(exportCurl({"GET", "https://h/a?b=1&c=2", {}, "", std::nullopt}, text::Language::en),
            "curl 'https://h/a?b=1&c=2'");
  EXPECT_EQ(exportCurl({"POST", "http://h", {{"X-A", "a b"}, {"Accept", "*/*"}}, "it's", std::nullopt}, text::Language::en),
            "curl -X POST http://h \\\n  -H 'X-A: a b' \\\n  -H 'Accept: */*' \\\n  --data-raw 'it'\\''s'");
  EXPECT_EQ(exportCurl({"DELETE", "http://h", {}, "", std::string("Basic as anna")}, text::Language::de),
            "curl -X DELETE http://h\n# Anmeldung ergänzt Velmora beim Senden: Basic as anna");
  // A line break in the summary (a user name) cannot end the comment line.
  EXPECT_EQ(exportCurl({"GET", "http://h", {}, "", std::string("Basic as a\nrm -rf x")}, text::Language::en),
            "curl http://h\n# Velmora adds the authentication when sending: Basic as a rm -rf x");
}

// The record brings its own Content-Type, so the parser has no reason to append the form type that
// a bare -d body gets. Header order counts, since the lists are compared as a whole.
TEST(CurlExport, ParsesBackToTheSameRequest) {
  const SentRecord sent{"PUT", "http://h/p?q='x y'&z=$HOME", {{"X-Q", "\"quoted\" `tick` $v \\"}, {"Content-Type", "text/plain"}},
                        "line1\nline2 'q' \\ $x", std::nullopt};
  const CurlCommand back = parsed(exportCurl(sent, text::Language::en));
  EXPECT_EQ(back.method, sent.method);
  EXPECT_EQ(back.url, sent.url);
  EXPECT_EQ(back.headers, sent.headers);
  EXPECT_EQ(back.body, sent.body);
}

}  // namespace
}  // namespace velmora::requests
