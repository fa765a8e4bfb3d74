#pragma once
// A command's answer: a JSON value, or the user-facing failure text.
#include "api/json.h"
#include "core/text/catalogue.h"
#include "sys/text_files.h"

#include <memory>
#include <string>

namespace velmora::api {

class Reply {
 public:
  static Reply value(Json result);
  static Reply failure(std::string text);
  static Reply null();

  bool ok() const { return !failed_; }
  const std::string& error() const { return error_; }
  // The result as JSON text (only when ok()).
  std::string resultText() const;
  const Json& result() const { return *result_; }

 private:
  std::shared_ptr<const Json> result_;
  std::string error_;
  bool failed_ = false;
};

// A file the reader or writer refused, said in `language`.
Reply fileFailure(const sys::FileError& error, text::Language language);

}  // namespace velmora::api
