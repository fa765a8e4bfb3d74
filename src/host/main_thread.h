#pragma once
// Runs work on the GTK main thread from any thread.
#include <functional>

namespace velmora::host {

void onMainThread(std::function<void()> work);

}  // namespace velmora::host
