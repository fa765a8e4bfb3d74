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

std::string Reply::resultText() const { return result_ ? result_->dump() : "null"; }

}  // namespace velmora::api
