#include "core/paths/xml_library.h"

#include <libxml/parser.h>

#include <mutex>

namespace velmora::paths {

void initialiseXmlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace velmora::paths
