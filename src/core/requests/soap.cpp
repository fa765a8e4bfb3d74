#include "core/requests/soap.h"

#include "core/definitions/xml_document.h"
#include "core/requests/auth.h"
#include "core/text/js.h"

#include <algorithm>
#include <exception>

namespace velmora::requests {
namespace {

using detail::equalsIgnoringCase;
using detail::trimmed;
namespace xml = definitions::xml;

// Namespaces are compared character by character, so the slash at the end of the 1.1 name matters.
constexpr std::string_view soap11Namespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view soap12Namespace = "http://www.w3.org/2003/05/soap-envelope";

// Accepts null and yields an empty text, which lets the fault readers pass on children that may
// not exist.
std::string trimmedText(const xmlNode* node) { return node ? trimmed(xml::textContent(node)) : std::string(); }

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The first child named `local` in any namespace.
const xmlNode* childNamed(const xmlNode* node, std::string_view local) {
  for (const xmlNode* child : xml::children(node))
    if (xml::localName(child) == local) return child;
  return nullptr;
}

// SOAP 1.1 leaves the children of a fault without a namespace, so they are looked up by local name
// alone.
Fault soap11Fault(const xmlNode* fault) {
  return {trimmedText(childNamed(fault, "faultcode")), trimmedText(childNamed(fault, "faultstring")),
          nonEmpty(trimmedText(childNamed(fault, "detail")))};
}

Fault soap12Fault(const xmlNode* fault) {
  // Passes null through, so nested lookups such as Code, Subcode, Value need no check at each
  // level.
  auto child = [](const xmlNode* node, std::string_view local) {
    return node ? xml::firstChild(node, soap12Namespace, local) : nullptr;
  };
  const xmlNode* code = child(fault, "Code");
  std::string codeText = trimmedText(child(code, "Value"));
  const std::string subcode = trimmedText(child(child(code, "Subcode"), "Value"));
  // A code "env:Sender" with the subcode "m:Timeout" is shown as "env:Sender / m:Timeout".
  if (!subcode.empty()) codeText += " / " + subcode;
  // Takes the first Text, though SOAP 1.2 allows one for each language.
  return {codeText, trimmedText(child(child(fault, "Reason"), "Text")), nonEmpty(trimmedText(child(fault, "Detail")))};
}

// The third batch: every text of the WS-Security settings.
model::WssSettings expandWss(const SendDependencies& deps, const model::WssSettings& wss,
                             const execution::ExpansionSnapshot& snapshot, Exchange& exchange) {
  model::WssSettings expanded = wss;
  std::string* fields[] = {&expanded.username, &expanded.password, &expanded.timestampTtl, &expanded.keyFile,
                           &expanded.keyPassword, &expanded.certFile, &expanded.action, &expanded.to,
                           &expanded.messageId, &expanded.replyTo};
  std::vector<std::string> texts;
  for (const std::string* field : fields) texts.push_back(*field);
  const auto results = detail::expandBatch(deps, texts, snapshot);
  if (results.size() != texts.size()) throw std::runtime_error("expansion returned a wrong number of texts");
  detail::collect(exchange, results);
  for (std::size_t i = 0; i < texts.size(); ++i) *fields[i] = results[i].text;
  return expanded;
}

}  // namespace

net::Headers soapTransportHeaders(std::string_view soapVersion, std::string_view soapAction) {
  const std::string action(soapAction);
  // Any version text other than "1.2" is treated as 1.1.
  if (soapVersion == "1.2") {
    std::string type = "application/soap+xml;charset=UTF-8";
    if (!action.empty()) type += ";action=\"" + action + "\"";
    return {{"Content-Type", type}};
  }
  return {{"Content-Type", "text/xml;charset=UTF-8"}, {"SOAPAction", "\"" + action + "\""}};
}

std::optional<Fault> parseSoapFault(std::string_view body) {
  const std::string_view start = text::jsTrim(body);
  // Cheap checks first: most answers hold no fault, and bodies may be large.
  if (start.empty() || start.front() != '<' || body.find("Fault") == std::string_view::npos) return std::nullopt;
  const definitions::XmlParse parsed = definitions::parseXml(body, "response");
  if (!parsed.doc) return std::nullopt;
  const xmlNode* root = parsed.doc->root();
  if (!root || xml::localName(root) != "Envelope") return std::nullopt;
  // Body and Fault are searched in the envelope's own namespace, so an element called Fault in
  // application data passes the cheap text check but is not reported here.
  const std::string_view ns = xml::namespaceOf(root);
  if (ns != soap11Namespace && ns != soap12Namespace) return std::nullopt;
  for (const xmlNode* bodyNode : xml::children(root, ns, "Body"))
    if (const xmlNode* fault = xml::firstChild(bodyNode, ns, "Fault"))
      return ns == soap11Namespace ? soap11Fault(fault) : soap12Fault(fault);
  return std::nullopt;
}

Prepared prepareSoapRequest(const model::SoapRequest& request, const SoapSettings& settings,
                            const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps) {
  Prepared prepared;
  prepared.detectFault = true;
  Exchange& exchange = prepared.exchange;
  try {
    std::vector<const model::HeaderEntry*> userHeaders;
    for (const auto& header : request.headers)
      if (header.enabled && !text::jsTrim(header.name).empty()) userHeaders.push_back(&header);
    net::Headers headers;
    for (auto& transport : soapTransportHeaders(settings.soapVersion, settings.soapAction)) {
      const bool replaced = std::any_of(userHeaders.begin(), userHeaders.end(), [&](const model::HeaderEntry* user) {
        return equalsIgnoringCase(trimmed(user->name), transport.first);
      });
      if (!replaced) headers.push_back(std::move(transport));
    }

    const std::string endpoint = trimmed(request.endpoint);
    std::vector<std::string> texts{endpoint, request.body};
    for (const auto* header : userHeaders) {
      texts.push_back(trimmed(header->name));
      texts.push_back(header->value);
    }
    const auto results = detail::expandBatch(deps, texts, snapshot);
    if (results.size() != texts.size()) throw std::runtime_error("expansion returned a wrong number of texts");
    detail::collect(exchange, results);
    std::optional<model::AuthSettings> auth;
    if (settings.auth) auth = detail::expandAuth(deps, *settings.auth, snapshot, exchange);

    for (std::size_t i = 2; i + 1 < results.size(); i += 2) headers.emplace_back(results[i].text, results[i + 1].text);
    const std::string& url = results[0].text;
    std::string body = results[1].text;
    std::string wssError;
    if (settings.wss) {
      const auto wss = expandWss(deps, *settings.wss, snapshot, exchange);
      Secured secured = secureEnvelope(body, wss, {settings.soapAction, url}, deps.language,
                                       settings.wssSources ? *settings.wssSources : defaultWssSources());
      if (secured.error.empty()) body = std::move(secured.envelope);
      wssError = std::move(secured.error);
    }
    exchange.sent = SentRecord{"POST", url, headers, body,
                               auth ? std::optional(describeAuth(*auth, deps.language)) : std::nullopt};
    if (!wssError.empty()) {
      exchange.error = std::move(wssError);
      return prepared;
    }

    if (trimmed(url).empty()) {
      exchange.error = endpoint.empty()
                           ? text::message(deps.language, "soap.noEndpoint")
                           : text::message(deps.language, "soap.endpointEmpty", {{"endpoint", endpoint}});
      return prepared;
    }
    net::HttpRequest host{"POST", url, std::move(headers), std::move(body), detail::timeoutOf(request.timeoutMs), {}};
    if (auth) detail::useAuth(prepared, host, *auth, deps);
    prepared.request = std::move(host);
  } catch (const std::exception& error) {
    exchange.error = error.what();
  }
  return prepared;
}

void sendSoapRequest(const model::SoapRequest& request, const SoapSettings& settings,
                     const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps,
                     const SentObserver& observer, ExchangeDone done) {
  prepareWithToken(
      tokenSettings(settings.auth, deps.projectAuth), snapshot, deps,
      [request, settings, deps](const execution::ExpansionSnapshot& values) {
        return prepareSoapRequest(request, settings, values, deps);
      },
      sendingOn(*deps.http, observer, std::move(done)));
}

}  // namespace velmora::requests
