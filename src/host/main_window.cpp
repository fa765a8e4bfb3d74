#include "host/main_window.h"

#include "base/app_info.h"
#include "host/asset_scheme.h"
#include "host/bridge.h"
#include "host/page_events.h"
#include "host/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace velmora::host {
namespace {

// The caller owns the returned context. The storage directories can be set only while the data
// manager is constructed, and the context then keeps its own reference to it.
WebKitWebContext* createWebContext(const AppContext& context, const WindowOptions& options) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", context.dataDirectory.c_str(), "base-cache-directory", context.cacheDirectory.c_str(),
      nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  registerAssetScheme(web);
  if (options.automation) webkit_web_context_set_automation_allowed(web, TRUE);
  return web;
}

// Hands the automation session the existing view instead of opening another; WebKit requires that
// view to have been built as controlled by automation.
WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

// Runs when a WebDriver client opens a session. The application info describes this program to the
// client, which can match it against the capabilities it asked for.
void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app::productName).c_str());
  webkit_application_info_set_version(info, 1, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), view);
}

// Only reports the reason on stderr; the window stays and the page is not reloaded.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                        : "was terminated";
  g_printerr("velmora: the page's web process %s\n", why);
}

}  // namespace

GtkWidget* createMainWindow(GtkApplication* application, const AppContext& context, const WindowOptions& options,
                            Bridge& bridge, PageEvents& events, Shell& shell) {
  WebKitWebContext* web = createWebContext(context, options);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge.install(content);

  // These three properties are construct-only, so they cannot be set on a finished view.
  GtkWidget* viewWidget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                                  content, "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(viewWidget);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
  if (options.automation) g_signal_connect(web, "automation-started", G_CALLBACK(onAutomationStarted), view);
  g_object_unref(web);  // the view keeps the context alive

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Any value turns the inspector on, even an empty one, since only the variable's presence is
  // tested.
  webkit_settings_set_enable_developer_extras(settings, std::getenv("VELMORA_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  const WindowConfig& config = context.window;
  GtkWidget* window = gtk_application_window_new(application);
  gtk_widget_set_name(window, config.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  // The minimum applies to the inner size, so it sits on the content.
  gtk_widget_set_size_request(viewWidget, config.minWidth, config.minHeight);
  gtk_container_add(GTK_CONTAINER(window), viewWidget);

  events.attach(view);
  shell.attach(window, view);
  // The handler's result decides the close: TRUE keeps the window open, FALSE lets GTK destroy it.
  // The plus sign turns the lambda into the plain function pointer that G_CALLBACK can cast.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     return static_cast<Shell*>(data)->onCloseRequest();
                   }),
                   &shell);
  std::string entry = std::string(assetOrigin) + config.entry;
  webkit_web_view_load_uri(view, entry.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(viewWidget);
  return window;
}

}  // namespace velmora::host
