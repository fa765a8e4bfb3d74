#include "core/persistence/project_file.h"

#include "core/model/enums.h"
#include "core/model/sample_project.h"
#include "core/persistence/yaml_document.h"

#include <gtest/gtest.h>

namespace velmora::persistence {
namespace {

using model::Project;
using text::Language;

// Everything but id and name keeps its default, so each test sees only the output of the fields it
// sets itself.
Project minimal() {
  Project p;
  p.id = "p1";
  p.name = "Demo";
  return p;
}

// A failed read is reported with the error and the whole text, but it doesn't end the calling
// test: the caller goes on with an empty project. Checks on its fields then fail as well, so the
// first message is the one to look at.
Project parsed(const std::string& text) {
  ProjectReadResult result = parseProject(text, Language::en);
  EXPECT_TRUE(result.ok()) << result.error << "\n" << text;
  return result.project.value_or(Project{});
}

TEST(ProjectFile, EveryRecordKindRoundTrips) {
  Project project = model::test_support::sampleProject();
  std::string text = formatProject(project);
  Project back = parsed(text);
  // The project's own "none" authentication is the same as none and is left out.
  EXPECT_EQ(back, project) << text;
  EXPECT_EQ(formatProject(back), text);
}

// interfaces and definitions are written even when they are empty, as [] and {}. Other empty
// parts, such as the board, get no line at all. The comment line at the top belongs to the format
// and is compared too.
TEST(ProjectFile, EmptyProjectIsTheCommentAndFiveFields) {
  EXPECT_EQ(formatProject(minimal()),
            "# Velmora-Projekt\n"
            "velmora: 1\n"
            "id: p1\n"
            "name: Demo\n"
            "interfaces: []\n"
            "definitions: {}\n");
}

// Comparing the whole text pins the field order, the indentation and the choice between writing an
// empty value and leaving it out. An empty soapAction stays as "", while a documentation without a
// value and an empty type of an operation's missing parts produce no line.
TEST(ProjectFile, LayoutOfNestedRecords) {
  Project p = minimal();
  // The four empty strings between the type and the token don't appear in the output, so a bearer
  // login is just two lines.
  p.auth = model::AuthSettings{model::AuthType::bearer, "", "", "", "", "tok"};
  // The version is quoted because a plain 1.1 would read as a number, and the binding name because
  // a leading brace would open a mapping. The file address stays plain, since its colon isn't
  // followed by a blank.
  model::SoapInterface i{"i", "B", "1.1", "{urn:x}B", "file:///a.wsdl", {}, {}};
  model::SoapOperation op{"o", "op", "", std::nullopt, {}};
  // The body comes before the headers in this initialiser but is written after them, as the last
  // field of the request. It ends in one line feed, so its block starts with a bare | and no sign
  // for the line end.
  op.requests.push_back({"r", "Request 1", "http://h", "line 1\nline 2\n", {{"A", "1", true}}, 60000, std::nullopt});
  i.operations.push_back(op);
  p.interfaces.push_back(i);
  // The board holds ids, and r is the id of the request above. The reader drops entries it can't
  // match, so a made-up id here would not survive a round trip.
  p.board = {"r"};
  EXPECT_EQ(formatProject(p),
            "# Velmora-Projekt\n"
            "velmora: 1\n"
            "id: p1\n"
            "name: Demo\n"
            "auth:\n"
            "  type: bearer\n"
            "  token: tok\n"
            "board:\n"
            "  - r\n"
            "interfaces:\n"
            "  - id: i\n"
            "    name: B\n"
            "    type: soap\n"
            "    soapVersion: \"1.1\"\n"
            "    bindingName: \"{urn:x}B\"\n"
            "    definitionUrl: file:///a.wsdl\n"
            "    endpoints: []\n"
            "    operations:\n"
            "      - id: o\n"
            "        name: op\n"
            "        soapAction: \"\"\n"
            "        requests:\n"
            "          - id: r\n"
            "            name: Request 1\n"
            "            endpoint: http://h\n"
            "            timeoutMs: 60000\n"
            "            headers:\n"
            "              - name: A\n"
            "                value: \"1\"\n"
            "                enabled: true\n"
            "            body: |\n"
            "              line 1\n"
            "              line 2\n"
            "definitions: {}\n");
}

TEST(ProjectFile, WsSecurityFieldsAndTheirDefaults) {
  const Project back = parsed("velmora: 1\nid: p\nname: P\nwss:\n  username: u\n  timestampTtl: \"60\"\n"
                              "interfaces:\n  - id: i\n    name: O\n    soapVersion: \"1.1\"\n    operations:\n"
                              "      - id: o\n        name: op\n        requests:\n          - id: r\n            name: R\n"
                              "            wss:\n              disabled: true\n");
  ASSERT_TRUE(back.wss);
  EXPECT_EQ(back.wss->username, "u");
  EXPECT_EQ(back.wss->timestampTtl, "60");
  EXPECT_EQ(back.wss->passwordType, "digest");
  EXPECT_TRUE(back.wss->mustUnderstand);
  EXPECT_FALSE(back.wss->addressing);
  const auto& request = back.interfaces.at(0).operations.at(0).requests.at(0);
  ASSERT_TRUE(request.wss);
  EXPECT_TRUE(request.wss->disabled);
  // Written back: only what differs from the defaults.
  EXPECT_NE(formatProject(back).find("wss:\n  username: u\n  passwordType: digest\n  timestampTtl: \"60\"\ninterfaces"),
            std::string::npos)
      << formatProject(back);
  EXPECT_FALSE(parsed("velmora: 1\nid: p\nname: P\n").wss);  // older files have none
}

// A field that is set but says nothing is treated like one that isn't set. The round trip is
// therefore not exact here: both optionals hold a value before writing and are empty after
// reading.
TEST(ProjectFile, ProjectAuthNoneAndEmptyEnvironmentsAreLeftOut) {
  Project p = minimal();
  p.auth = model::AuthSettings{};
  p.environments = std::vector<model::Environment>{};
  std::string text = formatProject(p);
  // Searching the whole text is enough, because nothing else in the minimal project contains
  // either word.
  EXPECT_EQ(text.find("auth"), std::string::npos);
  EXPECT_EQ(text.find("environments"), std::string::npos);
  Project back = parsed(text);
  EXPECT_FALSE(back.auth);
  EXPECT_FALSE(back.environments);
}

// OAuth 2.0 settings sit in their own block after the shared fields, a token the user saved
// last in it; files from before it (no block) read as before.
TEST(ProjectFile, OAuth2SettingsRoundTripBesideTheSharedFields) {
  Project p = minimal();
  model::AuthSettings auth{model::AuthType::oauth2, "anna", "${#Env#PW}", "", "", ""};
  auth.oauth2.grant = "password";
  auth.oauth2.tokenUrl = "https://id.example/token";
  auth.oauth2.clientId = "app";
  auth.oauth2.clientSecret = "${#Env#SECRET}";
  auth.oauth2.scope = "read";
  auth.oauth2.resource = "urn:api";
  auth.oauth2.clientAuth = "body";
  auth.oauth2.extraParams = {{"tenant", "t1"}};
  auth.oauth2.accessToken = "ey.saved";  // only when the user saved one
  auth.oauth2.refreshToken = "r1";
  auth.oauth2.expiresAt = "2027-01-04T19:45:00Z";
  p.auth = auth;
  const std::string text = formatProject(p);
  EXPECT_NE(text.find("auth:\n"
                      "  type: oauth2\n"
                      "  username: anna\n"
                      "  password: ${#Env#PW}\n"
                      "  oauth2:\n"
                      "    grant: password\n"
                      "    tokenUrl: https://id.example/token\n"
                      "    clientId: app\n"
                      "    clientSecret: ${#Env#SECRET}\n"
                      "    scope: read\n"
                      "    resource: urn:api\n"
                      "    clientAuth: body\n"
                      "    extraParams:\n"
                      "      - name: tenant\n"
                      "        value: t1\n"
                      "    accessToken: ey.saved\n"
                      "    refreshToken: r1\n"
                      "    expiresAt: 2027-01-04T19:45:00Z\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(parsed(text).auth, p.auth);

  Project older = parsed("velmora: 1\nid: p\nname: P\nauth:\n  type: basic\n  username: u\n");
  EXPECT_EQ(older.auth, (model::AuthSettings{model::AuthType::basic, "u", "", "", "", ""}));
  EXPECT_EQ(formatProject(older).find("oauth2"), std::string::npos);
}

// Request bodies are normalised on writing, so the text read back differs from the one in memory.
// The project name isn't: ScalarStyles expects a carriage return there to be kept as an escape.
TEST(ProjectFile, NormalisedTextsGetLineFeedsOnWrite) {
  Project p = minimal();
  model::SoapInterface i{"i", "B", "1.1", "", "", {}, {}};
  model::SoapOperation op{"o", "op", "", std::nullopt, {}};
  // The body mixes both foreign line ends. The pair \r\n must become one line feed and not two,
  // and the lone \r becomes one as well, which gives the three lines a, b and c.
  op.requests.push_back({"r", "R", "", "a\r\nb\rc", {}, 60000, std::nullopt});
  // Without a line break there is no reason for a block, so this body is expected on the line of
  // its key.
  op.requests.push_back({"r2", "R2", "", "one line", {}, 60000, std::nullopt});
  i.operations.push_back(op);
  p.interfaces.push_back(i);
  std::string text = formatProject(p);
  // The minus after | says that the text has no final line feed. The lines are indented by 14
  // blanks, two more than the body key, which stands at 12.
  EXPECT_NE(text.find("body: |-\n              a\n              b\n              c\n"), std::string::npos) << text;
  EXPECT_NE(text.find("body: one line\n"), std::string::npos);
  EXPECT_EQ(parsed(text).interfaces[0].operations[0].requests[0].body, "a\nb\nc");
}

// Descriptions sit after the name (a request's first among its fields, so a flat step has it too);
// empty ones are left out, and a file from before they existed reads as it did.
TEST(ProjectFile, RestDescriptionsAreLeftOutWhenEmpty) {
  const std::string older =
      "velmora: 1\nid: p1\nname: Demo\ninterfaces: []\ndefinitions: {}\n"
      "restServices:\n"
      "  - id: s\n    name: S\n    endpoints: []\n    resources:\n"
      "      - id: r\n        name: /a\n        path: /a\n        methods:\n"
      "          - id: m\n            name: GET\n            method: GET\n            requests:\n"
      "              - id: q\n                name: Request 1\n                endpoint: http://h\n";
  Project p = parsed(older);
  ASSERT_EQ(p.restServices.size(), 1u);
  EXPECT_TRUE(p.restServices[0].description.empty());
  EXPECT_TRUE(p.restServices[0].resources[0].methods[0].requests[0].description.empty());
  EXPECT_EQ(formatProject(p).find("description"), std::string::npos) << "empty descriptions are left out";

  p.restServices[0].description = "Line 1\r\nLine 2";
  p.restServices[0].resources[0].methods[0].description = "Reads";
  p.restServices[0].resources[0].methods[0].requests[0].description = "One";
  const std::string text = formatProject(p);
  EXPECT_NE(text.find("    name: S\n    description: |-\n      Line 1\n      Line 2\n    endpoints"), std::string::npos) << text;
  EXPECT_NE(text.find("            method: GET\n            description: Reads\n"), std::string::npos) << text;
  EXPECT_NE(text.find("                name: Request 1\n                description: One\n                endpoint"),
            std::string::npos)
      << text;
  Project back = parsed(text);
  EXPECT_EQ(back.restServices[0].description, "Line 1\nLine 2");
  EXPECT_EQ(back.restServices[0].resources[0].methods[0].requests[0].description, "One");
}

// Sorting by bytes would give B, a, b, ä, because capitals come before small letters and ä starts
// with a byte above ASCII. The expected order is ä, a, b, B.
TEST(ProjectFile, DefinitionKeysAreInLocaleOrder) {
  Project p = minimal();
  // Each key gets an empty list, which is written as [] behind the key, so only the order of the
  // keys matters here.
  for (const char* url : {"http://b/x", "http://B/y", "http://a/z", "http://\xC3\xA4/w"}) p.definitions[url] = {};
  std::string text = formatProject(p);
  std::size_t a = text.find("http://a/z"), ae = text.find("http://\xC3\xA4/w"), b = text.find("http://b/x"),
              B = text.find("http://B/y");
  EXPECT_LT(ae, a);  // a and ä are equal at first; "/w" comes before "/z"
  EXPECT_LT(a, b);
  // Both the case of the letter and the last letter, x before y, speak for this order, while a
  // comparison of bytes would put B first.
  EXPECT_LT(b, B);
  // The substring runs to the end of the text, so this also pins definitions as the last section
  // of the file.
  EXPECT_EQ(text.substr(text.find("definitions:")), "definitions:\n  http://\xC3\xA4/w: []\n  http://a/z: []\n  http://b/x: []\n  http://B/y: []\n");
}

// How a text value is written, and that it reads back unchanged.
struct StyleCase {
  std::string text;
  std::string written;  // the value as it appears after "name:" at the top level
};

// The writer takes the plainest style that still reads back as the same text. Quotes are needed
// where a plain value would turn into a number, a boolean or null, or where it starts with a sign
// that has a meaning in YAML. The words yes and 2026-12-14 stay plain, because the core schema
// knows neither yes as a boolean nor dates. Double quotes are the usual choice. Single quotes
// serve a text that starts with a double quote and has no single one, which saves the escapes.
TEST(ProjectFile, ScalarStyles) {
  // Texts with line breaks become blocks: |- for no final line feed, | for one and |+ for more. A
  // digit such as |2 gives the indentation when the first line with content starts with a blank,
  // which would otherwise count as indentation. Control characters, a text of line feeds only and
  // a last line of blanks need quotes instead. A tab is escaped in a single line but kept in a
  // block. Some literals are split in two because a following letter such as e or b would be taken
  // as part of the \x escape.
  const StyleCase cases[] = {
      {"plain text", " plain text\n"},
      {"1.1", " \"1.1\"\n"},
      {"007", " \"007\"\n"},
      {"0x1F", " \"0x1F\"\n"},
      {"1e3", " \"1e3\"\n"},
      {".5", " \".5\"\n"},
      {".inf", " \".inf\"\n"},
      {".NaN", " \".NaN\"\n"},
      {"true", " \"true\"\n"},
      {"False", " \"False\"\n"},
      {"yes", " yes\n"},
      {"null", " \"null\"\n"},
      {"~", " \"~\"\n"},
      {"", " \"\"\n"},
      {"2026-12-14", " 2026-12-14\n"},
      {" leading", " \" leading\"\n"},
      {"trailing ", " \"trailing \"\n"},
      {"key: value", " \"key: value\"\n"},
      {"ends with:", " \"ends with:\"\n"},
      {"a:b", " a:b\n"},
      {"http://x:80/a#b", " http://x:80/a#b\n"},
      {"# comment", " \"# comment\"\n"},
      {"a #b", " \"a #b\"\n"},
      {"say \"hi\"", " say \"hi\"\n"},
      {"\"hi\" she said", " '\"hi\" she said'\n"},
      {"\"it's\"", " \"\\\"it's\\\"\"\n"},
      {"it's \"x\"", " it's \"x\"\n"},
      {"it's", " it's\n"},
      {"'quoted'", " \"'quoted'\"\n"},
      {"-dash", " \"-dash\"\n"},
      {"- item", " \"- item\"\n"},
      {"[x]", " \"[x]\"\n"},
      {"a, b [c] {d}", " a, b [c] {d}\n"},
      {"*star", " \"*star\"\n"},
      {"&anchor", " \"&anchor\"\n"},
      {"!tag", " \"!tag\"\n"},
      {"%x", " \"%x\"\n"},
      {"@x", " \"@x\"\n"},
      {"`x", " \"`x\"\n"},
      {"|x", " \"|x\"\n"},
      {">x", " \">x\"\n"},
      {"?x", " \"?x\"\n"},
      {"tab\there", " \"tab\\there\"\n"},
      {"bell\x07", " \"bell\\a\"\n"},
      {"nul\x01", " \"nul\\x01\"\n"},
      {"del\x7F", " \"del\\x7F\"\n"},
      {"\xC2\x85next", " \"\\x85next\"\n"},
      {"\xEF\xBB\xBF" "bom", " \"\\uFEFFbom\"\n"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xD0\xBF\xD1\x80\xD0\xB8", " Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xD0\xBF\xD1\x80\xD0\xB8\n"},
      {"${#Project#host}", " ${#Project#host}\n"},
      {"a\nb", " |-\n  a\n  b\n"},
      {"a\nb\n", " |\n  a\n  b\n"},
      {"a\nb\n\n", " |+\n  a\n  b\n\n"},
      {"  indented\nnext", " |2-\n    indented\n  next\n"},
      {"\n\nafter blank lines", " |-\n\n\n  after blank lines\n"},
      {"\n  indented after blank\n", " |2\n\n    indented after blank\n"},
      {"trailing blanks  \nkept", " |-\n  trailing blanks  \n  kept\n"},
      {"ends in blanks\n  ", " \"ends in blanks\\n  \"\n"},
      {"\n", " \"\\n\"\n"},
      {"\n\n", " \"\\n\\n\"\n"},
      {"tab\tinside\nblock", " |-\n  tab\tinside\n  block\n"},
      {"ctrl\x01\nblock", " \"ctrl\\x01\\nblock\"\n"},
      {"cr\rline", " \"cr\\rline\"\n"},
  };
  // The checks don't stop the loop, so one run shows all styles that differ. The brackets in the
  // message make blanks at either end visible.
  for (const auto& c : cases) {
    Project p = minimal();
    p.name = c.text;
    std::string text = formatProject(p);
    // The expected part starts with the blank after the colon and ends with a line feed, so extra
    // characters at the end of the value's line make the search fail.
    std::string expected = "name:" + c.written;
    // The line feed in front ties the match to a key at the start of a line.
    EXPECT_NE(text.find("\n" + expected), std::string::npos) << "text: [" << c.text << "]\n" << text;
    // The style alone proves little. Reading it back shows that the quotes, escapes and
    // indentation signs really stand for the original text.
    EXPECT_EQ(parsed(text).name, c.text) << text;
  }
}

// The byte FF can't occur in UTF-8. It is replaced by U+FFFD, three bytes in UTF-8, and the text
// around it is kept. The original byte is lost, so the result is compared with the replaced text
// and not with the input.
TEST(ProjectFile, InvalidUtf8IsWrittenAsReplacementCharacter) {
  Project p = minimal();
  p.name = "bad\xFFtext";
  EXPECT_EQ(parsed(formatProject(p)).name, "bad\xEF\xBF\xBDtext");
}

// YAML limits a key in the short "key: value" form to 1024 characters. A longer one has to be
// written with a leading question mark, or a strict reader refuses it.
TEST(ProjectFile, LongDefinitionKeysUseExplicitKeys) {
  Project p = minimal();
  // The address has 19 + 1500 = 1519 characters, which is well above the limit.
  std::string url = "http://example.com/" + std::string(1500, 'a');
  p.definitions[url] = {{url, "x"}};
  Project back = parsed(formatProject(p));
  // Only the model is compared, so the exact layout of the long key isn't fixed by this test.
  EXPECT_EQ(back.definitions, p.definitions);
}

// Numbers must stay without quotes, because the reader doesn't convert quoted numbers in numeric
// fields but falls back to a default.
TEST(ProjectFile, NumbersAreWrittenPlain) {
  Project p = minimal();
  model::MockService mock{"m", "M", 9000, "", false, {}};
  model::MockOperation op;
  op.id = "o";
  // A quarter is exact in binary, so the delay can be compared after the round trip without a
  // tolerance.
  op.responses.push_back({"r", "R", 503, "", 0.25, {}, ""});
  mock.operations.push_back(op);
  p.mockServices.push_back(mock);
  std::string text = formatProject(p);
  // The line feed in the searched text matters: 9000.0 would not match.
  EXPECT_NE(text.find("port: 9000\n"), std::string::npos);
  EXPECT_NE(text.find("status: 503\n"), std::string::npos);
  EXPECT_NE(text.find("delayMs: 0.25\n"), std::string::npos);
  EXPECT_EQ(parsed(text).mockServices, p.mockServices);
}

// These three fields are all that the reader insists on, although the writer adds more. The text
// ends in a line feed, so whatever is appended starts as a new field at the top level.
const std::string head = "velmora: 1\nid: p\nname: P\n";

// A file made of the common head and `rest`, and the message it must fail with.
struct ErrorCase {
  std::string body;
  std::string message;
  // Set to false where the case supplies its own head or tests what happens without a proper one.
  // The other cases can leave it out.
  bool withHead = true;
};

const std::string S = "Test-Suite \xE2\x80\x9ES\xE2\x80\x9C";  // Test-Suite „S“
// Stands between the names of nested records when a message gives the path to the faulty one.
const std::string arrow = " \xE2\x80\xBA ";
// Opens a suite and a test case up to the list of steps. Text appended to it has to start with
// list items indented by ten blanks, or it would no longer belong to the steps.
const std::string suiteHead = "testSuites:\n  - id: s\n    name: S\n    testCases:\n      - id: c\n        name: C\n        steps:\n";

TEST(ProjectFile, ValidationMessages) {
  const ErrorCase cases[] = {
      {"", "Projekt: object expected", false},
      {"- a\n- b\n", "Projekt: object expected", false},
      {"id: p\nname: P\n", "Not a Velmora project file (field \xE2\x80\x9Cvelmora\xE2\x80\x9D missing).", false},
      {"velmora: \"1\"\nid: p\nname: P\n", "Not a Velmora project file (field \xE2\x80\x9Cvelmora\xE2\x80\x9D missing).", false},
      {"velmora: 2\nid: p\nname: P\n", "The file comes from a newer Velmora version (format 2). Please update Velmora.", false},
      {"velmora: 1\nname: P\n", "id: text expected", false},
      {"velmora: 1\nid: [1]\nname: P\n", "id: text expected", false},
      {"velmora: 1\nid: p\nname: ~\n", "name: text expected", false},
      {"properties: {}\n", "properties: list expected"},
      {"properties:\n  - x\n", "property: object expected"},
      {"properties:\n  - value: v\n", "property.name: text expected"},
      {"properties:\n  - name: n\n    value: {}\n", "property.value: text expected"},
      {"environments:\n  - id: e\n    name: E\n  - 5\n", "environments[1]: object expected"},
      {"environments:\n  - name: E\n", "environments.id: text expected"},
      {"environments:\n  - id: e\n    name: E\n    properties: x\n", "environments.properties: list expected"},
      {"auth:\n  type: kerberos\n", "auth: unknown authentication kerberos"},
      {"auth:\n  username: u\n", "auth: unknown authentication undefined"},
      {"auth: basic\n", "auth: object expected"},
      {"auth:\n  type: basic\n  username: [u]\n", "auth.username: text expected"},
      {"wss:\n  passwordType: PasswordDigest\n", "wss: unknown password type PasswordDigest"},
      {"wss: on\n", "wss: object expected"},
      {"wss:\n  username: [u]\n", "wss.username: text expected"},
      {"auth:\n  type: oauth2\n  oauth2: x\n", "auth.oauth2: object expected"},
      {"auth:\n  type: oauth2\n  oauth2:\n    tokenUrl: [u]\n", "auth.oauth2.tokenUrl: text expected"},
      {"board: x\n", "board: list expected"},
      {"board:\n  - {a: 1}\n", "board: text expected"},
      {"collections:\n  - x\n", "collections: object expected"},
      {"collections:\n  - name: C\n", "collections.id: text expected"},
      {"collections:\n  - id: c\n", "collections.name: text expected"},
      {"collections:\n  - id: c\n    name: C\n    items: x\n", "collections.items: list expected"},
      {"interfaces: {}\n", "interfaces: list expected"},
      {"interfaces:\n  - x\n", "interface: object expected"},
      {"interfaces:\n  - name: Orders\n", "Interface \xE2\x80\x9EOrders\xE2\x80\x9C.id: text expected"},
      {"interfaces:\n  - id: i\n", "Interface \xE2\x80\x9Eundefined\xE2\x80\x9C.name: text expected"},
      {"interfaces:\n  - id: i\n    name: O\n    type: rest\n    soapVersion: \"1.1\"\n", "Interface \xE2\x80\x9EO\xE2\x80\x9C: unknown type rest"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: 2.0\n", "Interface \xE2\x80\x9EO\xE2\x80\x9C: invalid SOAP version 2"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: \"2.0\"\n", "Interface \xE2\x80\x9EO\xE2\x80\x9C: invalid SOAP version 2.0"},
      {"interfaces:\n  - id: i\n    name: O\n", "Interface \xE2\x80\x9EO\xE2\x80\x9C: invalid SOAP version undefined"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: 1.1\n    endpoints: a\n", "Interface \xE2\x80\x9EO\xE2\x80\x9C.endpoints: list expected"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: 1.1\n    operations:\n      - x\n", "Interface \xE2\x80\x9EO\xE2\x80\x9C: operation: object expected"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: 1.1\n    operations:\n      - id: o\n        name: op\n        documentation: null\n",
       "Interface \xE2\x80\x9EO\xE2\x80\x9C" + arrow + "op.documentation: text expected"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: 1.1\n    operations:\n      - id: o\n        name: op\n        requests:\n          - id: r\n            name: R\n            headers:\n              - 1\n",
       "Interface \xE2\x80\x9EO\xE2\x80\x9C" + arrow + "op" + arrow + "R.headers: object expected"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: 1.1\n    operations:\n      - id: o\n        name: op\n        requests:\n          - id: r\n            name: R\n            headers:\n              - value: v\n",
       "header.name: text expected"},
      {"interfaces:\n  - id: i\n    name: O\n    soapVersion: 1.1\n    operations:\n      - id: o\n        name: op\n        requests:\n          - id: r\n            name: R\n            auth:\n              type: oauth\n",
       "Interface \xE2\x80\x9EO\xE2\x80\x9C" + arrow + "op" + arrow + "R.auth: unknown authentication oauth"},
      {"restServices:\n  - []\n", "restService: object expected"},
      {"restServices:\n  - id: s\n    name: Shop\n    resources:\n      - id: r\n        name: items\n        methods:\n          - id: m\n            method: FETCH\n",
       "REST-Service \xE2\x80\x9EShop\xE2\x80\x9C" + arrow + "items" + arrow + "undefined: unknown HTTP method FETCH"},
      {"restServices:\n  - id: s\n    name: Shop\n    resources:\n      - id: r\n        name: items\n        params:\n          - name: p\n            style: cookie\n",
       "REST-Service \xE2\x80\x9EShop\xE2\x80\x9C" + arrow + "items: unknown parameter style cookie"},
      {"restServices:\n  - id: s\n    name: Shop\n    resources:\n      - id: r\n        name: items\n        params:\n          - name: [p]\n",
       "param.name: text expected"},
      {"restServices:\n  - id: s\n    name: Shop\n    resources:\n      - 1\n", "REST-Service \xE2\x80\x9EShop\xE2\x80\x9C: resource: object expected"},
      {"restServices:\n  - id: s\n    name: Shop\n    resources:\n      - name: x\n", "REST-Service \xE2\x80\x9EShop\xE2\x80\x9C" + arrow + "x.id: text expected"},
      {"testSuites:\n  - 1\n", "testSuite: object expected"},
      {"testSuites:\n  - id: s\n    name: S\n    testCases:\n      - 1\n", S + ": testCase: object expected"},
      {suiteHead + "          - 1\n", S + arrow + "C: step: object expected"},
      {suiteHead + "          - id: x\n            name: X\n            type: wait\n", S + arrow + "C" + arrow + "X: unknown step type wait"},
      {suiteHead + "          - id: x\n            name: X\n", S + arrow + "C" + arrow + "X: unknown step type undefined"},
      {suiteHead + "          - id: x\n            name: X\n            type: request\n            endpoint: [a]\n", S + arrow + "C" + arrow + "X.endpoint: text expected"},
      {suiteHead + "          - id: x\n            name: X\n            type: restRequest\n            method: fetch\n", S + arrow + "C" + arrow + "X: unknown HTTP method FETCH"},
      {suiteHead + "          - id: x\n            name: X\n            type: request\n            assertions:\n              - type: magic\n                name: M\n",
       S + arrow + "C" + arrow + "X \xE2\x80\xBA Assertion \xE2\x80\x9EM\xE2\x80\x9C: unknown type magic"},
      {suiteHead + "          - id: x\n            name: X\n            type: request\n            assertions:\n              - type: contains\n                name: M\n                token: [t]\n",
       S + arrow + "C" + arrow + "X \xE2\x80\xBA Assertion \xE2\x80\x9EM\xE2\x80\x9C.token: text expected"},
      {suiteHead + "          - id: x\n            name: X\n            type: request\n            assertions: [1]\n", S + arrow + "C" + arrow + "X: assertion: object expected"},
      {suiteHead + "          - id: x\n            name: X\n            type: transfer\n            transfers:\n              - name: T\n                source: x\n",
       S + arrow + "C" + arrow + "X \xE2\x80\xBA Transfer \xE2\x80\x9ET\xE2\x80\x9C.source: object expected"},
      {suiteHead + "          - id: x\n            name: X\n            type: transfer\n            transfers:\n              - name: T\n                target:\n                  path: {}\n",
       S + arrow + "C" + arrow + "X \xE2\x80\xBA Transfer \xE2\x80\x9ET\xE2\x80\x9C.target.path: text expected"},
      {suiteHead + "          - id: x\n            name: X\n            type: goto\n            conditions:\n              - x\n", S + arrow + "C" + arrow + "X.conditions: object expected"},
      {suiteHead + "          - id: x\n            name: X\n            type: goto\n            conditions:\n              - targetStep: []\n", "condition.targetStep: text expected"},
      {"testSuites:\n  - id: s\n    name: S\n    testCases:\n      - id: c\n        name: C\n        loadTests:\n          - name: L\n", S + arrow + "C.loadTest.id: text expected"},
      {"testSuites:\n  - id: s\n    name: S\n    testCases:\n      - id: c\n        name: C\n        loadTests:\n          - x\n", S + arrow + "C: loadTest: object expected"},
      {"mockServices:\n  - x\n", "mockService: object expected"},
      {"mockServices:\n  - id: m\n    name: M\n    operations:\n      - id: o\n        name: op\n        dispatch: magic\n",
       "Mock \xE2\x80\x9EM\xE2\x80\x9C" + arrow + "op: unknown dispatch magic"},
      {"mockServices:\n  - id: m\n    name: M\n    operations:\n      - id: o\n        name: op\n        method: brew\n",
       "Mock \xE2\x80\x9EM\xE2\x80\x9C" + arrow + "op: unknown HTTP method BREW"},
      {"mockServices:\n  - id: m\n    name: M\n    operations:\n      - id: o\n        name: op\n        rules:\n          - 1\n", "Mock \xE2\x80\x9EM\xE2\x80\x9C" + arrow + "op.rules: object expected"},
      {"mockServices:\n  - id: m\n    name: M\n    operations:\n      - id: o\n        name: op\n        rules:\n          - response: {}\n", "rule.response: text expected"},
      {"mockServices:\n  - id: m\n    name: M\n    operations:\n      - id: o\n        name: op\n        responses:\n          - 1\n",
       "Mock \xE2\x80\x9EM\xE2\x80\x9C" + arrow + "op: response: object expected"},
      {"mockServices:\n  - id: m\n    name: M\n    operations:\n      - id: o\n        name: op\n        responses:\n          - id: r\n",
       "Mock \xE2\x80\x9EM\xE2\x80\x9C" + arrow + "op" + arrow + "undefined.name: text expected"},
      {"definitions: []\n", "definitions: object expected"},
      {"definitions:\n  http://a: x\n", "definitions.http://a: list expected"},
      {"definitions:\n  http://a:\n    - x\n", "definitions.http://a[0]: object expected"},
      {"definitions:\n  http://a:\n    - content: c\n", "url: text expected"},
      {"definitions:\n  http://a:\n    - url: u\n", "content: text expected"},
  };
  for (const auto& c : cases) {
    std::string text = c.withHead ? head + c.body : c.body;
    ProjectReadResult result = parseProject(text, Language::en);
    EXPECT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error, c.message) << text;
  }
}

// These texts fail while the YAML itself is read, before any field is looked at. Aliases, second
// documents and keys that aren't scalars may be legal YAML, but a project file can't contain them.
TEST(ProjectFile, InvalidYamlMessages) {
  const std::string cases[] = {
      head + "---\nvelmora: 1\n",                       // a second document
      head + "properties:\n  - &a {name: x}\n  - *a\n",  // an alias
      head + "name: again\n",                           // a duplicate key
      "velmora: 1\n  id: [\n",                           // broken syntax
      head + "? [a, b]\n: c\n",                         // a complex key
  };
  for (const auto& text : cases) {
    ProjectReadResult result = parseProject(text, Language::en);
    // Stops here if a text is accepted, since the checks on the message make sense only after a
    // failure.
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_TRUE(result.error.starts_with("The project file isn't valid YAML: ")) << result.error;
    // The detail after the prefix comes from the YAML reader. Its wording isn't pinned, only that
    // there is one.
    EXPECT_GT(result.error.size(), std::string("The project file isn't valid YAML: ").size());
  }
  ProjectReadResult german = parseProject("a: [", Language::de);
  EXPECT_TRUE(german.error.starts_with("Die Projektdatei ist kein g\xC3\xBCltiges YAML: ")) << german.error;
  // The language also applies to field messages. The field name id is kept as it is and only the
  // rest is translated.
  ProjectReadResult germanWhere = parseProject("velmora: 1\nname: P\n", Language::de);
  EXPECT_EQ(germanWhere.error, "id: Text erwartet");
}

// Shows where the reader is lenient: a missing value, or one of the wrong kind in a number or
// boolean field, gives the default and no error. The text is long because each record kind needs
// its own example.
TEST(ProjectFile, DefaultsAndLenientValues) {
  // Quoted values are texts, and so are the plain words yes and no. They therefore don't count as
  // numbers or booleans, which is what several checks below rely on.
  std::string text = head +
      "board:\n  - r\n  - gone\n  - x1\n"
      "interfaces:\n  - id: 12\n    name: 3.0\n    soapVersion: 1.2\n    operations:\n      - id: o\n        name: op\n        requests:\n"
      "          - id: r\n            name: R\n            timeoutMs: \"5000\"\n            headers:\n              - name: H\n                enabled: no\n"
      "restServices:\n  - id: s\n    name: S\n    resources:\n      - id: res\n        methods:\n          - id: m\n            method: post\n"
      "            params:\n              - name: p\n                disabled: yes\n"
      "testSuites:\n  - id: s\n    name: S\n    disabled: True\n    testCases:\n      - id: c\n        name: C\n"
      "        steps:\n"
      "          - id: x1\n            name: X\n            type: script\n"
      "          - id: x2\n            name: T\n            type: transfer\n            transfers:\n              - name: T\n"
      "          - id: x3\n            name: D\n            type: delay\n"
      "          - id: x4\n            name: R\n            type: request\n            body: b\n"
      "        loadTests:\n          - id: l1\n            threads: 0\n          - id: l2\n            threads: -3\n            limitType: count\n            limit: \"9\"\n"
      "mockServices:\n  - id: m\n    name: M\n    public: \"true\"\n    operations:\n      - id: o\n        kind: REST\n        method: \"\"\n"
      "        rules:\n          - source: cookie\n        responses:\n          - id: r\n            name: R\n";
  Project p = parsed(text);
  // Only r, the id of a request, stays. Nothing in the file is called gone, and x1 is a script
  // step, which has no place on the board.
  EXPECT_EQ(p.board, std::vector<std::string>{"r"});
  const auto& interface = p.interfaces.at(0);
  EXPECT_EQ(interface.id, "12");
  // A number is accepted where text is expected, but it is turned into its shortest form, so 3.0
  // loses its zero. Keeping it takes quotes in the file.
  EXPECT_EQ(interface.name, "3");
  EXPECT_EQ(interface.soapVersion, "1.2");
  const auto& request = interface.operations.at(0).requests.at(0);
  // The file says "5000" in quotes, which is text, so the default is used and not 5000.
  EXPECT_EQ(request.timeoutMs, 60000);
  // The file says no, which isn't a boolean here, so the header keeps the default and stays
  // enabled.
  EXPECT_TRUE(request.headers.at(0).enabled);
  EXPECT_FALSE(interface.operations.at(0).documentation);
  // Neither the resource nor the method has a name in the file. That is accepted here, while an
  // interface or a collection without a name is refused.
  const auto& method = p.restServices.at(0).resources.at(0).methods.at(0);
  EXPECT_EQ(method.method, model::HttpMethod::POST);
  // The same rule as for the header, with the opposite default: yes isn't a boolean, so the
  // parameter stays active.
  EXPECT_FALSE(method.params.at(0).disabled);
  // A missing style means query. An unknown one is an error, as ValidationMessages shows.
  EXPECT_EQ(method.params.at(0).style, model::ParamStyle::query);
  const auto& suite = p.testSuites.at(0);
  EXPECT_TRUE(suite.disabled);  // "True" is the boolean true of the core schema
  const auto& testCase = suite.testCases.at(0);
  EXPECT_TRUE(testCase.abortOnError);
  // std::get throws if the step was read as another type, so this line also checks the type of the
  // step.
  EXPECT_EQ(std::get<model::ScriptStep>(testCase.steps.at(0).body).language, model::ScriptLanguage::groovy);
  const auto& transfer = std::get<model::TransferStep>(testCase.steps.at(1).body).transfers.at(0);
  EXPECT_FALSE(transfer.setNullOnMissingSource);
  // A transfer with only a name is valid. Its missing source becomes an end with default values.
  EXPECT_EQ(transfer.source, model::TransferEnd{});
  EXPECT_EQ(std::get<model::DelayStep>(testCase.steps.at(2).body).delayMs, 1000);
  const auto& requestStep = std::get<model::RequestStep>(testCase.steps.at(3).body);
  // The step has no separate request record in the file. The request inside takes over the step's
  // id and name, and its body comes from the field next to them.
  EXPECT_EQ(requestStep.request.id, "x4");
  EXPECT_EQ(requestStep.request.name, "R");
  EXPECT_EQ(requestStep.request.body, "b");
  // Zero is raised to one thread. The second load test shows that -3 is handled differently and
  // gives 5.
  EXPECT_EQ(testCase.loadTests.at(0).threads, 1);
  // The fallback name is German whatever language is passed to the reader.
  EXPECT_EQ(testCase.loadTests.at(0).name, "Last-Test");
  EXPECT_EQ(testCase.loadTests.at(1).threads, 5);
  // The limit "9" is quoted and gives way to 60, but the limit type beside it is still taken from
  // the file. Each field falls back on its own.
  EXPECT_EQ(testCase.loadTests.at(1).limit, 60);
  EXPECT_EQ(testCase.loadTests.at(1).limitType, model::LimitType::count);
  const auto& mock = p.mockServices.at(0);
  // The quoted "true" is text, so the service doesn't become public by it.
  EXPECT_FALSE(mock.isPublic);
  EXPECT_EQ(mock.port, 8088);
  // The kind is compared with its case: REST in capitals isn't recognised and ends as soap,
  // without an error. An unknown dispatch, in contrast, is refused.
  EXPECT_EQ(mock.operations.at(0).kind, model::MockKind::soap);
  // An empty method counts as not set, while an unknown word such as brew is an error.
  EXPECT_FALSE(mock.operations.at(0).method);
  // An unknown rule source falls back to body. The same word cookie as a parameter style is
  // refused, so the two fields must not share their check.
  EXPECT_EQ(mock.operations.at(0).rules.at(0).source, model::RuleSource::body);
  EXPECT_EQ(mock.operations.at(0).responses.at(0).status, 200);
}

// Null stands for an empty list, though it is refused for text fields. An empty list of
// environments reads as not set, which matches the writer leaving it out.
TEST(ProjectFile, UnknownFieldsAreIgnoredAndNullListsAreEmpty) {
  Project p = parsed(head + "extra: {deep: [1, 2]}\nproperties: ~\ninterfaces: null\nenvironments: []\n");
  EXPECT_TRUE(p.properties.empty());
  EXPECT_FALSE(p.environments);
}

// Only a format number above the current one is refused, so 0.5 passes and 2 doesn't. A byte order
// mark in front must not become part of the first key, or the velmora field would seem to be
// missing.
TEST(ProjectFile, OlderFormatNumbersAndByteOrderMarkAreAccepted) {
  EXPECT_TRUE(parseProject("velmora: 0.5\nid: p\nname: P\n", Language::en).ok());
  EXPECT_TRUE(parseProject("\xEF\xBB\xBFvelmora: 1\nid: p\nname: P\n", Language::en).ok());
}

// Damaged or extreme input has to come back as an ordinary failed result, without an exception or
// an exhausted stack.
TEST(ProjectFile, HostileInputGivesMessagesNotCrashes) {
  // The nesting sits in a field the reader would otherwise ignore. It still has to fail, because
  // the YAML is read as a whole before fields are picked out.
  std::string deep = head + "extra: " + std::string(5000, '[') + std::string(5000, ']') + "\n";
  EXPECT_FALSE(parseProject(deep, Language::en).ok());
  std::string deepMaps = head + "extra: " + std::string(3000, '{') + std::string(3000, '}') + "\n";
  EXPECT_FALSE(parseProject(deepMaps, Language::en).ok());
  // The length is given because a plain literal would end at its first zero byte and arrive as an
  // empty text.
  EXPECT_FALSE(parseProject(std::string("\0\0\0", 3), Language::en).ok());
  EXPECT_FALSE(parseProject("\xFF\xFE\x00v", Language::en).ok());
  // The repeated key k7 comes after 20000 different ones. Comparing each key with all earlier ones
  // would take about 200 million comparisons, so the search for duplicates should stay fast for
  // large mappings.
  std::string manyKeys = head + "extra:\n";
  for (int i = 0; i < 20000; ++i) manyKeys += "  k" + std::to_string(i) + ": v\n";
  manyKeys += "  k7: again\n";
  ProjectReadResult dup = parseProject(manyKeys, Language::en);
  EXPECT_FALSE(dup.ok());
  // The message must name the duplicate as the reason, so a failure for another cause, such as a
  // size limit, doesn't pass.
  EXPECT_NE(dup.error.find("duplicated mapping key"), std::string::npos) << dup.error;
}

// Reading neither refuses, merges nor renumbers records with the same id, so code that looks up by
// id can't assume that ids are unique. The property without a value is accepted as well.
TEST(ProjectFile, DuplicateIdsAreReadAsTheyAre) {
  Project p = parsed(head + "properties:\n  - name: a\ntestSuites:\n  - id: same\n    name: A\n  - id: same\n    name: B\n");
  ASSERT_EQ(p.testSuites.size(), 2u);
}

}  // namespace
}  // namespace velmora::persistence
