#pragma once
// Builds the command table: every area registers its commands here.
#include "api/command_table.h"
#include "api/services.h"

namespace velmora::api {

// Handlers such as set_language keep a reference to `services`, so it must outlive the returned
// table.
CommandTable buildCommandTable(Services& services);

// One registrar per area, each in its own *_commands.cpp.
void registerAppCommands(CommandTable& table, Services& services);
void registerPathCommands(CommandTable& table, Services& services);
void registerFileCommands(CommandTable& table, Services& services);
void registerProjectCommands(CommandTable& table, Services& services);
void registerTransportCommands(CommandTable& table, Services& services);
void registerMockCommands(CommandTable& table, Services& services);
void registerExpansionCommands(CommandTable& table, Services& services);
void registerScriptCommands(CommandTable& table, Services& services);
void registerWsdlCommands(CommandTable& table, Services& services);
void registerImportCommands(CommandTable& table, Services& services);
void registerRunCommands(CommandTable& table, Services& services);
void registerRequestCommands(CommandTable& table, Services& services);
void registerAssertionCommands(CommandTable& table, Services& services);
void registerOAuthCommands(CommandTable& table, Services& services);

}  // namespace velmora::api
