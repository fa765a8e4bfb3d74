#pragma once
// Records ⇄ document tree, in the two forms the records travel in:
// - Form::file: the project file's layout (request steps flat, `velmora` and `type: soap`,
//   empty optional lists left out, texts with normalised line breaks);
// - Form::json: the page's records (request steps hold `request`, every list present).
// Reading validates strictly and fails with RecordError carrying the user-facing message.
#include "core/model/records.h"
#include "core/model/tree.h"
#include "core/text/catalogue.h"

#include <stdexcept>

namespace velmora::model {

enum class Form { file, json };

// A fault in a file or in records from outside; what() is the complete message in the
// language the reader was given.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

tree::Value toTree(const Project& project, Form form);
// Throws RecordError on the first fault.
Project projectFromTree(const tree::Value& root, Form form, text::Language language);

// Single records in the page's form (for commands that take or return part of a project).
tree::Value toTree(const TestCase& testCase);
tree::Value toTree(const TestStep& step);
tree::Value toTree(const SoapRequest& request);
tree::Value toTree(const RestRequest& request);
tree::Value toTree(const MockService& service);
tree::Value toTree(const AuthSettings& auth);
TestCase testCaseFromTree(const tree::Value& value, text::Language language);
TestStep testStepFromTree(const tree::Value& value, text::Language language);
SoapRequest soapRequestFromTree(const tree::Value& value, text::Language language);
RestRequest restRequestFromTree(const tree::Value& value, text::Language language);
MockService mockServiceFromTree(const tree::Value& value, text::Language language);
AuthSettings authFromTree(const tree::Value& value, text::Language language);
Assertion assertionFromTree(const tree::Value& value, text::Language language);
PropertyTransfer transferFromTree(const tree::Value& value, text::Language language);

// "\r\n" and lone "\r" become "\n".
std::string normaliseLineBreaks(std::string_view text);

}  // namespace velmora::model
