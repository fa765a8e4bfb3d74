#include "api/commands.h"

namespace velmora::api {

CommandTable buildCommandTable(Services& services) {
  CommandTable table;
  registerAppCommands(table, services);
  registerPathCommands(table, services);
  registerFileCommands(table, services);
  registerProjectCommands(table, services);
  registerTransportCommands(table, services);
  registerMockCommands(table, services);
  registerExpansionCommands(table, services);
  registerScriptCommands(table, services);
  registerWsdlCommands(table, services);
  registerImportCommands(table, services);
  registerRunCommands(table, services);
  registerRequestCommands(table, services);
  registerAssertionCommands(table, services);
  registerOAuthCommands(table, services);
  return table;
}

}  // namespace velmora::api
