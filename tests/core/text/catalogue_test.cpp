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
  EXPECT_EQ(fillPlaceholders("{a} and {b} {", {{"a", "1"}}), "1 and {b} {");
  EXPECT_EQ(fillPlaceholders("{{a}}", {{"a", "x"}}), "{x}");
}

TEST(Catalogue, PluralPicksOneOrOtherAndGroupsDigits) {
  struct Case {
    Language language;
    std::int64_t n;
    const char* expected;
  };
  const Case cases[] = {
      {Language::en, 1, "1 file stored"},       {Language::en, 0, "0 files stored"},
      {Language::en, 2, "2 files stored"},      {Language::en, 1000, "1,000 files stored"},
      {Language::de, 1, "1 Datei gespeichert"}, {Language::de, 1000, "1.000 Dateien gespeichert"},
  };
  for (const auto& c : cases) EXPECT_EQ(plural(c.language, "app.wsdlCache.files", c.n), c.expected) << c.n;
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
