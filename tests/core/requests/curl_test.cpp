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
      {"curl '' \"\" ' ' $'' a", {"curl", "", "", " ", "", "a"}},  // quoted empty texts are arguments
      {"# it's a comment\n\ncurl a # and 'this'\n# more\n", {"curl", "a"}},
      {"curl http://h/#x a#b", {"curl", "http://h/#x", "a#b"}},
      {"curl a; curl b", {"curl", "a"}},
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
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(result)) << c.text;
    EXPECT_EQ(std::get<std::vector<std::string>>(result), c.tokens) << c.text;
  }
}

TEST(CurlDetect, TheFirstWordAfterCommentLines) {
  for (const char* text : {"curl http://a", "  CURL.EXE\t-X GET http://a", "# it's from the docs\n\n  # more\ncurl http://a"})
    EXPECT_TRUE(isCurlCommand(text)) << text;
  for (const char* text : {"curl", "curly http://a", "http://a/curl x", "# curl http://a"}) EXPECT_FALSE(isCurlCommand(text)) << text;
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
      {"curl --data-binary @file --data-ascii x http://h", "POST", "http://h", ""},
      {"curl --data-urlencode 'q=a b&ü' --data-urlencode 'x y' --data-urlencode =a=b http://h", "POST", "http://h",
       "q=a+b%26%C3%BC&x+y&a%3Db"},
      {"curl -d a --json b --json c -d d http://h", "POST", "http://h", "abc&d"},
      {"curl --data-binary '' http://h", "POST", "http://h", ""},
      {"curl -X POST http://h", "POST", "http://h", ""},
      {"curl --url-query 'q=a b' --url-query +r=%41 -G -d x=1 'http://h/p?a#f'", "GET", "http://h/p?a&q=a+b&r=%41&x=1#f", ""},
      {"curl --data=a=1 --request=PUT http://h", "PUT", "http://h", "a=1"},
      {"curl http://first --url http://second", "GET", "http://second", ""},
      {"curl http://first http://ignored", "GET", "http://first", ""},
      {"curl -s -k -L --compressed -o out.txt --max-time 10 -m 5 HTTP://h", "GET", "HTTP://h", ""},
      {"curl -d x -X GET http://h", "GET", "http://h", "x"},
      {"curl -X POST -d '' https://h/x", "POST", "https://h/x", ""},  // an empty body, not the address as body
      {"curl -H 'A: 1' --data-raw $'\\t' http://h", "POST", "http://h", "\t"},
  };
  for (const auto& c : cases) {
    const CurlCommand command = parsed(c.text);
    EXPECT_EQ(command.method, c.method) << c.text;
    EXPECT_EQ(command.url, c.url) << c.text;
    EXPECT_EQ(command.body, c.body) << c.text;
  }
}

TEST(CurlParse, HeadersInOrderWithTheFormTypeOnlyWhenNeeded) {
  EXPECT_THAT(parsed("curl -H'Accept: text/xml' -H 'X-Empty;' -H 'X-Gone:' -H 'bad' -H ':x' -A agent -e 'http://ref;auto' "
                     "-b 'a=1' --range 0-9 -d x http://h")
                  .headers,
              ElementsAre(Pair("Accept", "text/xml"), Pair("X-Empty", ""), Pair("User-Agent", "agent"),
                          Pair("Referer", "http://ref"), Pair("Cookie", "a=1"), Pair("Range", "bytes=0-9"),
                          Pair("Content-Type", "application/x-www-form-urlencoded")));
  EXPECT_THAT(parsed("curl --json '{\"a\":1}' http://h").headers,
              ElementsAre(Pair("Content-Type", "application/json"), Pair("Accept", "application/json")));
  EXPECT_THAT(parsed("curl -H 'accept: text/plain' --json '{}' http://h").headers,
              ElementsAre(Pair("accept", "text/plain"), Pair("Content-Type", "application/json")));
  EXPECT_THAT(parsed("curl -H 'content-type: text/plain' -d x http://h").headers,
              ElementsAre(Pair("content-type", "text/plain")));
  EXPECT_EQ(parsed("curl --json '{\"a\":1}' http://h").method, "POST");
  EXPECT_TRUE(parsed("curl -X POST http://h").headers.empty());
}

// curl's option table: a value is never the address, whatever form the option takes.
TEST(CurlParse, OptionValuesAreNeverTheAddress) {
  const struct {
    const char* text;
    const char* url;
    std::vector<std::string> ignored;
  } cases[] = {
      {"curl --trace-ascii out.txt --capath /etc/ssl --cert-type PEM http://h", "http://h", {}},
      {"curl -sSLo out.txt -Kconfig.txt http://h", "http://h", {"-K config.txt"}},
      {"curl --user-ag UA --no-silent -sS http://h", "http://h", {}},
      {"curl --frobnicate value http://h", "http://h", {"--frobnicate value"}},
      {"curl --frobnicate http://h", "http://h", {"--frobnicate"}},
      {"curl http://h --frobnicate=1 -W", "http://h", {"--frobnicate=1", "-W"}},
      {"curl -T body.txt --aws-sigv4 aws:amz http://h http://second", "http://h",
       {"-T body.txt", "--aws-sigv4 aws:amz", "http://second"}},
      {"curl -d @./body.json --data-binary @- --data-urlencode name@f.txt --json @j.json http://h", "http://h",
       {"-d @./body.json", "--data-binary @-", "--data-urlencode name@f.txt", "--json @j.json"}},
      {"curl -b jar.txt -H @headers.txt -H 'Accept:' http://h", "http://h", {"-b jar.txt", "-H @headers.txt", "-H Accept:"}},
      {"curl -F f=@photo.jpg -F 'g=<notes.txt' http://h", "http://h", {"-F f=@photo.jpg", "-F g=<notes.txt"}},
      {"curl http://h; curl -d x http://b", "http://h", {"; curl -d x http://b"}},
      {"curl http://h &&\n  curl http://b\ncurl http://c | jq .", "http://h",
       {"&& curl http://b", "curl http://c", "| jq ."}},
      {"curl -H 'A: 1' http://h --next -d x http://b", "http://h", {"--next -d x http://b"}},
      {"curl '' -G -F a=1 http://h", "http://h", {"-F a=1"}},
  };
  for (const auto& c : cases) {
    auto result = parseCurl(c.text);
    ASSERT_TRUE(std::holds_alternative<CurlCommand>(result)) << c.text;
    const CurlCommand& command = std::get<CurlCommand>(result);
    EXPECT_EQ(command.url, c.url) << c.text;
    EXPECT_EQ(command.ignored, c.ignored) << c.text;
  }
  EXPECT_THAT(parsed("curl --user-ag UA http://h").headers, ElementsAre(Pair("User-Agent", "UA")));
  EXPECT_TRUE(parsed("curl -d @body.json http://h").body.empty());
  EXPECT_THAT(parsed("curl http://h; curl -H 'B: 2' http://b").headers, ::testing::IsEmpty());
}

TEST(CurlParse, AuthenticationSchemes) {
  using model::AuthType;
  const struct {
    const char* text;
    AuthType type;
    const char* user;
    const char* domain;
    const char* token;
  } cases[] = {
      {"curl -u anna:pw http://h", AuthType::basic, "anna", "", ""},
      {"curl --digest -u anna:pw http://h", AuthType::digest, "anna", "", ""},
      {"curl -u 'CORP\\anna:pw' --ntlm http://h", AuthType::ntlm, "anna", "CORP", ""},
      {"curl --basic --user anna:pw http://h", AuthType::basic, "anna", "", ""},
      {"curl --oauth2-bearer tok http://h", AuthType::bearer, "", "", "tok"},
  };
  for (const auto& c : cases) {
    const CurlCommand command = parsed(c.text);
    ASSERT_TRUE(command.auth) << c.text;
    EXPECT_EQ(command.auth->type, c.type) << c.text;
    EXPECT_EQ(command.auth->username, c.user) << c.text;
    EXPECT_EQ(command.auth->domain, c.domain) << c.text;
    EXPECT_EQ(command.auth->token, c.token) << c.text;
  }
  EXPECT_FALSE(parsed("curl --digest http://h").auth);
}

TEST(CurlParse, User) {
  const CurlCommand alice = parsed("curl -u alice http://h");
  ASSERT_TRUE(alice.user);
  EXPECT_EQ(alice.user->username, "alice");
  EXPECT_EQ(alice.user->password, "");
  const CurlCommand bob = parsed("curl --user 'bob:pa:ss' http://h");
  ASSERT_TRUE(bob.user);
  EXPECT_EQ(bob.user->text, "bob:pa:ss");
  EXPECT_EQ(bob.user->username, "bob");
  EXPECT_EQ(bob.user->password, "pa:ss");
}

TEST(CurlParse, FormFieldsBecomeAMultipartBody) {
  const CurlCommand command = parsed("curl -F 'a=1' -F 'note=two words;type=text/plain' --form-string 'b=@x;type=y' http://h");
  EXPECT_EQ(command.method, "POST");
  ASSERT_EQ(command.headers.size(), 1u);
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(command.headers[0].second.starts_with(prefix));
  const std::string b = "--" + command.headers[0].second.substr(prefix.size());
  EXPECT_EQ(command.body, b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" +
                              b + "\r\nContent-Disposition: form-data; name=\"note\"\r\nContent-Type: text/plain\r\n\r\ntwo words\r\n" +
                              b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n@x;type=y\r\n" + b + "--\r\n");
}

// What the page and velmora-cli make of a command.
TEST(CurlRest, RequestPartsFromTheCommand) {
  auto rest = restFromCurl(parsed("curl -H 'Content-Type: application/json; charset=utf-8' -H 'X-A: 1' -d '{}' "
                                  "--digest -u a:b 'https://h:8443/v1/items/?q=1'"));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->method, "POST");
  EXPECT_EQ(rest->address.endpoint, "https://h:8443");
  EXPECT_EQ(rest->address.path, "/v1/items/");
  EXPECT_EQ(rest->request.mediaType, "application/json; charset=utf-8");
  ASSERT_EQ(rest->request.headers.size(), 1u);
  EXPECT_EQ(rest->request.headers[0].name, "X-A");
  EXPECT_EQ(rest->request.body, "{}");
  ASSERT_TRUE(rest->request.auth);
  EXPECT_EQ(rest->request.auth->type, model::AuthType::digest);

  // No body: no media type (a POST sends no Content-Type of its own); a given one stays a header.
  rest = restFromCurl(parsed("curl -X POST http://h"));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->request.mediaType, "");
  EXPECT_TRUE(rest->request.headers.empty());
  rest = restFromCurl(parsed("curl -X PROPFIND -H 'Content-Type: text/xml' http://h"));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->method, "GET");
  ASSERT_EQ(rest->request.headers.size(), 1u);
  EXPECT_EQ(rest->request.headers[0].name, "Content-Type");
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

// A PasswordText UsernameToken holds the password itself: the export leaves it out and says so;
// a digest, a self-closed element and a text that only mentions the type stay as they are.
TEST(CurlExport, LeavesOutWsSecurityTextPasswords) {
  const std::string type = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0";
  const std::string body = "<s:Envelope><s:Header><wsse:Security><wsse:UsernameToken><wsse:Username>anna</wsse:Username>"
                           "<wsse:Password Type=\"" + type + "#PasswordText\">s3cr3t</wsse:Password>"
                           "</wsse:UsernameToken></wsse:Security></s:Header><s:Body><note>#PasswordText\" is a type</note>"
                           "</s:Body></s:Envelope>";
  const std::string exported = exportCurl({"POST", "http://h", {}, body, std::nullopt}, text::Language::en);
  EXPECT_EQ(exported.find("s3cr3t"), std::string::npos);
  EXPECT_NE(exported.find("#PasswordText\">***</wsse:Password>"), std::string::npos);
  EXPECT_NE(exported.find("<note>#PasswordText\" is a type</note>"), std::string::npos);
  EXPECT_TRUE(exported.ends_with("\n# The WS-Security password is left out (***): Velmora puts it in when sending."));

  const std::string digest = "<wsse:Password Type=\"" + type + "#PasswordDigest\">ab+c=</wsse:Password>";
  EXPECT_EQ(exportCurl({"POST", "http://h", {}, digest, std::nullopt}, text::Language::de),
            "curl -X POST http://h \\\n  --data-raw '" + digest + "'");
  EXPECT_EQ(exportCurl({"POST", "http://h", {}, "<x>#PasswordText\"", std::nullopt}, text::Language::de),
            "curl -X POST http://h \\\n  --data-raw '<x>#PasswordText\"'");
  const std::string empty = "<Password Type=\"" + type + "#PasswordText\"/>";
  EXPECT_EQ(exportCurl({"POST", "http://h", {}, empty, std::nullopt}, text::Language::de),
            "curl -X POST http://h \\\n  --data-raw '" + empty + "'");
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
