#pragma once
// The desktop facilities the page uses through commands: the application menu, file
// dialogs, the clipboard, the window title and the guarded close request.
#include "api/command_table.h"
#include "api/events.h"

#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GMenu GMenu;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

class Shell {
 public:
  Shell(GtkApplication* application, api::EventSink& events) : application_(application), events_(events) {}

  // The window and its web view, once they exist (main thread).
  void attach(GtkWidget* window, WebKitWebView* view);

  // Adds the shell_* commands; they run on the main thread (the bridge's thread).
  void registerCommands(api::CommandTable& table);

  // Called for the window's close request: held back while the page listens for it.
  bool onCloseRequest();

  GtkApplication* application() const { return application_; }
  WebKitWebView* view() const { return view_; }
  GtkWidget* window() const { return window_; }
  api::EventSink& events() { return events_; }
  // The menu bar's model, owned by the application; its contents follow shell_set_menu.
  GMenu* menubar() const { return menubar_; }
  void closeForGood();

 private:
  GtkApplication* application_;
  api::EventSink& events_;
  GtkWidget* window_ = nullptr;     // owned by GTK
  WebKitWebView* view_ = nullptr;   // owned by the window
  bool closing_ = false;
  unsigned menuActions_ = 0;
  GMenu* menubar_ = nullptr;        // owned by the application
};

// Whether the opener may show `url`: only pages of the product's own sites.
bool inOpenerScope(const std::string& url);

// "CmdOrCtrl+Shift+S" → "<Primary><Shift>s"; "" when the text names no key.
std::string gtkAccelerator(const std::string& accelerator);

// The modifier words the menus show beside their items ("Strg", "Umschalt"), in the interface
// language rather than the system locale's; an empty word keeps the one in use.
struct ModifierNames {
  std::string control, shift, alt;
};
void setModifierNames(const ModifierNames& names);

}  // namespace velmora::host
