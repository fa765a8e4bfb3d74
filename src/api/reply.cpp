#include "api/reply.h"

#include <nlohmann/json.hpp>

namespace velmora::api {

Reply Reply::value(Json result) {
  Reply reply;
  reply.result_ = std::make_shared<const Json>(std::move(result));
  return reply;
}

Reply Reply::failure(std::string text) {
  Reply reply;
  reply.failed_ = true;
  reply.error_ = std::move(text);
  return reply;
}

Reply Reply::null() { return value(Json()); }

// Invalid UTF-8 (a file name from a dialog, say) is written as U+FFFD: a strict dump would throw
// on the main thread, where nothing can catch it.
std::string Reply::resultText() const {
  return result_ ? result_->dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
}

Reply fileFailure(const sys::FileError& error, text::Language language) {
  return Reply::failure(text::message(language, error.key, error.arguments));
}

}  // namespace velmora::api
