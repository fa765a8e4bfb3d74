#pragma once
// The authentication a request really uses, its expanded credentials for the host and the
// summary the sent record shows in place of the secret.
#include "core/model/records.h"
#include "core/text/catalogue.h"
#include "net/http_types.h"

#include <optional>
#include <string>

namespace velmora::requests {

// The request's own record when it has one, else the project's; nothing when that is absent
// or of type none. (The editor's `inherit` is never stored: it is the absent record.)
std::optional<model::AuthSettings> effectiveAuth(const std::optional<model::AuthSettings>& own,
                                                 const std::optional<model::AuthSettings>& project);

// The credentials as the host takes them; `auth` holds expanded texts.
net::HostAuth hostAuth(const model::AuthSettings& auth);

// "Bearer token (12 characters)", "Basic as anna", "NTLM as CORP\anna", "Digest as (no user)".
std::string describeAuth(const model::AuthSettings& auth, text::Language language);

}  // namespace velmora::requests
