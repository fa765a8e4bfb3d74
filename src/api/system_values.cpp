/*
 * Turns the host's system information into lookup maps and combines them with a project and
 * environment into the snapshot that expansion reads.
 */
#include "api/system_values.h"

#include "api/services.h"
#include "core/execution/snapshot.h"

namespace velmora::api {

SystemValues makeSystemValues(sys::SystemInfo info) {
  // Both maps are copied out before `info` is moved into the result; moving first would leave them
  // empty.
  execution::ValueMap properties(info.properties.begin(), info.properties.end());
  execution::ValueMap env(info.env.begin(), info.env.end());
  return {std::move(info), std::move(properties), std::move(env)};
}

execution::ExpansionSnapshot projectSnapshot(const model::Project& project, const std::string& environmentId,
                                             Services& services) {
  const SystemValues& values = services.systemValues();
  return execution::expansionSnapshot(project, nullptr, nullptr, environmentId, values.properties, values.env);
}

}  // namespace velmora::api
