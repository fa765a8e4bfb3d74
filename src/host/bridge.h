#pragma once
// The page's channel to the command table: window.webkit.messageHandlers.velmora.postMessage
// ({cmd, args}) resolves with the command's JSON result or rejects with its error text.
#include "api/command_table.h"
#include "api/services.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace velmora::host {

class Bridge {
 public:
  Bridge(const api::CommandTable& table, api::Services& services) : table_(table), services_(services) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  void install(WebKitUserContentManager* manager);

  // Handles one message (a JSON text); `answer` runs on the main thread with the reply.
  void handle(const std::string& message, std::function<void(const api::Reply&)> answer);

 private:
  const api::CommandTable& table_;
  api::Services& services_;
};

}  // namespace velmora::host
