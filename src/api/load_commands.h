#pragma once
// Load tests over the bridge; they share the run commands' session, so `run_cancel` ends them
// and no other run starts meanwhile.
#include "api/commands.h"

#include <memory>

namespace velmora::testing {
class RunSession;
}

namespace velmora::api {

void registerLoadCommands(CommandTable& table, Services& services, std::shared_ptr<testing::RunSession> session);

}  // namespace velmora::api
