/*
 * Picks the credentials that apply to a request, converts them for the host and describes them for
 * display without the password or token. effectiveAuth makes the choice; the other two work on a
 * single record.
 */
#include "core/requests/auth.h"

#include "core/model/enums.h"
#include "core/text/js.h"

namespace velmora::requests {

std::optional<model::AuthSettings> effectiveAuth(const std::optional<model::AuthSettings>& own,
                                                 const std::optional<model::AuthSettings>& project) {
  const std::optional<model::AuthSettings>& chosen = own ? own : project;
  // Tested after the choice, so a request's own record of type none switches the project's
  // authentication off.
  if (!chosen || chosen->type == model::AuthType::none) return std::nullopt;
  return chosen;
}

net::HostAuth hostAuth(const model::AuthSettings& auth) {
  return {std::string(model::toText(auth.type)), auth.username, auth.password, auth.domain, auth.workstation,
          auth.token};
}

std::string describeAuth(const model::AuthSettings& auth, text::Language language) {
  using model::AuthType;
  // Shows only the token's length, in UTF-16 units.
  if (auth.type == AuthType::bearer)
    return text::message(language, "auth.describe.bearer", {{"n", std::to_string(text::utf16Length(auth.token))}});
  std::string user = auth.username;
  // The domain prefix is skipped when there is no user name.
  if (user.empty()) user = text::message(language, "auth.describe.noUser");
  else if (auth.type == AuthType::ntlm && !auth.domain.empty()) user = auth.domain + "\\" + user;
  const std::string label =
      text::message(language, "auth.type." + std::string(model::toText(auth.type)));
  return text::message(language, "auth.describe", {{"label", label}, {"user", user}});
}

}  // namespace velmora::requests
