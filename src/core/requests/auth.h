#pragma once
// The authentication a request really uses, its expanded credentials for the host and the
// summary the sent record shows in place of the secret.
#include "core/model/records.h"
#include "core/text/catalogue.h"
#include "net/http_types.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::requests {

// The request's own record when it has one, else the project's; nothing when that is absent
// or of type none. (The editor's `inherit` is never stored: it is the absent record.)
std::optional<model::AuthSettings> effectiveAuth(const std::optional<model::AuthSettings>& own,
                                                 const std::optional<model::AuthSettings>& project);

// Every text of the record that placeholders may stand in: user name, password, domain,
// workstation, token, and for type oauth2 its fields and the extra parameters' values.
std::vector<std::string> authTexts(const model::AuthSettings& auth);
// `auth` with the texts of `authTexts` replaced by `texts` (same order and count).
model::AuthSettings withAuthTexts(model::AuthSettings auth, const std::vector<std::string>& texts);

// The credentials as the host takes them; `auth` holds expanded texts. (OAuth 2.0 becomes
// Bearer once its token is there; see oauth.h.)
net::HostAuth hostAuth(const model::AuthSettings& auth);

// "Bearer token (12 characters)", "OAuth 2.0 token (Client credentials)", "Basic as anna", "NTLM as CORP\anna", "Digest as (no user)".
std::string describeAuth(const model::AuthSettings& auth, text::Language language);

}  // namespace velmora::requests
