#pragma once
// Transport failures as the user reads them: one German reason and the chain of causes.
#include "net/http_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::net {

// "Reason: description" and one "\n  → cause" line per cause. The reason is
// "Zertifikat nicht vertrauenswürdig" when any text mentions an invalid peer certificate,
// else by kind: "Zeitüberschreitung", "Verbindung fehlgeschlagen", "Ungültiger Request", "Fehler".
std::string classifyError(const TransportError& error);

// `url` with the password of its user information replaced by "••••••" (as run reports mask
// secrets), for every text that repeats an address; other addresses unchanged.
std::string maskedUrl(std::string_view url);

// "1 GiB", "64 KiB" or "1000 bytes": a limit as a person reads it, for the causes that name one.
std::string sizeText(std::uint64_t bytes);

// What every send still pending gets when its client goes.
inline const TransportError clientShutDown{TransportError::Kind::other, "client shut down", {}};

// A failure of building the request (bad address, header name or value); nothing was sent.
TransportError invalidRequest(std::string description, std::string cause);

// The verifier's reason name for an OpenSSL verify result (X509_V_ERR_*):
// UnknownIssuer, Expired, NotValidYet, NotValidForName, Revoked, BadSignature, … ;
// "Other(<OpenSSL's text>)" for the rest.
std::string certificateReason(long verifyResult);

}  // namespace velmora::net
