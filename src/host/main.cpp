// The desktop program: prepares the process, creates the shared state and the command
// table, then runs the one window until it closes.
#include "api/commands.h"
#include "api/services.h"
#include "base/app_info.h"
#include "host/app_context.h"
#include "host/bridge.h"
#include "host/main_window.h"
#include "host/page_events.h"
#include "host/shell.h"
#include "host/updater.h"
#include "sys/system_info.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

using namespace velmora;

constexpr const char* dmabufVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n", message.c_str());
  std::exit(1);
}

// The web engine's DMA-BUF renderer fails on many setups; a value the user set stays.
void prepareEnvironment() {
  if (std::getenv(dmabufVariable) != nullptr) return;
  if (setenv(dmabufVariable, "1", 0) != 0) die(std::string("could not set ") + dmabufVariable);
}

host::WindowOptions parseOptions(int argc, char** argv) {
  host::WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Velmora %s\n", std::string(app::version).c_str());
      std::exit(0);
    }
  }
  return options;
}

struct Host {
  host::AppContext context;
  host::WindowOptions options;
  host::PageEvents events;
  std::unique_ptr<api::Services> services;
  std::unique_ptr<api::CommandTable> commands;
  std::unique_ptr<host::Shell> shell;
  std::unique_ptr<host::Bridge> bridge;
  std::unique_ptr<host::Updater> updater;
};

void onActivate(GtkApplication* application, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (gtk_application_get_active_window(application)) return;
  host::createMainWindow(application, host->context, host->options, *host->bridge, host->events, *host->shell);
}

host::UpdaterConfig updaterConfig() {
#ifdef VELMORA_UPDATE_TEST_KEY
  // The updater's test build: the tests' own key, and the address of their local update server.
  const char* address = std::getenv("VELMORA_UPDATE_TEST_URL");
  return {address != nullptr ? address : "", VELMORA_UPDATE_TEST_KEY};
#else
  return host::buildUpdaterConfig();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  Host host;
  host.options = parseOptions(argc, argv);
  prepareEnvironment();
  // The login shell's environment is wanted by the first expansion; ask for it now, in the background.
  auto loginEnvironment = std::make_shared<sys::LoginEnvironment>();
  loginEnvironment->start();
  try {
    host.context = host::buildAppContext();
  } catch (const std::exception& error) {
    die(std::string("the application context could not be built: ") + error.what());
  }
  GtkApplication* application = gtk_application_new(host.context.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  try {
    host.services = std::make_unique<api::Services>(host.events);
    host.services->loginEnvironment = loginEnvironment;
  } catch (const std::exception& error) {
    die("HTTP-Client konnte nicht erstellt werden");
  }
  host.commands = std::make_unique<api::CommandTable>(api::buildCommandTable(*host.services));
  host.shell = std::make_unique<host::Shell>(application, host.events);
  host.shell->registerCommands(*host.commands);
  host.updater = std::make_unique<host::Updater>(updaterConfig(),
                                                 std::filesystem::path(host.context.cacheDirectory) / "updates",
                                                 host.events, *host.shell);
  host.updater->registerCommands(*host.commands);
  host.bridge = std::make_unique<host::Bridge>(*host.commands, *host.services);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &host);
  // Our own switches are read above; GTK sees only the program name.
  int status = g_application_run(G_APPLICATION(application), 1, argv);
  g_object_unref(application);
  // Mock listeners and pending requests end with the process, without waiting for the pool.
  std::fflush(nullptr);
  std::_Exit(status);
}
