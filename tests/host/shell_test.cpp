/*
 * Checks two pure functions of the shell: translating written shortcuts into GTK accelerator
 * strings, and deciding which addresses may be opened.
 */
#include "host/shell.h"

#include <gtest/gtest.h>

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
