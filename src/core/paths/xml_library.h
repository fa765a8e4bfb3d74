#pragma once

namespace velmora::paths {

// libxml2 sets up its global state on first use behind a check other threads cannot see as a
// barrier; every parse starts here, so the set-up happens once and before any other use.
void initialiseXmlLibrary();

}  // namespace velmora::paths
