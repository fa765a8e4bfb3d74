#pragma once
// WS-Security (UsernameToken, Timestamp) and WS-Addressing headers put into an outgoing SOAP
// envelope. Random and time come through sources so tests can fix them.
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::requests {

inline constexpr std::string_view wsseNamespace =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr std::string_view wsuNamespace =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr std::string_view wsaNamespace = "http://www.w3.org/2005/08/addressing";

struct WssSources {
  std::function<std::string()> nonce;                           // raw bytes
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<std::string()> uuid;                            // for MessageID and element ids
};
WssSources defaultWssSources();

// The request's own settings unless absent, else the project's; nothing when that is absent,
// disabled, or asks for nothing at all.
std::optional<model::WssSettings> effectiveWss(const std::optional<model::WssSettings>& own,
                                               const std::optional<model::WssSettings>& project);

// Base64(SHA-1(nonce + created + password)), nonce as raw bytes.
std::string passwordDigest(std::string_view nonce, std::string_view created, std::string_view password);

// "2027-01-04T16:45:53.123Z"
std::string utcTimestamp(std::chrono::system_clock::time_point time);

// Defaults of the addressing fields left empty.
struct WssContext {
  std::string soapAction;  // default of Action
  std::string endpoint;    // default of To
};

struct Secured {
  std::string envelope;
  std::string error;  // set: nothing may be sent
};

// Why an incoming envelope's UsernameToken does not hold for `username` and `password`
// (PasswordText compared as it is, PasswordDigest recomputed); nothing when it holds.
std::optional<std::string> checkUsernameToken(std::string_view envelope, std::string_view username,
                                              std::string_view password, text::Language language);

// Why the WS-Security signature of an incoming envelope does not hold with the public key of
// the PEM certificate `certFile` (it must cover the Body); nothing when it holds.
std::optional<std::string> verifyWssSignature(std::string_view envelope, const std::string& certFile,
                                              text::Language language);

// Adds the headers to `envelope` (a SOAP 1.1 or 1.2 envelope) with already expanded settings.
Secured secureEnvelope(std::string_view envelope, const model::WssSettings& settings, const WssContext& context,
                       text::Language language, const WssSources& sources = defaultWssSources());

}  // namespace velmora::requests
