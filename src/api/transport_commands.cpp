// The HTTP transport commands: http_request and load_resource. Both answer from the HTTP
// client's thread, so no pool thread waits for the network.
#include "api/commands.h"
#include "api/host_auth.h"
#include "core/requests/exchange_json.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/load_resource.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace velmora::api {
namespace {

// Decoding failures of one member of the request record, in the shell's decoding message.
class RecordReader {
 public:
  // Keeps references only, so a reader must not outlive the arguments and the record it was made
  // from.
  RecordReader(const Arguments& args, const Json& record) : args_(args), record_(record) {}

  // Null counts as missing here, which suits optional fields. `required` lets null through, so its
  // callers have to check the type.
  const Json* find(const char* field) const {
    auto it = record_.find(field);
    return it == record_.end() || it->is_null() ? nullptr : &*it;
  }
  const Json& required(const char* field) const {
    auto it = record_.find(field);
    if (it == record_.end()) fail(std::string("missing field `") + field + "`");
    return *it;
  }
  // A null `url` exists but is no string, so it fails with "invalid type: null, expected a string
  // for field `url`", not as a missing field.
  std::string text(const char* field) const {
    const Json& value = required(field);
    if (!value.is_string()) fail(typeMessage(field, value, "a string"));
    return value.get<std::string>();
  }
  [[noreturn]] void fail(const std::string& reason) const { args_.fail("request", reason); }
  static std::string typeMessage(const char* field, const Json& value, const char* expected) {
    return std::string("invalid type: ") + value.type_name() + ", expected " + expected + " for field `" + field + "`";
  }

 private:
  const Arguments& args_;
  const Json& record_;
};

// The list itself is required, though it may be empty. Order and repeated names are kept, because
// the pairs are appended one by one.
net::Headers decodeHeaders(const RecordReader& reader) {
  const Json& list = reader.required("headers");
  if (!list.is_array()) reader.fail(RecordReader::typeMessage("headers", list, "a sequence"));
  net::Headers headers;
  for (const Json& pair : list) {
    // The size is tested before the elements are read, so a short pair is refused without indexing
    // past its end.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      reader.fail("invalid value for field `headers`: expected a [name, value] pair of strings");
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

// Missing or null gives 0. A value of 5000 is parsed as unsigned and accepted, -1 fails as a
// negative integer, and 5000.0 fails as floating point even though it is whole.
std::uint64_t decodeTimeout(const RecordReader& reader) {
  const Json* value = reader.find("timeoutMs");
  if (!value) return 0;
  // Has to come before the integer test, which is also true for unsigned numbers and would report
  // them as negative.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) reader.fail("invalid value: negative integer, expected u64 for field `timeoutMs`");
  if (value->is_number_float()) reader.fail("invalid type: floating point, expected u64 for field `timeoutMs`");
  reader.fail(RecordReader::typeMessage("timeoutMs", *value, "u64"));
}

// Fields are decoded in a fixed order and the first bad one ends the decoding, so the caller sees
// one failure at a time and no request goes out.
net::HttpRequest decodeRequest(const Arguments& args) {
  RecordReader reader(args, args.object("request"));
  net::HttpRequest request;
  request.method = reader.text("method");
  request.url = reader.text("url");
  request.headers = decodeHeaders(reader);
  if (const Json* body = reader.find("body")) {
    if (!body->is_string()) reader.fail(RecordReader::typeMessage("body", *body, "a string"));
    request.body = body->get<std::string>();
  }
  request.timeoutMs = decodeTimeout(reader);
  request.auth = decodeHostAuth(args, "request", reader.find("auth"));
  return request;
}

}  // namespace

void registerTransportCommands(CommandTable& table, Services& services) {
  table.add("http_request", {Runs::async, {{"request", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              net::httpRequest(*services.http, decodeRequest(args), [respond](net::HttpOutcome outcome) {
                if (auto* failure = std::get_if<net::Failure>(&outcome)) respond(Reply::failure(failure->text));
                else respond(Reply::value(requests::toJson(std::get<net::HttpResponse>(outcome))));
              });
            }});
  table.add("load_resource", {Runs::async, {{"url", Arg::text}}, [&services](const Arguments& args, Respond respond) {
              net::loadResource(*services.http, args.text("url"), [respond, &services](net::LoadOutcome outcome) {
                auto* failure = std::get_if<net::Failure>(&outcome);
                if (failure && failure->file) respond(fileFailure(*failure->file, services.language.load()));
                else if (failure) respond(Reply::failure(failure->text));
                else respond(Reply::value(Json(std::get<std::string>(outcome))));
              });
            }});
}

}  // namespace velmora::api
