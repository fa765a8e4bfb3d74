#include "host/app_context.h"

#include "base/app_info.h"

#include <gio/gio.h>
#include <glib.h>
#include <pthread.h>

#include <exception>
#include <stdexcept>

extern "C" void velmora_ui_register_resource(void);
extern "C" GResource* velmora_ui_get_resource(void);

namespace velmora::host {
namespace {

constexpr std::size_t contextStackSize = 8u * 1024u * 1024u;

std::string userPath(const char* base, std::string_view identifier) {
  // The list of parts ends at nullptr; "/data" and "app" give "/data/app".
  gchar* path = g_build_filename(base, std::string(identifier).c_str(), nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

AppContext makeContext() {
  AppContext context;
  context.identifier = std::string(app::identifier);
  context.dataDirectory = userPath(g_get_user_data_dir(), app::identifier);
  context.cacheDirectory = userPath(g_get_user_cache_dir(), app::identifier);
  // Resource lookups by path, as the asset scheme makes them, find only registered bundles.
  velmora_ui_register_resource();
  if (!velmora_ui_get_resource()) throw std::runtime_error("the embedded page is missing");
  return context;
}

struct Job {
  AppContext context;
  std::exception_ptr failure;
};

void* runJob(void* raw) {
  auto* job = static_cast<Job*>(raw);
  try {
    job->context = makeContext();
  } catch (...) {
    // An exception must not leave a thread's start function, so it is carried back and rethrown
    // after the join.
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

AppContext buildAppContext() {
  Job job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, contextStackSize);
  pthread_t thread;
  int started = pthread_create(&thread, &attributes, runJob, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) throw std::runtime_error("could not start the context thread");
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
  return std::move(job.context);
}

}  // namespace velmora::host
