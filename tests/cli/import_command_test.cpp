// `velmora-cli import` and `import-soapui` as a user runs them: descriptions from files and a
// local server into a new or existing project file, the report, and files that are never replaced.
#include "cli/cli_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ::testing::HasSubstr;

const std::string fixtures = VELMORA_FIXTURES;

using velmora::test_support::readFile;
using Result = velmora::test_support::ShellRun;

class ImportCommand : public ::testing::Test {
 protected:
  velmora::test_support::TempDir dir;

  // Runs the program through the shell (the arguments are our own paths and words).
  // `prefix` sets environment variables or pipes standard input ("NAME=value " or "printf ... | ").
  Result run(const std::string& arguments, const std::string& prefix = "") {
    return velmora::test_support::runInShell(
        prefix, arguments + (prefix.find('|') == std::string::npos ? " </dev/null" : ""), dir / "out.txt");
  }
  std::string path(const char* name) { return (dir / name).string(); }
};

// Both imports name the same output file. The project is read only after the second one, so
// finding Legacy Store and LegacyBinding together proves that the WSDL import added to the file
// and kept what the OpenAPI import had written.
TEST_F(ImportCommand, AddsOpenApiAndWsdlToOneProjectFile) {
  const std::string project = path("p.velmora.yaml");
  Result openapi = run("import '" + fixtures + "/imports/openapi/legacy-2.0.yaml' -o '" + project + "'");
  EXPECT_EQ(openapi.exit, 0) << openapi.out;
  EXPECT_THAT(openapi.out, HasSubstr("Legacy Store: 2 resources, 4 methods"));
  Result wsdl = run("import '" + fixtures + "/wsdl/legacy-encoded.wsdl' -o '" + project + "' --json");
  EXPECT_EQ(wsdl.exit, 0) << wsdl.out;
  EXPECT_THAT(wsdl.out, HasSubstr("\"documents\": 4"));
  std::string text = readFile(project);
  EXPECT_THAT(text, HasSubstr("name: Legacy Store"));
  EXPECT_THAT(text, HasSubstr("name: LegacyBinding"));
  // The namespace of SOAP encoding has to survive the import, not just the name of the binding.
  EXPECT_THAT(text, HasSubstr("http://schemas.xmlsoap.org/soap/encoding/"));
}

TEST_F(ImportCommand, SendsCredentialsAndKeepsThemForTheRequests) {
  velmora::test_support::LoopbackServer server([](const velmora::test_support::ServedRequest& request) {
    if (request.values("Authorization") != std::vector<std::string>{"Bearer t0k"}) return velmora::test_support::ServedResponse{401, "", {}, ""};
    return velmora::test_support::ServedResponse{200, "", {}, readFile(fixtures + "/imports/openapi/legacy-2.0.yaml")};
  });
  const std::string project = path("auth.velmora.yaml");
  Result refused = run("import '" + server.url("/spec.yaml") + "' -o '" + project + "' --auth bearer --token nope");
  EXPECT_EQ(refused.exit, 2);
  EXPECT_THAT(refused.out, HasSubstr("returned HTTP 401"));
  Result allowed = run("import '" + server.url("/spec.yaml") + "' -o '" + project + "' --auth bearer --token t0k");
  EXPECT_EQ(allowed.exit, 0) << allowed.out;
  EXPECT_THAT(readFile(project), HasSubstr("token: t0k"));
}

// The secret reaches the server from the environment or standard input just as from the command line.
TEST_F(ImportCommand, ReadsSecretsFromTheEnvironmentOrStandardInput) {
  velmora::test_support::LoopbackServer server([](const velmora::test_support::ServedRequest& request) {
    const auto auth = request.values("Authorization");
    const bool allowed = auth == std::vector<std::string>{"Bearer t0k"} ||
                         auth == std::vector<std::string>{"Basic dTpzM2NyZXQ="};  // u:s3cret
    if (!allowed) return velmora::test_support::ServedResponse{401, "", {}, ""};
    return velmora::test_support::ServedResponse{200, "", {}, readFile(fixtures + "/imports/openapi/legacy-2.0.yaml")};
  });
  const std::string target = "import '" + server.url("/spec.yaml") + "' -o '" + path("secret.velmora.yaml") + "' ";
  struct Case {
    std::string prefix;  // environment and standard input of the command
    std::string options;
    int exit;
    std::string output;  // part of what it prints
  };
  const Case cases[] = {
      {"VELMORA_T=t0k ", "--auth bearer --token-env VELMORA_T", 0, "added to"},
      {"printf 't0k\\r\\n' | ", "--auth bearer --token -", 0, "added to"},
      {"VELMORA_P=s3cret ", "--auth basic --user u --password-env VELMORA_P", 0, "added to"},
      {"printf 's3cret\\nrest\\n' | ", "--auth basic --user u --password -", 0, "added to"},
      {"VELMORA_T=wrong ", "--auth bearer --token-env VELMORA_T", 2, "returned HTTP 401"},
      {"", "--auth bearer --token-env VELMORA_UNSET_NAME", 2, "environment variable VELMORA_UNSET_NAME is not set"},
      {"", "--auth basic --user u --password - --token -", 2, "cannot both read standard input"},
      {"", "--auth bearer --token t0k --token-env VELMORA_T", 2, "excludes"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path("secret.velmora.yaml"));
    Result result = run(target + c.options, c.prefix);
    EXPECT_EQ(result.exit, c.exit) << c.options << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.output)) << c.options;
  }
  Result help = run("import --help");
  EXPECT_THAT(help.out, HasSubstr("--password-env"));
  EXPECT_THAT(help.out, HasSubstr("process list"));
}

TEST_F(ImportCommand, ConvertsSoapUiProjectsAndPrintsTheReport) {
  const std::string project = path("s.velmora.yaml");
  const std::string soapui = "'" + fixtures + "/imports/soapui/shop-soapui-project.xml'";
  // The language option belongs to the program and stands before the subcommand. The expected
  // lines cover the German quotation marks, the singular and plural forms, and a step type that is
  // counted as unsupported without failing the conversion.
  Result first = run("--lang de import-soapui " + soapui + " -o '" + project + "'");
  EXPECT_EQ(first.exit, 0) << first.out;
  EXPECT_THAT(first.out, HasSubstr("„Shop“ importiert"));
  EXPECT_THAT(first.out, HasSubstr("✓ 1 SOAP-Schnittstelle mit 2 Operationen"));
  EXPECT_THAT(first.out, HasSubstr("– 1 Testschritt vom Typ „mqtt“ (noch nicht unterstützt)"));
  // A second conversion does not replace the project unless asked to.
  std::string before = readFile(project);
  Result again = run("import-soapui " + soapui + " -o '" + project + "'");
  EXPECT_EQ(again.exit, 2);
  // Compares the whole content, so even a partial rewrite by the refused conversion would show.
  EXPECT_EQ(readFile(project), before);
  // With --replace the same command succeeds on the existing file, and --json lists the
  // unsupported parts under "skipped".
  Result replaced = run("import-soapui " + soapui + " -o '" + project + "' --replace --json");
  EXPECT_EQ(replaced.exit, 0) << replaced.out;
  EXPECT_THAT(replaced.out, HasSubstr("\"skipped\": ["));
}

TEST_F(ImportCommand, NeverReplacesAFileThatIsNotAProjectAndReportsBadInput) {
  struct Case {
    std::string arguments;
    int exit;
    std::string says;
  };
  std::ofstream(path("notes.yaml")) << "shopping: [milk\n";
  std::ofstream(path("plain.xml")) << "<project/>";
  const std::vector<Case> cases{
      {"import '" + fixtures + "/imports/openapi/shop-3.0.yaml' -o '" + path("notes.yaml") + "'", 2, "not a project file"},
      {"import-soapui '" + fixtures + "/imports/soapui/shop-soapui-project.xml' -o '" + path("notes.yaml") + "' --replace", 2,
       "not a project file"},
      {"import '" + path("missing.yaml") + "' -o '" + path("new.velmora.yaml") + "'", 2, "missing.yaml"},
      {"import '" + path("plain.xml") + "' -o '" + path("new.velmora.yaml") + "'", 2, "No WSDL found"},
      {"import-soapui '" + path("plain.xml") + "' -o '" + path("new.velmora.yaml") + "'", 2, "Not a SoapUI project file"},
      {"import", 2, "location is required"},
      // A file that cannot be written is an output error (2), as in every subcommand.
      {"import '" + fixtures + "/imports/openapi/shop-3.0.yaml' -o '" + path("no/such/folder/new.velmora.yaml") + "'", 2, "no/such/folder"},
  };
  for (const auto& c : cases) {
    Result result = run(c.arguments);
    EXPECT_EQ(result.exit, c.exit) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.says)) << c.arguments;
  }
  EXPECT_EQ(readFile(path("notes.yaml")), "shopping: [milk\n");
  EXPECT_FALSE(std::ifstream(path("new.velmora.yaml")).good());
}

// A pasted cURL command in a file or on standard input becomes one REST request, built as the
// page builds it, and what it held beyond that is printed.
TEST_F(ImportCommand, TakesACurlCommandFromAFileOrStandardInput) {
  std::ofstream(path("call.txt")) << "# copied from the docs, it's the create call\n\n"
                                     "curl -X POST 'https://api.example/v1/pets/?tag=a+b' \\\n"
                                     "  -H 'Content-Type: application/json; charset=utf-8' --digest -u anna:pw \\\n"
                                     "  --data-raw '{\"name\":\"Rex\"}' --trace-ascii trace.txt -b jar.txt\n";
  const std::string project = path("curl.velmora.yaml");
  Result file = run("--lang en import call.txt -o '" + project + "'", "cd '" + dir.path().string() + "' && ");
  EXPECT_EQ(file.exit, 0) << file.out;
  EXPECT_THAT(file.out, HasSubstr("cURL detected: POST https://api.example/v1/pets/?tag=a+b"));
  EXPECT_THAT(file.out, HasSubstr("Not imported: -b jar.txt"));
  const std::string text = readFile(project);
  EXPECT_THAT(text, HasSubstr("path: /v1/pets/?tag=a+b"));
  EXPECT_THAT(text, HasSubstr("mediaType: application/json; charset=utf-8"));
  EXPECT_THAT(text, HasSubstr("type: digest"));
  EXPECT_THAT(text, HasSubstr("name: Request 1"));

  Result piped = run("--lang de import - -o '" + project + "' --json", "printf 'curl -H \"X-A: 1\" https://api.example/v1/pets/?tag=a+b' | ");
  EXPECT_EQ(piped.exit, 0) << piped.out;
  EXPECT_THAT(piped.out, HasSubstr("\"kind\": \"curl\""));
  // The same service and resource, the GET method beside the POST.
  EXPECT_THAT(readFile(project), ::testing::ContainsRegex("method: POST(.|\n)*method: GET(.|\n)*name: X-A"));
  EXPECT_EQ(readFile(project).find("name: api.example", readFile(project).find("name: api.example") + 1), std::string::npos);

  Result broken = run("--lang de import - -o '" + path("none.velmora.yaml") + "'", "printf \"curl 'http://h\" | ");
  EXPECT_EQ(broken.exit, 2);
  EXPECT_THAT(broken.out, HasSubstr("cURL-Befehl: Anführungszeichen nicht geschlossen"));
}

// Relative paths name files in the working folder; every message follows --lang.
TEST_F(ImportCommand, RelativePathsAndMessagesInTheChosenLanguage) {
  std::filesystem::copy_file(fixtures + "/imports/openapi/legacy-2.0.yaml", dir / "petstore.yaml");
  std::ofstream(path("schema.yaml")) << "type: object\nproperties:\n  a: {type: string}\n";
  const std::string in = "cd '" + dir.path().string() + "' && ";
  const struct {
    std::string arguments;
    int exit;
    std::string says;
  } cases[] = {
      {"--lang en import petstore.yaml -o p.velmora.yaml", 0, "Legacy Store: 2 resources, 4 methods, added to p.velmora.yaml"},
      {"--lang de import ./petstore.yaml -o p.velmora.yaml", 0, "Legacy Store: 2 Ressourcen, 4 Methoden, hinzugefügt zu p.velmora.yaml"},
      {"--lang en import nothing.yaml -o q.velmora.yaml", 2, "File not found: nothing.yaml"},
      {"--lang de import nothing.yaml -o q.velmora.yaml", 2, "Datei nicht gefunden: nothing.yaml"},
      {"--lang en import schema.yaml -o q.velmora.yaml", 2, "The file holds no OpenAPI or Swagger document"},
      {"--lang de import schema.yaml -o q.velmora.yaml", 2, "Die Datei enthält kein OpenAPI- oder Swagger-Dokument"},
  };
  for (const auto& c : cases) {
    Result result = run(c.arguments, in);
    EXPECT_EQ(result.exit, c.exit) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.says)) << c.arguments;
  }
  EXPECT_FALSE(std::ifstream(path("q.velmora.yaml")).good());
}

// What the file reader and writer refuse themselves (a device, a file too large, a read-only
// file) is said in the chosen language too.
TEST_F(ImportCommand, FileRefusalsInTheChosenLanguage) {
  const std::string openapi = "'" + fixtures + "/imports/openapi/shop-3.0.yaml'";
  std::filesystem::copy_file(fixtures + "/shop.velmora.yaml", dir / "locked.velmora.yaml");
  std::filesystem::permissions(dir / "locked.velmora.yaml", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::group_read |
                                                                std::filesystem::perms::others_read);
  std::ofstream(path("huge.velmora.yaml")).close();
  std::filesystem::resize_file(dir / "huge.velmora.yaml", (std::uintmax_t{256} << 20) + 1);  // sparse
  const std::string locked = path("locked.velmora.yaml");
  const std::string huge = path("huge.velmora.yaml");
  const struct {
    std::string arguments;
    std::string says;
  } cases[] = {
      {"--lang en import " + openapi + " -o /dev/null", "/dev/null: not a regular file (a device, pipe or socket), so it isn't read"},
      {"--lang de import " + openapi + " -o /dev/null",
       "/dev/null: keine gewöhnliche Datei (ein Gerät, eine Pipe oder ein Socket); sie wird nicht gelesen"},
      {"--lang en import " + openapi + " -o '" + locked + "'", locked + ": the file is read-only, so it isn't overwritten"},
      {"--lang de import " + openapi + " -o '" + locked + "'", locked + ": Die Datei ist schreibgeschützt und wird nicht überschrieben"},
      {"--lang en send '" + huge + "' any", huge + ": the file is larger than 256 MiB, so it isn't read"},
      {"--lang de send '" + huge + "' any", huge + ": Die Datei ist größer als 256 MiB und wird nicht gelesen"},
  };
  for (const auto& c : cases) {
    Result result = run(c.arguments);
    EXPECT_EQ(result.exit, 2) << c.arguments << "\n" << result.out;
    EXPECT_THAT(result.out, HasSubstr(c.says)) << c.arguments;
  }
  EXPECT_EQ(readFile(locked), readFile(fixtures + "/shop.velmora.yaml"));
}

}  // namespace
