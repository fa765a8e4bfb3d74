#include "host/shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>

namespace velmora::host {
namespace {

TEST(Shell, AcceleratorsBecomeGtkAccelerators) {
  struct Case {
    const char* written;
    const char* gtk;
  };
  // In CmdOrCtrl++ the last plus is the key itself. A modifier without a key gives an empty
  // string.
  const Case cases[] = {
      {"CmdOrCtrl+N", "<Primary>n"},
      {"CmdOrCtrl+Shift+S", "<Primary><Shift>s"},
      {"CmdOrCtrl+,", "<Primary>comma"},
      {"Alt+F1", "<Alt>F1"},
      {"Ctrl+Shift+W", "<Control><Shift>w"},
      {"CmdOrCtrl+Enter", "<Primary>Return"},
      {"CmdOrCtrl++", "<Primary>plus"},
      {"", ""},
      {"Shift", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gtkAccelerator(c.written), c.gtk) << c.written;
}

// The menus' key labels follow the interface language even under a German system locale.
TEST(Shell, MenuKeyLabelsUseTheGivenModifierNames) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is missing: run scripts/bootstrap.sh";
  gtk_disable_setlocale();  // keep the German locale set above
  gtk_parse_args(nullptr, nullptr);  // GTK's own translations, as in the app (no display needed)
  const auto label = [](guint key, GdkModifierType mods) {
    gchar* text = gtk_accelerator_get_label(key, mods);
    std::string shown = text;
    g_free(text);
    return shown;
  };
  setModifierNames({"Ctrl", "Shift", "Alt"});
  EXPECT_EQ(label(GDK_KEY_n, GDK_CONTROL_MASK), "Ctrl+N");
  EXPECT_EQ(label(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)), "Shift+Ctrl+S");
  setModifierNames({"Strg", "Umschalt", ""});
  EXPECT_EQ(label(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)), "Umschalt+Strg+S");
  EXPECT_EQ(label(GDK_KEY_F1, GDK_MOD1_MASK), "Alt+F1");
  std::setlocale(LC_ALL, before.c_str());
}

TEST(Shell, OpenerOnlyOpensTheProductSites) {
  EXPECT_TRUE(inOpenerScope("https://velmora.dev/manual/de/"));
  EXPECT_TRUE(inOpenerScope("https://www.velmora.dev/"));
  // The host has to end where the allowed name ends; a longer host that merely begins with it is
  // refused.
  EXPECT_FALSE(inOpenerScope("https://velmora.dev.example.com/"));
  EXPECT_FALSE(inOpenerScope("http://velmora.dev/"));
  EXPECT_FALSE(inOpenerScope("file:///etc/passwd"));
  EXPECT_FALSE(inOpenerScope("https://velmora.dev"));
}

}  // namespace
}  // namespace velmora::host
