/*
 * Holds the steps that SOAP and REST sending have in common. Preparing code expands its texts with
 * expandBatch, merges the findings into the exchange with collect and does the same for
 * credentials through expandAuth. sendPrepared then takes over the finished result, and the
 * exchange moves into the HTTP callback, which fills in the answer or the error and passes it on.
 */
#include "core/requests/send.h"

#include "core/requests/soap.h"
#include "core/text/js.h"
#include "net/http_request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velmora::requests {
namespace detail {
namespace {

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

std::vector<execution::ExpansionResult> expandBatch(const SendDependencies& deps, const std::vector<std::string>& texts,
                                                    const execution::ExpansionSnapshot& snapshot) {
  if (texts.empty()) return {};
  // A text without a placeholder is its own expansion; no batch to hand to the worker.
  const bool placeholders =
      std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return text.find("${") != std::string::npos; });
  if (!placeholders) {
    // These results carry text alone, so collect finds nothing to add from them.
    std::vector<execution::ExpansionResult> results(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) results[i].text = texts[i];
    return results;
  }
  if (deps.expandAll) return deps.expandAll(texts, snapshot);
  std::vector<execution::ExpansionResult> results;
  results.reserve(texts.size());
  for (const auto& text : texts) results.push_back(execution::expandText(text, snapshot, nullptr, deps.language));
  return results;
}

void collect(Exchange& exchange, const std::vector<execution::ExpansionResult>& results) {
  for (const auto& result : results) {
    for (const auto& name : result.unresolved) addOnce(exchange.unresolved, name);
    for (const auto& error : result.errors) addOnce(exchange.expansionErrors, error);
  }
}

model::AuthSettings expandAuth(const SendDependencies& deps, const model::AuthSettings& auth,
                               const execution::ExpansionSnapshot& snapshot, Exchange& exchange) {
  // The order of this list fixes the indexes 0 to 4 read below; a new field needs a slot, a read
  // and a higher expected count.
  const auto results =
      expandBatch(deps, {auth.username, auth.password, auth.domain, auth.workstation, auth.token}, snapshot);
  if (results.size() != 5) throw std::runtime_error("expansion returned a wrong number of texts");
  collect(exchange, results);
  // Starts from a copy so that the settings outside the batch keep their values.
  model::AuthSettings expanded = auth;
  expanded.username = results[0].text;
  expanded.password = results[1].text;
  expanded.domain = results[2].text;
  expanded.workstation = results[3].text;
  expanded.token = results[4].text;
  return expanded;
}

std::uint64_t timeoutOf(double timeoutMs) {
  // Written as a negation so that NaN, for which every comparison is false, also ends here.
  if (!(timeoutMs > 0)) return 0;
  if (timeoutMs >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return 0;
  return static_cast<std::uint64_t>(std::llround(timeoutMs));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The form with both ends compares lengths too, so "http" does not equal "https". Folding goes
  // byte by byte, which suits header names and URL schemes.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string trimmed(std::string_view text) { return std::string(text::jsTrim(text)); }

}  // namespace detail

void sendPrepared(Prepared prepared, net::HttpClient& http, const SentObserver& observer, ExchangeDone done) {
  // Runs before the request starts, and also when preparing ended with an error after the record
  // was made, as with an empty endpoint.
  if (observer && prepared.exchange.sent) observer(*prepared.exchange.sent);
  // Without a request `done` runs right here on the caller's thread, before sendPrepared returns.
  if (!prepared.request) return done(std::move(prepared.exchange));
  auto request = std::move(*prepared.request);
  // The callback owns the exchange and `done`, so nothing of the caller's has to outlive this call
  // for it. It is mutable because both are moved or changed inside.
  net::httpRequest(http, std::move(request),
                   [exchange = std::move(prepared.exchange), detectFault = prepared.detectFault,
                    done = std::move(done)](net::HttpOutcome outcome) mutable {
                     if (auto* failure = std::get_if<net::Failure>(&outcome)) {
                       exchange.error = failure->text;
                     } else {
                       exchange.response = std::move(std::get<net::HttpResponse>(outcome));
                       // Parses the body stored in the exchange, since the outcome has just been
                       // moved from.
                       if (detectFault) exchange.fault = parseSoapFault(exchange.response->body);
                     }
                     done(std::move(exchange));
                   });
}

}  // namespace velmora::requests
