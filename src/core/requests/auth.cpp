#include "core/requests/auth.h"

#include "core/model/enums.h"
#include "core/text/js.h"

#include <type_traits>

namespace velmora::requests {

std::optional<model::AuthSettings> effectiveAuth(const std::optional<model::AuthSettings>& own,
                                                 const std::optional<model::AuthSettings>& project) {
  const std::optional<model::AuthSettings>& chosen = own ? own : project;
  // Tested after the choice, so a request's own record of type none switches the project's
  // authentication off.
  if (!chosen || chosen->type == model::AuthType::none) return std::nullopt;
  return chosen;
}

namespace {

// The record's expandable texts in one order, for reading and for writing back.
template <class Auth>
auto textFields(Auth& a) {
  using Text = std::conditional_t<std::is_const_v<Auth>, const std::string*, std::string*>;
  std::vector<Text> fields{&a.username, &a.password, &a.domain, &a.workstation, &a.token};
  if (a.type != model::AuthType::oauth2) return fields;  // another scheme's settings stay as they are
  auto& o = a.oauth2;
  fields.insert(fields.end(),
                {&o.tokenUrl, &o.clientId, &o.clientSecret, &o.scope, &o.audience, &o.resource, &o.issuer, &o.authorizationUrl,
                 &o.deviceAuthorizationUrl});
  for (auto& param : o.extraParams) fields.push_back(&param.value);
  return fields;
}

}  // namespace

std::vector<std::string> authTexts(const model::AuthSettings& auth) {
  std::vector<std::string> texts;
  for (const std::string* field : textFields(auth)) texts.push_back(*field);
  return texts;
}

model::AuthSettings withAuthTexts(model::AuthSettings auth, const std::vector<std::string>& texts) {
  const auto fields = textFields(auth);
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) *fields[i] = texts[i];
  return auth;
}

net::HostAuth hostAuth(const model::AuthSettings& auth) {
  return {std::string(model::toText(auth.type)), auth.username, auth.password, auth.domain, auth.workstation,
          auth.token};
}

std::string describeAuth(const model::AuthSettings& auth, text::Language language) {
  using model::AuthType;
  if (auth.type == AuthType::bearer)
    return text::message(language, "auth.describe.bearer", {{"n", std::to_string(text::utf16Length(auth.token))}});
  if (auth.type == AuthType::oauth2) {
    const std::string& g = auth.oauth2.grant;
    const std::string grant = g == "password" || g == "authorizationCode" || g == "deviceCode" ? g : "clientCredentials";
    return text::message(language, "auth.describe.oauth2",
                         {{"grant", text::message(language, "auth.oauth2.grant." + grant)}});
  }
  std::string user = auth.username;
  if (user.empty()) user = text::message(language, "auth.describe.noUser");
  else if (auth.type == AuthType::ntlm && !auth.domain.empty()) user = auth.domain + "\\" + user;
  const std::string label =
      text::message(language, "auth.type." + std::string(model::toText(auth.type)));
  return text::message(language, "auth.describe", {{"label", label}, {"user", user}});
}

}  // namespace velmora::requests
