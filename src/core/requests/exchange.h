#pragma once
// The record of one send, shared by SOAP and REST and read by the response view, the tree's
// status dots, the runner and the assertions.
#include "net/http_request.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::requests {

struct Fault {
  std::string code;
  std::string message;
  std::optional<std::string> detail;
};

// What really went out, after expansion. `auth` is the display summary of the effective
// authentication, never the secret itself.
struct SentRecord {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> auth;
};

struct Exchange {
  std::optional<Fault> fault;
  std::vector<std::string> unresolved;       // placeholder inner texts, no repeats
  std::vector<std::string> expansionErrors;  // no repeats
  std::optional<SentRecord> sent;            // once expansion is done
  std::optional<net::HttpResponse> response;
  std::optional<std::string> error;          // the send failed
};

}  // namespace velmora::requests
