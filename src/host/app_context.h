#pragma once
// What the program configures before any window exists: the window's settings, the embedded
// page, the identity. Built once at start-up on a thread of its own.
#include <string>

namespace velmora::host {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Velmora";
  std::string entry = "index.html";
  int width = 1320;
  int height = 840;
  int minWidth = 900;
  int minHeight = 560;
};

struct AppContext {
  WindowConfig window;
  std::string identifier;
  std::string dataDirectory;   // the web view's persistent storage (local storage lives here)
  std::string cacheDirectory;
};

// Builds the context on a dedicated thread with an 8 MiB stack and waits for it.
// Throws std::runtime_error when that fails.
AppContext buildAppContext();

}  // namespace velmora::host
