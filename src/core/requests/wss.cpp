#include "core/requests/wss.h"

#include "base/random.h"
#include "core/definitions/xml_document.h"
#include "core/model/new_records.h"
#include "core/requests/wss_signing.h"
#include "net/base64.h"
#include "sys/text_files.h"

#include <libxml/xmlsave.h>
#include <openssl/sha.h>

#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace velmora::requests {
namespace {

namespace xml = definitions::xml;

constexpr std::string_view soap11Namespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view soap12Namespace = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* profile = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0";
constexpr const char* base64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
constexpr const char* anonymous = "http://www.w3.org/2005/08/addressing/anonymous";

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* x(const std::string& text) { return x(text.c_str()); }

bool hasAnything(const model::WssSettings& w) {
  return !w.username.empty() || !w.timestampTtl.empty() || !w.keyFile.empty() || w.addressing;
}

// A whole number of seconds above 0, blanks around allowed.
std::optional<long long> seconds(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > 100LL * 365 * 86400)
    return std::nullopt;
  return value;
}

// The namespace on `node` for `href`, declared there with `prefix` when not in scope yet.
xmlNs* namespaceFor(xmlNode* node, std::string_view href, const char* prefix) {
  const std::string uri(href);
  if (xmlNs* found = xmlSearchNsByHref(node->doc, node, x(uri)); found && found->prefix) return found;
  return xmlNewNs(node, x(uri), x(prefix));
}

xmlNode* element(xmlNode* parent, xmlNs* ns, const char* name, const std::string* text = nullptr) {
  return xmlNewTextChild(parent, ns, x(name), text ? x(*text) : nullptr);
}

xmlNode* bodyOf(xmlNode* envelope) {
  for (const xmlNode* child : xml::children(envelope, xml::namespaceOf(envelope), "Body")) return const_cast<xmlNode*>(child);
  return nullptr;
}

// The envelope's Header, made as the first child when there is none.
xmlNode* headerOf(xmlNode* envelope) {
  const std::string_view ns = xml::namespaceOf(envelope);
  for (const xmlNode* child : xml::children(envelope, ns, "Header")) return const_cast<xmlNode*>(child);
  xmlNode* header = xmlNewNode(envelope->ns, x("Header"));
  xmlNode* first = xmlFirstElementChild(envelope);
  return first ? xmlAddPrevSibling(first, header) : xmlAddChild(envelope, header);
}

xmlAttr* addTimestamp(xmlNode* security, xmlNs* wsu, std::chrono::system_clock::time_point now, long long ttl,
                      const std::string& id) {
  xmlNode* timestamp = element(security, wsu, "Timestamp");
  xmlAttr* idAttribute = xmlNewNsProp(timestamp, wsu, x("Id"), x("TS-" + id));
  const std::string created = utcTimestamp(now), expires = utcTimestamp(now + std::chrono::seconds(ttl));
  element(timestamp, wsu, "Created", &created);
  element(timestamp, wsu, "Expires", &expires);
  return idAttribute;
}

void addUsernameToken(xmlNode* security, xmlNs* wsse, xmlNs* wsu, const model::WssSettings& w,
                      std::chrono::system_clock::time_point now, const WssSources& sources, const std::string& id) {
  const std::string created = utcTimestamp(now);
  const std::string nonce = sources.nonce();
  const bool digest = w.passwordType != "text";
  const std::string password = digest ? passwordDigest(nonce, created, w.password) : w.password;
  const std::string nonceText = net::base64(nonce);

  xmlNode* token = element(security, wsse, "UsernameToken");
  xmlNewNsProp(token, wsu, x("Id"), x("UsernameToken-" + id));
  element(token, wsse, "Username", &w.username);
  xmlNode* passwordNode = element(token, wsse, "Password", &password);
  xmlNewProp(passwordNode, x("Type"), x(std::string(profile) + (digest ? "#PasswordDigest" : "#PasswordText")));
  xmlNewProp(element(token, wsse, "Nonce", &nonceText), x("EncodingType"), x(base64Binary));
  element(token, wsu, "Created", &created);
}

void addAddressing(xmlNode* header, const model::WssSettings& w, const WssContext& context, const WssSources& sources) {
  xmlNs* wsa = namespaceFor(header, wsaNamespace, "wsa");
  const std::string action = w.action.empty() ? context.soapAction : w.action;
  const std::string to = w.to.empty() ? context.endpoint : w.to;
  const std::string id = w.messageId.empty() ? "urn:uuid:" + sources.uuid() : w.messageId;
  const std::string replyTo = w.replyTo.empty() ? anonymous : w.replyTo;
  element(header, wsa, "Action", &action);
  element(header, wsa, "To", &to);
  element(header, wsa, "MessageID", &id);
  element(element(header, wsa, "ReplyTo"), wsa, "Address", &replyTo);
}

bool hasDeclaration(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return start != std::string_view::npos && text.substr(start).rfind("<?xml", 0) == 0;
}

std::string serialise(xmlDoc* doc, bool withDeclaration) {
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", withDeclaration ? 0 : XML_SAVE_NO_DECL);
  if (!save) throw std::runtime_error("cannot write the envelope");
  xmlSaveDoc(save, doc);
  xmlSaveClose(save);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

WssSources defaultWssSources() {
  return {[] {
            std::array<unsigned char, 16> bytes{};
            if (!base::fillRandom(bytes)) throw std::runtime_error("no random bytes for the nonce");
            return std::string(bytes.begin(), bytes.end());
          },
          [] { return std::chrono::system_clock::now(); }, [] { return model::newId(); }};
}

std::optional<model::WssSettings> effectiveWss(const std::optional<model::WssSettings>& own,
                                               const std::optional<model::WssSettings>& project) {
  const auto& chosen = own ? own : project;
  if (!chosen || chosen->disabled || !hasAnything(*chosen)) return std::nullopt;
  return chosen;
}

std::string passwordDigest(std::string_view nonce, std::string_view created, std::string_view password) {
  const std::string joined = std::string(nonce) + std::string(created) + std::string(password);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
  return net::base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string utcTimestamp(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm parts{};
  gmtime_r(&secs, &parts);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return std::string(text, n) + "." + std::to_string(1000 + ((ms % 1000) + 1000) % 1000).substr(1) + "Z";
}

std::optional<std::string> checkUsernameToken(std::string_view envelope, std::string_view username,
                                              std::string_view password, text::Language language) {
  const definitions::XmlParse parsed = definitions::parseXml(envelope, "request");
  const xmlNode* root = parsed.doc ? parsed.doc->root() : nullptr;
  const xmlNode* token = nullptr;
  if (root && xml::localName(root) == "Envelope")
    for (const xmlNode* header : xml::children(root, xml::namespaceOf(root), "Header"))
      for (const xmlNode* security : xml::children(header, wsseNamespace, "Security"))
        if (!token) token = xml::firstChild(security, wsseNamespace, "UsernameToken");
  if (!token) return text::message(language, "wss.check.missing");
  auto textOf = [&](std::string_view ns, std::string_view local) {
    const xmlNode* node = xml::firstChild(token, ns, local);
    return node ? xml::textContent(node) : std::string();
  };
  const std::string user = textOf(wsseNamespace, "Username");
  if (user != username) return text::message(language, "wss.check.user", {{"user", user}});
  const xmlNode* passwordNode = xml::firstChild(token, wsseNamespace, "Password");
  const std::string type = passwordNode ? xml::attributeOr(passwordNode, "Type") : std::string();
  const std::string sent = passwordNode ? xml::textContent(passwordNode) : std::string();
  bool holds = false;
  if (type.ends_with("#PasswordDigest")) {
    const auto nonce = net::decodeBase64(textOf(wsseNamespace, "Nonce"));
    holds = nonce && sent == passwordDigest(*nonce, textOf(wsuNamespace, "Created"), password);
  } else {
    holds = sent == password;
  }
  if (!holds) return text::message(language, "wss.check.password", {{"user", user}});
  return std::nullopt;
}

std::optional<std::string> verifyWssSignature(std::string_view envelope, const std::string& certFile,
                                              text::Language language) {
  auto certificate = sys::readFileBytes(certFile);
  if (auto* error = std::get_if<sys::FileError>(&certificate))
    return text::message(language, "wss.keyUnreadable", {{"error", text::message(language, error->key, error->arguments)}});
  const definitions::XmlParse parsed = definitions::parseXml(envelope, "response");
  if (!parsed.doc || !parsed.doc->root()) return text::message(language, "wss.verify.noSignature");
  std::string failure = detail::verifySignature(parsed.doc->root()->doc, std::get<std::string>(certificate), language);
  if (failure.empty()) return std::nullopt;
  return failure;
}

Secured secureEnvelope(std::string_view envelope, const model::WssSettings& settings, const WssContext& context,
                       text::Language language, const WssSources& sources) {
  std::optional<long long> ttl;
  if (!settings.timestampTtl.empty()) {
    ttl = seconds(settings.timestampTtl);
    if (!ttl) return {{}, text::message(language, "wss.badTtl", {{"value", settings.timestampTtl}})};
  }
  const definitions::XmlParse parsed = definitions::parseXml(envelope, "request");
  xmlNode* root = parsed.doc ? parsed.doc->root() : nullptr;
  const std::string_view ns = root ? xml::namespaceOf(root) : std::string_view();
  if (!root || xml::localName(root) != "Envelope" || (ns != soap11Namespace && ns != soap12Namespace))
    return {{}, text::message(language, "wss.notEnvelope")};

  const auto now = sources.now();
  std::optional<detail::SigningKey> signingKey;
  if (!settings.keyFile.empty()) {
    auto loaded = detail::loadSigningKey(settings, now, language);
    if (auto* error = std::get_if<std::string>(&loaded)) return {{}, std::move(*error)};
    signingKey = std::move(std::get<detail::SigningKey>(loaded));
  }

  xmlNode* header = headerOf(root);
  const bool wantsSecurity = !settings.username.empty() || ttl || signingKey;
  if (wantsSecurity) {
    xmlNode* security = xmlNewChild(header, nullptr, x("Security"), nullptr);
    xmlNs* wsse = xmlNewNs(security, x(std::string(wsseNamespace)), x("wsse"));
    xmlNs* wsu = xmlNewNs(security, x(std::string(wsuNamespace)), x("wsu"));
    xmlSetNs(security, wsse);
    if (settings.mustUnderstand) {
      // An attribute takes no default namespace: name the envelope's with a prefix.
      xmlNs* env = root->ns->prefix ? root->ns : xmlNewNs(security, root->ns->href, x("soapenv"));
      xmlNewNsProp(security, env, x("mustUnderstand"), x(ns == soap12Namespace ? "true" : "1"));
    }
    std::vector<xmlAttr*> signedIds;
    if (ttl) signedIds.push_back(addTimestamp(security, wsu, now, *ttl, sources.uuid()));
    if (!settings.username.empty()) addUsernameToken(security, wsse, wsu, settings, now, sources, sources.uuid());
    if (signingKey) {
      xmlNode* body = bodyOf(root);
      if (!body) return {{}, text::message(language, "wss.notEnvelope")};
      xmlNs* bodyWsu = namespaceFor(body, wsuNamespace, "wsu");
      signedIds.push_back(xmlNewNsProp(body, bodyWsu, x("Id"), x("Body-" + sources.uuid())));
      std::string error = detail::signSecurityHeader(security, wsse, wsu, *signingKey, signedIds,
                                                     "X509-" + sources.uuid(), language);
      if (!error.empty()) return {{}, std::move(error)};
    }
  }
  if (settings.addressing) addAddressing(header, settings, context, sources);
  return {serialise(root->doc, hasDeclaration(envelope)), {}};
}

}  // namespace velmora::requests
