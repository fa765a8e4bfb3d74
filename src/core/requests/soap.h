#pragma once
// SOAP requests: one POST with the transport headers of the SOAP version, and the fault of
// the answer taken apart.
#include "core/requests/send.h"
#include "core/requests/wss.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::requests {

struct SoapSettings {
  std::string soapVersion = "1.1";  // "1.1" or "1.2"
  std::string soapAction;
  std::optional<model::AuthSettings> auth;  // the effective one (see effectiveAuth)
  std::optional<model::WssSettings> wss{};  // the effective one (see effectiveWss)
  const WssSources* wssSources = nullptr;   // tests fix nonce and time; null: the real ones
};

// 1.2: Content-Type with the action as a parameter when there is one; 1.1: Content-Type and
// SOAPAction (always, "" quoted when empty).
net::Headers soapTransportHeaders(std::string_view soapVersion, std::string_view soapAction);

// The fault of a SOAP 1.1 or 1.2 envelope, whatever the status; nothing for other bodies.
std::optional<Fault> parseSoapFault(std::string_view body);

// Expands and builds the POST; never throws.
Prepared prepareSoapRequest(const model::SoapRequest& request, const SoapSettings& settings,
                            const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps);

// prepareSoapRequest, then sendPrepared on `deps.http`.
void sendSoapRequest(const model::SoapRequest& request, const SoapSettings& settings,
                     const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps,
                     const SentObserver& observer, ExchangeDone done);

}  // namespace velmora::requests
