#pragma once
// JavaScriptCore's execution time limit: exported by libjavascriptcoregtk but missing from its
// public headers. The callback runs on the script's thread when the limit is reached; returning
// true ends the running script, returning false lets it go on (it may set a new limit first).
#include <JavaScriptCore/JavaScript.h>

extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* data);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limitSeconds,
                                         JSShouldTerminateCallback callback, void* data);
void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
}
