/*
 * Checks the text catalogue: lookup by language and key, filling of named placeholders, plural
 * forms with grouped digits, and the choice of a language from a tag. The tests compare finished
 * texts, so changing a listed entry in the catalogue means changing it here too. A key without an
 * entry comes back unchanged, and the check that texts exist builds on that.
 */
#include "core/text/catalogue.h"

#include <gtest/gtest.h>

namespace velmora::text {
namespace {

TEST(Catalogue, LooksUpInTheChosenLanguage) {
  EXPECT_EQ(message(Language::en, "menu.file"), "File");
  EXPECT_EQ(message(Language::de, "menu.file"), "Ablage");
}

TEST(Catalogue, MissingKeyFallsBackToTheKeyItself) {
  EXPECT_EQ(message(Language::en, "no.such.key"), "no.such.key");
  EXPECT_EQ(message(Language::de, "no.such.key"), "no.such.key");
}

TEST(Catalogue, FillsOnlyTheGivenPlaceholders) {
  EXPECT_EQ(message(Language::en, "ide.only", {{"command", "open_url"}}), "open_url: only available in the IDE plugin");
  // A placeholder without a value stays as written, and so does a brace that is never closed.
  EXPECT_EQ(fillPlaceholders("{a} and {b} {", {{"a", "1"}}), "1 and {b} {");
  // The inner {a} is replaced and the outer braces remain as text: {{a}} with a = x gives {x}.
  EXPECT_EQ(fillPlaceholders("{{a}}", {{"a", "x"}}), "{x}");
}

TEST(Catalogue, PluralPicksOneOrOtherAndGroupsDigits) {
  struct Case {
    Language language;
    std::int64_t n;
    const char* expected;
  };
  // Zero takes the "other" form like 2 does; 1000 is grouped with a comma in English and a dot in
  // German.
  const Case cases[] = {
      {Language::en, 1, "1 file stored"},       {Language::en, 0, "0 files stored"},
      {Language::en, 2, "2 files stored"},      {Language::en, 1000, "1,000 files stored"},
      {Language::de, 1, "1 Datei gespeichert"}, {Language::de, 1000, "1.000 Dateien gespeichert"},
  };
  for (const auto& c : cases) EXPECT_EQ(plural(c.language, "app.wsdlCache.files", c.n), c.expected) << c.n;
}

// Texts the engine and the page look up by key; a missing key would show the raw key to the user.
TEST(Catalogue, AuthenticationRunAndLabelTextsExistInBothLanguages) {
  struct Case {
    const char* key;
    const char* english;
  };
  const Case cases[] = {
      {"auth.type.inherit", "Same as project"},
      {"auth.describe", "{label} as {user}"},
      {"auth.describe.bearer", "Bearer token ({n} characters)"},
      {"auth.describe.noUser", "(no user)"},
      {"auth.hint.bearer", "Sent as \u201cAuthorization: Bearer \u2026\u201d, e.g. for OAuth tokens."},
      {"auth.hint.digest", "Velmora first sends without credentials and then answers the server's Digest challenge."},
      {"auth.plain", "Stored as plain text in the project file. Better use an environment variable:"},
      {"project.auth.hint",
       "Default for all requests and test steps that set nothing of their own in the Authentication tab."},
      {"run.unresolved", "Unresolved: {names}"},
      {"assert.theResponse", "The response"},
      {"dispatch.theRequest", "The request"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(Language::en, c.key), c.english) << c.key;
    // A missing key would come back as the key itself, so a different result shows that a text was
    // found. The German wording is not compared.
    EXPECT_NE(message(Language::de, c.key), c.key) << c.key;
  }
  EXPECT_EQ(message(Language::de, "auth.describe", {{"label", "NTLM"}, {"user", "DOM\\kim"}}), "NTLM als DOM\\kim");
}

TEST(Catalogue, LanguageFromTag) {
  EXPECT_EQ(languageFromTag("de-AT"), Language::de);
  EXPECT_EQ(languageFromTag("DE"), Language::de);
  EXPECT_EQ(languageFromTag("en-GB"), Language::en);
  EXPECT_EQ(languageFromTag("fr"), Language::en);
  EXPECT_EQ(languageFromTag(""), Language::en);
}

}  // namespace
}  // namespace velmora::text
