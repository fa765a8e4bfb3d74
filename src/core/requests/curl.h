#pragma once
// cURL command lines: reading one (as copied from a browser or documentation, for bash, cmd
// or PowerShell) into a request description, and writing a sent request as one.
#include "core/model/records.h"
#include "core/requests/exchange.h"
#include "core/requests/rest.h"
#include "core/text/catalogue.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::requests {

struct CurlUser {
  std::string text;  // the -u value as written
  std::string username;
  std::string password;
};

struct CurlCommand {
  std::string method;  // upper case
  std::string url;     // always with a scheme
  net::Headers headers;
  std::string body;
  std::optional<CurlUser> user;
  // From -u with --basic (the default), --digest or --ntlm, or from --oauth2-bearer.
  std::optional<model::AuthSettings> auth;
  // What was not taken over: "option value" of options, further addresses and commands.
  std::vector<std::string> ignored;
};

// The catalogue key of a parse failure: curl.unclosed, curl.notCurl or curl.noUrl.
struct CurlError {
  std::string key;
};

// Whether the text (after white space and # comment lines) starts with the word curl or curl.exe.
bool isCurlCommand(std::string_view text);

// The words of the first command of a command line after quoting, escapes and line continuations; CurlError
// curl.unclosed for a quote that is not closed.
std::variant<std::vector<std::string>, CurlError> tokenizeCurl(std::string_view text);

// The request curl would send for the first command of `text`; what curl would do beyond it
// (further commands, files, unknown options) is listed in `ignored`.
std::variant<CurlCommand, CurlError> parseCurl(std::string_view text);

// A REST request as a parsed command gives it: the HTTP method (GET for one outside the seven),
// the address taken apart, and the request's headers, media type, body and authentication.
// Both the page and velmora-cli build requests from pasted commands with this.
struct CurlRest {
  std::string method;
  RestAddress address;
  model::RestRequest request;  // no id, name, endpoint or params: those come with the address
};

// Nothing when the address cannot be taken apart (rest.needFullUrl).
std::optional<CurlRest> restFromCurl(const CurlCommand& command);

// A text as one shell word: unchanged when made of safe characters, else single-quoted.
std::string shellQuote(std::string_view text);

// The command that repeats `sent`; the authentication only as a closing comment, never the secret.
std::string exportCurl(const SentRecord& sent, text::Language language);

}  // namespace velmora::requests
