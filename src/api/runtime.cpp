#include "api/runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace velmora::api {

struct Runtime::Pool {
  explicit Pool(unsigned threads) : pool(threads) {}
  boost::asio::thread_pool pool;
};

Runtime::Runtime(unsigned threads) {
  // Blocking work (files, processes) sits here too, so more threads than cores.
  if (threads == 0) threads = std::max(8u, 2 * std::thread::hardware_concurrency());
  pool_ = std::make_unique<Pool>(threads);
}

Runtime::~Runtime() { join(); }

void Runtime::post(std::function<void()> work) { boost::asio::post(pool_->pool, std::move(work)); }

void Runtime::join() { pool_->pool.join(); }

}  // namespace velmora::api
