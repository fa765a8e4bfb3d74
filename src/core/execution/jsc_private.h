#pragma once
// JavaScriptCore functions that libjavascriptcoregtk exports but leaves out of its public headers.
#include <JavaScriptCore/JavaScript.h>

extern "C" {
// The execution time limit. The callback runs on the script's thread when the limit is reached;
// returning true ends the running script, returning false lets it go on (it may set a new
// limit first).
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* data);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limitSeconds,
                                         JSShouldTerminateCallback callback, void* data);
void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);

// `function(promise, reason)` is called for every promise rejected without a handler.
void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef context, JSObjectRef function,
                                                  JSValueRef* exception);
}
