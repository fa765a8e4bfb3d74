#pragma once
// The one application window with its web view.
#include "host/app_context.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

class Bridge;
class PageEvents;
class Shell;

struct WindowOptions {
  bool automation = false;  // let WebKitWebDriver drive this window
};

// Creates the window, its web view (wired to the bridge, the page events and the shell's
// facilities) and loads the page.
GtkWidget* createMainWindow(GtkApplication* application, const AppContext& context, const WindowOptions& options,
                            Bridge& bridge, PageEvents& events, Shell& shell);

}  // namespace velmora::host
