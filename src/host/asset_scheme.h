#pragma once
// Serves the embedded page from memory under velmora://app/.
typedef struct _WebKitWebContext WebKitWebContext;

namespace velmora::host {

inline constexpr const char* assetScheme = "velmora";
inline constexpr const char* assetOrigin = "velmora://app/";

void registerAssetScheme(WebKitWebContext* context);

}  // namespace velmora::host
