// `velmora-cli --lang en` says everything in English, also under a German locale: the reports,
// results and errors of the commands a CI job runs.
#include "cli/cli_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

const std::string fixtures = VELMORA_FIXTURES;

// Words and marks only German texts use (alternatives, not a class: the regex works on bytes).
const std::regex german(R"((ä|ö|ü|ß|Ä|Ö|Ü|„)|\b(und|oder|nicht|keine?|der|die|das|mit|von|für|wird|läuft|gespeichert|Fehler|leer|Wert|erwartet|Strg|Umschalt|Schritte?n?)\b)");

TEST(EnglishOutput, EveryCommandSpeaksTheChosenLanguageUnderAGermanLocale) {
  velmora::test_support::TempDir dir;
  const std::string soapui = "'" + fixtures + "/imports/soapui/shop-soapui-project.xml'";
  const std::string shop = "'" + fixtures + "/shop.velmora.yaml'";
  const std::string commands[] = {
      "import-soapui " + soapui + " -o '" + (dir / "s.velmora.yaml").string() + "'",
      "run " + shop,
      "run " + shop + " --suite Nope",
      "mock " + shop + " --service Nope",
      "send " + shop + " --request Nope",
      "--help",
  };
  for (const std::string& command : commands) {
    velmora::test_support::ShellRun run =
        velmora::test_support::runInShell("LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 ", "--lang en " + command + " </dev/null", dir / "out.txt");
    EXPECT_FALSE(run.out.empty()) << command;
    std::smatch found;
    EXPECT_FALSE(std::regex_search(run.out, found, german)) << command << ": “" << found.str() << "” in\n" << run.out;
  }
}

}  // namespace
