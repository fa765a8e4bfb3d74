#pragma once
// What the System and Env scopes of expansion see: the host's system properties and its
// environment (the login shell's under the process's own), as `system_info` reports them.
#include "core/execution/expansion.h"
#include "sys/system_info.h"

#include <string>

namespace velmora::model {
struct Project;
}

namespace velmora::api {

struct Services;

struct SystemValues {
  sys::SystemInfo info;            // the properties in their order, for `system_info`
  execution::ValueMap properties;  // the System scope
  execution::ValueMap env;         // the Env scope
};

SystemValues makeSystemValues(sys::SystemInfo info);

// The project's snapshot (its properties with the chosen environment) with the host's values,
// as requests and mock responses outside a test run expand.
execution::ExpansionSnapshot projectSnapshot(const model::Project& project, const std::string& environmentId,
                                             Services& services);

}  // namespace velmora::api
