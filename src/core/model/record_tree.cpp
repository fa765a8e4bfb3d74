// Both directions between records and the document tree. The reader follows the file format's
// rules field by field: required texts, defaults, flags that are true (or false) only for the
// boolean itself, and a "where" label built from German words in every language.
#include "core/model/record_tree.h"

#include "core/model/enums.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <cctype>
#include <set>

namespace velmora::model {
namespace {

using tree::Kind;
using tree::Value;

// The OAuth 2.0 settings' text fields in file order (shared by writer and reader).
template <class Settings>
auto oauth2Texts(Settings& o) {
  using Text = std::conditional_t<std::is_const_v<Settings>, const std::string*, std::string*>;
  return std::array<std::pair<const char*, Text>, 11>{{{"grant", &o.grant},
                                                      {"tokenUrl", &o.tokenUrl},
                                                      {"clientId", &o.clientId},
                                                      {"clientSecret", &o.clientSecret},
                                                      {"scope", &o.scope},
                                                      {"audience", &o.audience},
                                                      {"resource", &o.resource},
                                                      {"clientAuth", &o.clientAuth},
                                                      {"issuer", &o.issuer},
                                                      {"authorizationUrl", &o.authorizationUrl},
                                                      {"deviceAuthorizationUrl", &o.deviceAuthorizationUrl}}};
}

// A token the user saved into the project, after the settings.
template <class Settings>
auto savedTokenTexts(Settings& o) {
  using Text = std::conditional_t<std::is_const_v<Settings>, const std::string*, std::string*>;
  return std::array<std::pair<const char*, Text>, 3>{
      {{"accessToken", &o.accessToken}, {"refreshToken", &o.refreshToken}, {"expiresAt", &o.expiresAt}}};
}

// ---------------------------------------------------------------- writing

class Writer {
 public:
  // The form is fixed when the writer is built, and the one flag taken from it drives all
  // differences between file and page output. Methods that never ask the flag, directly or through
  // keep and norm, write the same tree for both.
  explicit Writer(Form form) : file_(form == Form::file) {}

  // In the file an optional list or text is left out when empty; the page always gets it.
  bool keep(bool notEmpty) const { return !file_ || notEmpty; }
  // Only the file gets unified line breaks. The page receives the text as it is held, so "a\r\nb"
  // stays four characters there and becomes "a\nb" in the file.
  std::string norm(const std::string& text) const { return file_ ? normaliseLineBreaks(text) : text; }

  static Value str(const std::string& text) { return Value::string(text); }
  static Value num(double n) { return Value::numeric(n); }
  static Value flag(bool b) { return Value::boolean(b); }

  // Turns a vector into a sequence by calling `each` once per item, in order. An empty vector
  // gives an empty sequence, not null, so callers that want the key left out must test with keep
  // before they call this.
  template <class T, class F>
  static Value list(const std::vector<T>& items, F each) {
    Value out = Value::sequence();
    out.items.reserve(items.size());
    for (const auto& item : items) out.items.push_back(each(item));
    return out;
  }
  static Value texts(const std::vector<std::string>& items) {
    return list(items, [](const std::string& s) { return str(s); });
  }

  Value property(const Property& p) const {
    Value v = Value::mapping();
    v.add("name", str(p.name));
    v.add("value", str(p.value));
    return v;
  }
  Value properties(const std::vector<Property>& ps) const {
    return list(ps, [this](const Property& p) { return property(p); });
  }
  Value header(const HeaderEntry& h) const {
    Value v = Value::mapping();
    v.add("name", str(h.name));
    v.add("value", str(h.value));
    v.add("enabled", flag(h.enabled));
    return v;
  }
  Value headers(const std::vector<HeaderEntry>& hs) const {
    return list(hs, [this](const HeaderEntry& h) { return header(h); });
  }
  Value auth(const AuthSettings& a) const {
    Value v = Value::mapping();
    v.add("type", str(std::string(toText(a.type))));
    const std::pair<const char*, const std::string*> fields[] = {
        {"username", &a.username}, {"password", &a.password}, {"domain", &a.domain},
        {"workstation", &a.workstation}, {"token", &a.token}};
    for (const auto& [name, text] : fields)
      if (!text->empty()) v.add(name, str(*text));
    if (!a.oauth2.empty()) v.add("oauth2", oauth2(a.oauth2));
    return v;
  }
  Value oauth2(const OAuth2Settings& o) const {
    Value v = Value::mapping();
    for (const auto& [name, text] : oauth2Texts(o))
      if (!text->empty()) v.add(name, str(*text));
    if (keep(!o.extraParams.empty())) v.add("extraParams", properties(o.extraParams));
    for (const auto& [name, text] : savedTokenTexts(o))
      if (!text->empty()) v.add(name, str(*text));
    return v;
  }
  // Texts in a fixed order, left out when empty; flags only where they differ from the default.
  Value wss(const WssSettings& w) const {
    Value v = Value::mapping();
    if (w.disabled) v.add("disabled", flag(true));
    const std::pair<const char*, const std::string*> first[] = {
        {"username", &w.username}, {"password", &w.password}, {"passwordType", &w.passwordType},
        {"timestampTtl", &w.timestampTtl}};
    for (const auto& [name, text] : first)
      if (!text->empty()) v.add(name, str(*text));
    if (!w.mustUnderstand) v.add("mustUnderstand", flag(false));
    const std::pair<const char*, const std::string*> rest[] = {
        {"keyFile", &w.keyFile}, {"keyPassword", &w.keyPassword}, {"certFile", &w.certFile}};
    for (const auto& [name, text] : rest)
      if (!text->empty()) v.add(name, str(*text));
    if (w.addressing) v.add("addressing", flag(true));
    const std::pair<const char*, const std::string*> addressing[] = {
        {"action", &w.action}, {"to", &w.to}, {"messageId", &w.messageId}, {"replyTo", &w.replyTo}};
    for (const auto& [name, text] : addressing)
      if (!text->empty()) v.add(name, str(*text));
    return v;
  }
  Value param(const RestParam& p) const {
    Value v = Value::mapping();
    v.add("name", str(p.name));
    v.add("value", str(p.value));
    v.add("style", str(std::string(toText(p.style))));
    if (p.disabled) v.add("disabled", flag(true));
    return v;
  }
  Value params(const std::vector<RestParam>& ps) const {
    return list(ps, [this](const RestParam& p) { return param(p); });
  }

  // The SOAP request's fields after id and name (shared with the flat request step).
  void soapRequestFields(Value& v, const SoapRequest& r, bool withBody) const {
    v.add("endpoint", str(r.endpoint));
    v.add("timeoutMs", num(r.timeoutMs));
    if (keep(!r.headers.empty())) v.add("headers", headers(r.headers));
    if (r.auth) v.add("auth", auth(*r.auth));
    if (r.wss) v.add("wss", wss(*r.wss));
    if (withBody) v.add("body", str(norm(r.body)));
  }
  Value soapRequest(const SoapRequest& r) const {
    Value v = Value::mapping();
    v.add("id", str(r.id));
    v.add("name", str(r.name));
    soapRequestFields(v, r, true);
    return v;
  }
  // A description is left out when empty, in the file and for the page alike.
  void description(Value& v, const std::string& text) const {
    if (!text.empty()) v.add("description", str(norm(text)));
  }
  void restRequestFields(Value& v, const RestRequest& r, bool withBody) const {
    description(v, r.description);
    v.add("endpoint", str(r.endpoint));
    v.add("timeoutMs", num(r.timeoutMs));
    if (keep(!r.params.empty())) v.add("params", params(r.params));
    if (keep(!r.headers.empty())) v.add("headers", headers(r.headers));
    if (r.auth) v.add("auth", auth(*r.auth));
    if (keep(!r.mediaType.empty())) v.add("mediaType", str(r.mediaType));
    if (withBody && keep(!r.body.empty())) v.add("body", str(norm(r.body)));
  }
  Value restRequest(const RestRequest& r) const {
    Value v = Value::mapping();
    v.add("id", str(r.id));
    v.add("name", str(r.name));
    restRequestFields(v, r, true);
    return v;
  }

  Value operation(const SoapOperation& o) const {
    Value v = Value::mapping();
    v.add("id", str(o.id));
    v.add("name", str(o.name));
    v.add("soapAction", str(o.soapAction));
    if (o.documentation) v.add("documentation", str(*o.documentation));
    v.add("requests", list(o.requests, [this](const SoapRequest& r) { return soapRequest(r); }));
    return v;
  }
  Value interface(const SoapInterface& i) const {
    Value v = Value::mapping();
    v.add("id", str(i.id));
    v.add("name", str(i.name));
    if (file_) v.add("type", str("soap"));
    v.add("soapVersion", str(i.soapVersion));
    v.add("bindingName", str(i.bindingName));
    v.add("definitionUrl", str(i.definitionUrl));
    v.add("endpoints", texts(i.endpoints));
    v.add("operations", list(i.operations, [this](const SoapOperation& o) { return operation(o); }));
    return v;
  }
  Value method(const RestMethod& m) const {
    Value v = Value::mapping();
    v.add("id", str(m.id));
    v.add("name", str(m.name));
    v.add("method", str(std::string(toText(m.method))));
    description(v, m.description);
    if (keep(!m.params.empty())) v.add("params", params(m.params));
    v.add("requests", list(m.requests, [this](const RestRequest& r) { return restRequest(r); }));
    return v;
  }
  Value resource(const RestResource& r) const {
    Value v = Value::mapping();
    v.add("id", str(r.id));
    v.add("name", str(r.name));
    v.add("path", str(r.path));
    if (keep(!r.params.empty())) v.add("params", params(r.params));
    v.add("methods", list(r.methods, [this](const RestMethod& m) { return method(m); }));
    return v;
  }
  Value service(const RestService& s) const {
    Value v = Value::mapping();
    v.add("id", str(s.id));
    v.add("name", str(s.name));
    description(v, s.description);
    if (!s.definitionUrl.empty()) v.add("definitionUrl", str(s.definitionUrl));
    v.add("endpoints", texts(s.endpoints));
    v.add("resources", list(s.resources, [this](const RestResource& r) { return resource(r); }));
    return v;
  }

  Value assertion(const Assertion& a) const {
    Value v = Value::mapping();
    v.add("type", str(std::string(toText(a.type))));
    v.add("name", str(norm(a.name)));
    if (a.disabled) v.add("disabled", flag(true));
    for (AssertionField field : assertionFields(a.type)) {
      std::string key(toText(field));
      switch (field) {
        case AssertionField::token: v.add(key, str(norm(a.token))); break;
        case AssertionField::ignoreCase: v.add(key, flag(a.ignoreCase)); break;
        case AssertionField::useRegex: v.add(key, flag(a.useRegex)); break;
        case AssertionField::path: v.add(key, str(norm(a.path))); break;
        case AssertionField::expected: v.add(key, str(norm(a.expected))); break;
        case AssertionField::allowWildcards: v.add(key, flag(a.allowWildcards)); break;
        case AssertionField::codes: v.add(key, str(norm(a.codes))); break;
        case AssertionField::maxMs: v.add(key, num(a.maxMs)); break;
        case AssertionField::certFile: v.add(key, str(a.certFile)); break;
        case AssertionField::soapUiType: v.add(key, str(norm(a.soapUiType))); break;
        case AssertionField::config: v.add(key, str(norm(a.config))); break;
      }
    }
    return v;
  }
  Value assertions(const std::vector<Assertion>& as) const {
    return list(as, [this](const Assertion& a) { return assertion(a); });
  }
  Value transferEnd(const TransferEnd& e) const {
    Value v = Value::mapping();
    v.add("step", str(e.step));
    v.add("property", str(e.property));
    if (keep(!e.path.empty())) v.add("path", str(norm(e.path)));
    return v;
  }
  Value transfer(const PropertyTransfer& t) const {
    Value v = Value::mapping();
    v.add("name", str(t.name));
    if (t.disabled) v.add("disabled", flag(true));
    v.add("source", transferEnd(t.source));
    v.add("target", transferEnd(t.target));
    v.add("setNullOnMissingSource", flag(t.setNullOnMissingSource));
    v.add("ignoreEmpty", flag(t.ignoreEmpty));
    v.add("transferToAll", flag(t.transferToAll));
    return v;
  }

  // One stepFields overload exists per kind of step body, and step picks it through std::visit.
  // For the page the request is nested as a record of its own; in the file its fields stand flat
  // beside the step's. The request's id and name are then not written, since the step's own take
  // their place when reading.
  void stepFields(Value& v, const RequestStep& s) const {
    v.add("interfaceId", str(s.interfaceId));
    v.add("operationId", str(s.operationId));
    if (!file_) {
      v.add("request", soapRequest(s.request));
      v.add("assertions", assertions(s.assertions));
      return;
    }
    // From here on only the file form is written, so the emptiness test below stands alone without
    // keep. The assertions go between the request's fields and the body.
    soapRequestFields(v, s.request, false);
    if (!s.assertions.empty()) v.add("assertions", assertions(s.assertions));
    v.add("body", str(norm(s.request.body)));
  }
  // Method and path belong to the step here and are written before the request in both forms. As
  // with the SOAP step, the file drops the request's own id and name.
  void stepFields(Value& v, const RestRequestStep& s) const {
    v.add("serviceId", str(s.serviceId));
    v.add("resourceId", str(s.resourceId));
    v.add("method", str(std::string(toText(s.method))));
    v.add("path", str(s.path));
    if (!file_) {
      v.add("request", restRequest(s.request));
      v.add("assertions", assertions(s.assertions));
      return;
    }
    restRequestFields(v, s.request, false);
    if (!s.assertions.empty()) v.add("assertions", assertions(s.assertions));
    if (!s.request.body.empty()) v.add("body", str(norm(s.request.body)));
  }
  void stepFields(Value& v, const TransferStep& s) const {
    v.add("transfers", list(s.transfers, [this](const PropertyTransfer& t) { return transfer(t); }));
  }
  void stepFields(Value& v, const PropertiesStep& s) const {
    if (keep(!s.properties.empty())) v.add("properties", properties(s.properties));
  }
  void stepFields(Value& v, const DelayStep& s) const { v.add("delayMs", num(s.delayMs)); }
  // The name and target step of a condition are written as held; only the expression, which may
  // span several lines, has its line breaks unified for the file.
  void stepFields(Value& v, const GotoStep& s) const {
    v.add("conditions", list(s.conditions, [this](const GotoCondition& c) {
            Value cv = Value::mapping();
            cv.add("name", str(c.name));
            cv.add("expression", str(norm(c.expression)));
            cv.add("targetStep", str(c.targetStep));
            return cv;
          }));
  }
  void stepFields(Value& v, const ScriptStep& s) const {
    v.add("language", str(std::string(toText(s.language))));
    v.add("script", str(norm(s.script)));
  }
  // The keys common to all steps come first, then those of the body. The type text has to agree
  // with the body that is held, because the reader chooses the body to build from that text alone.
  Value step(const TestStep& s) const {
    Value v = Value::mapping();
    v.add("id", str(s.id));
    v.add("name", str(s.name));
    v.add("type", str(std::string(toText(s.type()))));
    if (s.disabled) v.add("disabled", flag(true));
    // A new kind of step body does not compile until a stepFields overload accepts it, so it
    // cannot be forgotten here. The matching case in the reader's stepBody has to be added by
    // hand.
    std::visit([&](const auto& body) { stepFields(v, body); }, s.body);
    return v;
  }
  Value loadTest(const LoadTest& l) const {
    Value v = Value::mapping();
    v.add("id", str(l.id));
    v.add("name", str(l.name));
    v.add("threads", num(l.threads));
    v.add("limitType", str(std::string(toText(l.limitType))));
    v.add("limit", num(l.limit));
    v.add("rampUpSec", num(l.rampUpSec));
    v.add("delayMs", num(l.delayMs));
    return v;
  }
  Value testCase(const TestCase& c) const {
    Value v = Value::mapping();
    v.add("id", str(c.id));
    v.add("name", str(c.name));
    if (c.disabled) v.add("disabled", flag(true));
    // Written even when true. The reader also gives true for a missing flag, so a case without
    // this key stops on errors by default.
    v.add("abortOnError", flag(c.abortOnError));
    if (keep(!c.properties.empty())) v.add("properties", properties(c.properties));
    v.add("steps", list(c.steps, [this](const TestStep& s) { return step(s); }));
    if (keep(!c.loadTests.empty())) v.add("loadTests", list(c.loadTests, [this](const LoadTest& l) { return loadTest(l); }));
    return v;
  }
  Value suite(const TestSuite& s) const {
    Value v = Value::mapping();
    v.add("id", str(s.id));
    v.add("name", str(s.name));
    if (s.disabled) v.add("disabled", flag(true));
    if (keep(!s.properties.empty())) v.add("properties", properties(s.properties));
    v.add("testCases", list(s.testCases, [this](const TestCase& c) { return testCase(c); }));
    return v;
  }

  Value response(const MockResponse& r) const {
    Value v = Value::mapping();
    v.add("id", str(r.id));
    v.add("name", str(r.name));
    v.add("status", num(r.status));
    if (keep(!r.mediaType.empty())) v.add("mediaType", str(r.mediaType));
    if (keep(r.delayMs != 0)) v.add("delayMs", num(r.delayMs));
    if (keep(!r.headers.empty())) v.add("headers", headers(r.headers));
    v.add("body", str(norm(r.body)));
    return v;
  }
  Value rule(const MockRule& r) const {
    Value v = Value::mapping();
    v.add("name", str(r.name));
    v.add("source", str(std::string(toText(r.source))));
    v.add("expression", str(norm(r.expression)));
    v.add("value", str(r.value));
    v.add("response", str(r.response));
    return v;
  }
  Value mockOperation(const MockOperation& o) const {
    Value v = Value::mapping();
    v.add("id", str(o.id));
    v.add("name", str(o.name));
    v.add("kind", str(std::string(toText(o.kind))));
    const std::pair<const char*, const std::string*> ids[] = {
        {"interfaceId", &o.interfaceId}, {"operationId", &o.operationId}, {"soapAction", &o.soapAction},
        {"requestElement", &o.requestElement}};
    for (const auto& [name, text] : ids)
      if (!text->empty()) v.add(name, str(*text));
    if (o.method) v.add("method", str(std::string(toText(*o.method))));
    if (!o.path.empty()) v.add("path", str(o.path));
    v.add("dispatch", str(std::string(toText(o.dispatch))));
    if (keep(!o.rules.empty())) v.add("rules", list(o.rules, [this](const MockRule& r) { return rule(r); }));
    if (keep(!o.expression.empty())) v.add("expression", str(norm(o.expression)));
    if (keep(!o.script.empty())) v.add("script", str(norm(o.script)));
    if (keep(!o.defaultResponse.empty())) v.add("defaultResponse", str(o.defaultResponse));
    v.add("responses", list(o.responses, [this](const MockResponse& r) { return response(r); }));
    return v;
  }
  Value mockService(const MockService& s) const {
    Value v = Value::mapping();
    v.add("id", str(s.id));
    v.add("name", str(s.name));
    v.add("port", num(s.port));
    v.add("path", str(s.path));
    if (s.isPublic) v.add("public", flag(true));
    v.add("operations", list(s.operations, [this](const MockOperation& o) { return mockOperation(o); }));
    if (s.wss) {
      Value check = Value::mapping();
      check.add("username", str(s.wss->username));
      check.add("password", str(s.wss->password));
      v.add("wss", std::move(check));
    }
    return v;
  }

  // The URLs are the keys of a mapping, each with its list of files. std::map iterates in sorted
  // key order, so saving the same definitions twice gives the same sequence. With no definitions
  // an empty mapping is still written, in both forms.
  Value definitions(const std::map<std::string, std::vector<DefinitionFile>>& defs) const {
    Value v = Value::mapping();
    for (const auto& [url, files] : defs)
      v.add(url, list(files, [this](const DefinitionFile& f) {
              Value fv = Value::mapping();
              fv.add("url", str(f.url));
              fv.add("content", str(norm(f.content)));
              return fv;
            }));
    return v;
  }
  Value collection(const Collection& c) const {
    Value v = Value::mapping();
    v.add("id", str(c.id));
    v.add("name", str(c.name));
    v.add("items", texts(c.items));
    return v;
  }

  Value project(const Project& p) const {
    Value v = Value::mapping();
    if (file_) v.add("velmora", num(1));
    v.add("id", str(p.id));
    v.add("name", str(p.name));
    if (keep(!p.properties.empty())) v.add("properties", properties(p.properties));
    if (p.environments && keep(!p.environments->empty()))
      v.add("environments", list(*p.environments, [this](const Environment& e) {
              Value ev = Value::mapping();
              ev.add("id", str(e.id));
              ev.add("name", str(e.name));
              if (keep(!e.properties.empty())) ev.add("properties", properties(e.properties));
              return ev;
            }));
    // A project's "none" is the same as no authentication.
    if (p.auth && !(file_ && p.auth->type == AuthType::none)) v.add("auth", auth(*p.auth));
    if (p.wss) v.add("wss", wss(*p.wss));
    if (!file_) {
      v.add("interfaces", list(p.interfaces, [this](const SoapInterface& i) { return interface(i); }));
      v.add("definitions", definitions(p.definitions));
    }
    if (keep(!p.board.empty())) v.add("board", texts(p.board));
    if (keep(!p.collections.empty())) v.add("collections", list(p.collections, [this](const Collection& c) { return collection(c); }));
    if (file_) v.add("interfaces", list(p.interfaces, [this](const SoapInterface& i) { return interface(i); }));
    if (keep(!p.restServices.empty())) v.add("restServices", list(p.restServices, [this](const RestService& s) { return service(s); }));
    if (keep(!p.testSuites.empty())) v.add("testSuites", list(p.testSuites, [this](const TestSuite& s) { return suite(s); }));
    if (keep(!p.mockServices.empty())) v.add("mockServices", list(p.mockServices, [this](const MockService& s) { return mockService(s); }));
    if (file_) v.add("definitions", definitions(p.definitions));
    return v;
  }

 private:
  // The writer's only state. It is set in the constructor and not changed afterwards, so every
  // nested record is written in the same form as its owner.
  bool file_;
};

// ---------------------------------------------------------------- reading

constexpr std::string_view arrow = " \xE2\x80\xBA ";            // " › "
// Spelled as UTF-8 bytes, so the labels do not depend on the encoding in which the source is
// compiled.
constexpr std::string_view openQuote = "\xE2\x80\x9E";          // „
constexpr std::string_view closeQuote = "\xE2\x80\x9C";         // “

// The cast to unsigned char is needed because toupper is undefined for negative values, and the
// bytes of a non-ASCII character may be negative as plain char.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class Reader {
 public:
  // The form decides two things: whether a step's request is flat or nested, and whether the
  // version marker is checked. The language affects only the texts of errors, not what is
  // accepted.
  Reader(Form form, text::Language language) : file_(form == Form::file), language_(language) {}

  // Every rejection ends here. The first one stops the whole read with an exception, so a caller
  // gets either a complete record or none. As the method does not return, code after a failed
  // check may rely on the checked value without an else branch.
  [[noreturn]] void fail(std::string_view key, text::Arguments args) const {
    throw RecordError(text::message(language_, key, args));
  }
  [[noreturn]] void expectText(const std::string& where) const { fail("file.expectText", {{"where", where}}); }

  // Treats an explicit null like a missing key. Methods that call find directly do not, so
  // swapping one for the other changes what happens to a null.
  static const Value* present(const Value& map, std::string_view key) {
    const Value* v = map.find(key);
    return v && !v->isNull() ? v : nullptr;
  }
  // Any scalar is accepted and turned into text, not only a string. Lists and mappings are
  // rejected with the label of the place.
  std::string textOf(const Value& v, const std::string& where) const {
    if (!v.isScalar()) expectText(where);
    return tree::scalarText(v);
  }
  // Required means that the key is there with a scalar value; the text itself may be empty. It
  // uses find, so a null is passed to textOf and not treated as a missing key.
  std::string required(const Value& map, std::string_view key, const std::string& where) const {
    const Value* v = map.find(key);
    if (!v) expectText(where);
    return textOf(*v, where);
  }
  // The fallback replaces only a missing or null value. An empty text is kept as it is, and a list
  // or mapping still fails instead of falling back.
  std::string optional(const Value& map, std::string_view key, const std::string& where, std::string fallback = {}) const {
    const Value* v = present(map, key);
    return v ? textOf(*v, where) : fallback;
  }
  // Like optional, but an absent or null value stays distinguishable (for type checks).
  std::optional<std::string> maybe(const Value& map, std::string_view key, const std::string& where) const {
    const Value* v = present(map, key);
    if (!v) return std::nullopt;
    return textOf(*v, where);
  }
  // Has to run before a record's label is built or its keys are read, because both look up
  // members. The record readers below therefore start with it.
  void object(const Value& v, const std::string& where) const {
    if (v.kind != Kind::mapping) fail("file.expectObject", {{"where", where}});
  }
  // Lets list return a reference even when there is nothing to refer to in the tree. It is shared
  // by all readers and must stay empty.
  static const std::vector<Value> kEmpty;
  // A missing or null list reads as empty, so the loops over it need no check, while any other
  // kind fails. The result refers into the tree being read, so it is valid only as long as that
  // tree is.
  const std::vector<Value>& list(const Value& map, std::string_view key, const std::string& where) const {
    const Value* v = present(map, key);
    if (!v) return kEmpty;
    if (v->kind != Kind::sequence) fail("file.expectList", {{"where", where}});
    return v->items;
  }
  // Does not fail: any value that is not a number gives the fallback. A timeoutMs written as the
  // text "5000" therefore reads as 60000. Numbers are returned without a range check; loadTest
  // adds its own.
  static double number(const Value& map, std::string_view key, double fallback) {
    const Value* v = map.find(key);
    return v && v->kind == Kind::number ? v->number : fallback;
  }
  // The text "true" or the number 1 gives false, just like a missing key. Used for flags whose
  // normal state is off.
  static bool trueOnly(const Value& map, std::string_view key) {
    const Value* v = map.find(key);
    return v && v->kind == Kind::boolean && v->flag;
  }
  // The mirror image of trueOnly for flags that are normally on: a missing key, a null or the text
  // "false" all give true, and only the boolean false turns the flag off.
  static bool unlessFalse(const Value& map, std::string_view key) {
    const Value* v = map.find(key);
    return !(v && v->kind == Kind::boolean && !v->flag);
  }
  // A name for labels: its text, "undefined" when missing.
  static std::string labelName(const Value& map) {
    // Does not fail on a missing or wrongly shaped name, because the label is needed to report
    // precisely such a fault. The name itself is checked afterwards with required or optional.
    const Value* v = map.find("name");
    return v && v->isScalar() ? tree::scalarText(*v) : "undefined";
  }
  // Starts the label of a top-level record: the word "Interface" and the name Orders give
  // Interface „Orders“, to which nested appends the levels below.
  static std::string quoted(std::string_view word, const Value& map) {
    return std::string(word) + " " + std::string(openQuote) + labelName(map) + std::string(closeQuote);
  }
  // Adds one level to the path shown in errors. From Interface „Orders“ and an operation getOrder
  // comes Interface „Orders“ › getOrder, and a missing id in it is reported with .id at the end.
  // An empty owner gives a label that starts with the separator.
  static std::string nested(const std::string& owner, const Value& map) {
    return owner + std::string(arrow) + labelName(map);
  }
  // A missing method counts as GET and case does not matter, so "post" is read as POST. An unknown
  // method is reported in its upper-case form, not as it was written.
  HttpMethod methodRule(const std::optional<std::string>& value, const std::string& where) const {
    std::string text = upper(value.value_or("GET"));
    auto method = httpMethodFromText(text);
    if (!method) fail("file.unknownMethod", {{"where", where}, {"value", text}});
    return *method;
  }

  // ---- small records

  std::vector<Property> properties(const Value& map, std::string_view key, const std::string& where) const {
    std::vector<Property> out;
    for (const Value& item : list(map, key, where)) {
      object(item, "property");
      out.push_back({required(item, "name", "property.name"), optional(item, "value", "property.value")});
    }
    return out;
  }
  std::vector<HeaderEntry> headers(const Value& map, const std::string& label) const {
    std::vector<HeaderEntry> out;
    std::string where = label + ".headers";
    for (const Value& item : list(map, "headers", where)) {
      object(item, where);
      out.push_back({required(item, "name", "header.name"), optional(item, "value", "header.value"),
                     unlessFalse(item, "enabled")});
    }
    return out;
  }
  std::vector<RestParam> params(const Value& map, const std::string& label) const {
    std::vector<RestParam> out;
    std::string where = label + ".params";
    for (const Value& item : list(map, "params", where)) {
      object(item, where);
      RestParam p;
      p.name = optional(item, "name", "param.name");
      p.value = optional(item, "value", "param.value");
      std::string style = optional(item, "style", where, "query");
      auto parsed = paramStyleFromText(style);
      if (!parsed) fail("file.unknownParamStyle", {{"where", label}, {"value", style}});
      p.style = *parsed;
      p.disabled = trueOnly(item, "disabled");
      out.push_back(std::move(p));
    }
    return out;
  }
  std::vector<std::string> texts(const Value& map, std::string_view key, const std::string& where) const {
    std::vector<std::string> out;
    const auto& items = list(map, key, where);
    out.reserve(items.size());
    for (const Value& item : items) out.push_back(textOf(item, where));
    return out;
  }
  AuthSettings auth(const Value& v, const std::string& where) const {
    object(v, where);
    std::string type = optional(v, "type", where + ".type", "undefined");
    auto parsed = authTypeFromText(type);
    if (!parsed) fail("file.unknownAuth", {{"where", where}, {"value", type}});
    AuthSettings a;
    a.type = *parsed;
    a.username = optional(v, "username", where + ".username");
    a.password = optional(v, "password", where + ".password");
    a.domain = optional(v, "domain", where + ".domain");
    a.workstation = optional(v, "workstation", where + ".workstation");
    a.token = optional(v, "token", where + ".token");
    if (const Value* o = present(v, "oauth2")) a.oauth2 = oauth2(*o, where + ".oauth2");
    return a;
  }
  OAuth2Settings oauth2(const Value& v, const std::string& where) const {
    object(v, where);
    OAuth2Settings o;
    for (const auto& [name, text] : oauth2Texts(o)) *text = optional(v, name, where + "." + name);
    o.extraParams = properties(v, "extraParams", where + ".extraParams");
    for (const auto& [name, text] : savedTokenTexts(o)) *text = optional(v, name, where + "." + name);
    return o;
  }
  std::optional<AuthSettings> maybeAuth(const Value& map, const std::string& where) const {
    const Value* v = present(map, "auth");
    if (!v) return std::nullopt;
    return auth(*v, where);
  }

  WssSettings wss(const Value& v, const std::string& where) const {
    object(v, where);
    WssSettings w;
    w.disabled = trueOnly(v, "disabled");
    const std::pair<const char*, std::string*> texts[] = {
        {"username", &w.username}, {"password", &w.password}, {"timestampTtl", &w.timestampTtl},
        {"keyFile", &w.keyFile}, {"keyPassword", &w.keyPassword}, {"certFile", &w.certFile},
        {"action", &w.action}, {"to", &w.to}, {"messageId", &w.messageId}, {"replyTo", &w.replyTo}};
    for (const auto& [name, text] : texts) *text = optional(v, name, where + "." + name);
    w.passwordType = optional(v, "passwordType", where + ".passwordType", "digest");
    if (w.passwordType != "digest" && w.passwordType != "text")
      fail("file.unknownPasswordType", {{"where", where}, {"value", w.passwordType}});
    w.mustUnderstand = unlessFalse(v, "mustUnderstand");
    w.addressing = trueOnly(v, "addressing");
    return w;
  }
  std::optional<WssSettings> maybeWss(const Value& map, const std::string& where) const {
    const Value* v = present(map, "wss");
    if (!v) return std::nullopt;
    return wss(*v, where);
  }

  // ---- SOAP

  // The request's fields; id and name come from the caller (a step gives its own).
  void soapRequestFields(SoapRequest& r, const Value& v, const std::string& label) const {
    r.endpoint = optional(v, "endpoint", label + ".endpoint");
    r.timeoutMs = number(v, "timeoutMs", 60000);
    r.headers = headers(v, label);
    r.auth = maybeAuth(v, label + ".auth");
    r.wss = maybeWss(v, label + ".wss");
    r.body = optional(v, "body", label + ".body");
  }
  SoapRequest soapRequest(const Value& v, const std::string& owner) const {
    object(v, owner + ": request");
    std::string label = nested(owner, v);
    SoapRequest r;
    r.id = required(v, "id", label + ".id");
    r.name = required(v, "name", label + ".name");
    soapRequestFields(r, v, label);
    return r;
  }
  SoapOperation soapOperation(const Value& v, const std::string& owner) const {
    object(v, owner + ": operation");
    std::string label = nested(owner, v);
    SoapOperation o;
    o.id = required(v, "id", label + ".id");
    o.name = required(v, "name", label + ".name");
    o.soapAction = optional(v, "soapAction", label + ".soapAction");
    if (const Value* doc = v.find("documentation")) o.documentation = textOf(*doc, label + ".documentation");
    for (const Value& item : list(v, "requests", label + ".requests")) o.requests.push_back(soapRequest(item, label));
    return o;
  }
  SoapInterface soapInterface(const Value& v) const {
    object(v, "interface");
    std::string label = quoted("Interface", v);
    SoapInterface i;
    i.id = required(v, "id", label + ".id");
    i.name = required(v, "name", label + ".name");
    if (auto type = maybe(v, "type", label + ".type"); type && *type != "soap")
      fail("file.unknownType", {{"where", label}, {"value", *type}});
    std::string version = optional(v, "soapVersion", label + ".soapVersion", "undefined");
    if (version != "1.1" && version != "1.2") fail("file.badSoapVersion", {{"where", label}, {"value", version}});
    i.soapVersion = version;
    i.bindingName = optional(v, "bindingName", label + ".bindingName");
    i.definitionUrl = optional(v, "definitionUrl", label + ".definitionUrl");
    i.endpoints = texts(v, "endpoints", label + ".endpoints");
    for (const Value& item : list(v, "operations", label + ".operations")) i.operations.push_back(soapOperation(item, label));
    return i;
  }

  // ---- REST

  void restRequestFields(RestRequest& r, const Value& v, const std::string& label) const {
    r.description = optional(v, "description", label + ".description");
    r.endpoint = optional(v, "endpoint", label + ".endpoint");
    r.timeoutMs = number(v, "timeoutMs", 60000);
    r.params = params(v, label);
    r.headers = headers(v, label);
    r.auth = maybeAuth(v, label + ".auth");
    r.mediaType = optional(v, "mediaType", label + ".mediaType");
    r.body = optional(v, "body", label + ".body");
  }
  RestRequest restRequest(const Value& v, const std::string& owner) const {
    object(v, owner + ": request");
    std::string label = nested(owner, v);
    RestRequest r;
    r.id = required(v, "id", label + ".id");
    r.name = required(v, "name", label + ".name");
    restRequestFields(r, v, label);
    return r;
  }
  RestMethod restMethod(const Value& v, const std::string& owner) const {
    object(v, owner + ": method");
    std::string label = nested(owner, v);
    RestMethod m;
    m.id = required(v, "id", label + ".id");
    m.name = optional(v, "name", label + ".name");
    m.method = methodRule(maybe(v, "method", label + ".method"), label);
    m.description = optional(v, "description", label + ".description");
    m.params = params(v, label);
    for (const Value& item : list(v, "requests", label + ".requests")) m.requests.push_back(restRequest(item, label));
    return m;
  }
  RestResource restResource(const Value& v, const std::string& owner) const {
    object(v, owner + ": resource");
    std::string label = nested(owner, v);
    RestResource r;
    r.id = required(v, "id", label + ".id");
    r.name = optional(v, "name", label + ".name");
    r.path = optional(v, "path", label + ".path");
    r.params = params(v, label);
    for (const Value& item : list(v, "methods", label + ".methods")) r.methods.push_back(restMethod(item, label));
    return r;
  }
  RestService restService(const Value& v) const {
    object(v, "restService");
    std::string label = quoted("REST-Service", v);
    RestService s;
    s.id = required(v, "id", label + ".id");
    s.name = required(v, "name", label + ".name");
    s.description = optional(v, "description", label + ".description");
    s.definitionUrl = optional(v, "definitionUrl", label + ".definitionUrl");
    s.endpoints = texts(v, "endpoints", label + ".endpoints");
    for (const Value& item : list(v, "resources", label + ".resources")) s.resources.push_back(restResource(item, label));
    return s;
  }

  // ---- tests

  Assertion assertion(const Value& v, const std::string& stepLabel) const {
    object(v, stepLabel + ": assertion");
    std::string label = stepLabel + " \xE2\x80\xBA Assertion " + std::string(openQuote) + labelName(v) + std::string(closeQuote);
    std::string type = optional(v, "type", label + ".type", "undefined");
    auto parsed = assertionTypeFromText(type);
    if (!parsed) fail("file.unknownType", {{"where", label}, {"value", type}});
    Assertion a;
    a.type = *parsed;
    a.name = optional(v, "name", label + ".name");
    a.disabled = trueOnly(v, "disabled");
    for (AssertionField field : assertionFields(a.type)) {
      std::string key(toText(field));
      std::string where = label + "." + key;
      switch (field) {
        case AssertionField::token: a.token = optional(v, key, where); break;
        case AssertionField::ignoreCase: a.ignoreCase = trueOnly(v, key); break;
        case AssertionField::useRegex: a.useRegex = trueOnly(v, key); break;
        case AssertionField::path: a.path = optional(v, key, where); break;
        case AssertionField::expected: a.expected = optional(v, key, where); break;
        case AssertionField::allowWildcards: a.allowWildcards = trueOnly(v, key); break;
        case AssertionField::codes: a.codes = optional(v, key, where); break;
        case AssertionField::maxMs: a.maxMs = number(v, key, 1000); break;
        case AssertionField::certFile: a.certFile = optional(v, key, where); break;
        case AssertionField::soapUiType: a.soapUiType = optional(v, key, where); break;
        case AssertionField::config: a.config = optional(v, key, where); break;
      }
    }
    return a;
  }
  std::vector<Assertion> assertions(const Value& v, const std::string& label) const {
    std::vector<Assertion> out;
    for (const Value& item : list(v, "assertions", label + ".assertions")) out.push_back(assertion(item, label));
    return out;
  }
  TransferEnd transferEnd(const Value& v, std::string_view key, const std::string& label) const {
    std::string where = label + "." + std::string(key);
    const Value* end = present(v, key);
    if (!end) return {};
    object(*end, where);
    return {optional(*end, "step", where + ".step"), optional(*end, "property", where + ".property"),
            optional(*end, "path", where + ".path")};
  }
  PropertyTransfer transfer(const Value& v, const std::string& stepLabel) const {
    object(v, stepLabel + ": transfer");
    std::string label = stepLabel + " \xE2\x80\xBA Transfer " + std::string(openQuote) + labelName(v) + std::string(closeQuote);
    PropertyTransfer t;
    t.name = optional(v, "name", label + ".name");
    t.disabled = trueOnly(v, "disabled");
    t.source = transferEnd(v, "source", label);
    t.target = transferEnd(v, "target", label);
    t.setNullOnMissingSource = trueOnly(v, "setNullOnMissingSource");
    t.ignoreEmpty = trueOnly(v, "ignoreEmpty");
    t.transferToAll = trueOnly(v, "transferToAll");
    return t;
  }
  // The step's request: flat in the file, under `request` in the page's records.
  const Value& requestSource(const Value& step, const std::string& label) const {
    if (file_) return step;
    const Value* request = step.find("request");
    if (!request) fail("file.expectObject", {{"where", label + ": request"}});
    object(*request, label + ": request");
    return *request;
  }
  StepBody stepBody(StepType type, const Value& v, const TestStep& step, const std::string& label) const {
    switch (type) {
      case StepType::request: {
        RequestStep s;
        s.interfaceId = optional(v, "interfaceId", label + ".interfaceId");
        s.operationId = optional(v, "operationId", label + ".operationId");
        s.request.id = step.id;
        s.request.name = step.name;
        soapRequestFields(s.request, requestSource(v, label), label);
        s.assertions = assertions(v, label);
        return s;
      }
      case StepType::restRequest: {
        RestRequestStep s;
        s.serviceId = optional(v, "serviceId", label + ".serviceId");
        s.resourceId = optional(v, "resourceId", label + ".resourceId");
        s.method = methodRule(maybe(v, "method", label + ".method"), label);
        s.path = optional(v, "path", label + ".path");
        s.request.id = step.id;
        s.request.name = step.name;
        restRequestFields(s.request, requestSource(v, label), label);
        s.assertions = assertions(v, label);
        return s;
      }
      case StepType::transfer: {
        TransferStep s;
        for (const Value& item : list(v, "transfers", label + ".transfers")) s.transfers.push_back(transfer(item, label));
        return s;
      }
      case StepType::properties: return PropertiesStep{properties(v, "properties", label + ".properties")};
      case StepType::delay: return DelayStep{number(v, "delayMs", 1000)};
      case StepType::gotoStep: {
        GotoStep s;
        std::string where = label + ".conditions";
        for (const Value& item : list(v, "conditions", where)) {
          object(item, where);
          s.conditions.push_back({optional(item, "name", "condition.name"),
                                  optional(item, "expression", "condition.expression"),
                                  optional(item, "targetStep", "condition.targetStep")});
        }
        return s;
      }
      case StepType::script: {
        ScriptStep s;
        const Value* language = v.find("language");
        bool javascript = language && language->kind == Kind::string && language->text == "javascript";
        s.language = javascript ? ScriptLanguage::javascript : ScriptLanguage::groovy;
        s.script = optional(v, "script", label + ".script");
        return s;
      }
    }
    return DelayStep{};
  }
  TestStep step(const Value& v, const std::string& owner) const {
    object(v, owner + ": step");
    std::string label = nested(owner, v);
    TestStep s;
    s.id = required(v, "id", label + ".id");
    s.name = required(v, "name", label + ".name");
    s.disabled = trueOnly(v, "disabled");
    std::string type = optional(v, "type", label + ".type", "undefined");
    auto parsed = stepTypeFromText(type);
    if (!parsed) fail("file.unknownStep", {{"where", label}, {"value", type}});
    s.body = stepBody(*parsed, v, s, label);
    return s;
  }
  LoadTest loadTest(const Value& v, const std::string& owner) const {
    object(v, owner + ": loadTest");
    LoadTest l;
    l.id = required(v, "id", owner + ".loadTest.id");
    l.name = optional(v, "name", owner + ".loadTest.name", "Last-Test");
    auto nonNegative = [&](std::string_view key, double fallback) {
      const Value* n = v.find(key);
      return n && n->kind == Kind::number && n->number >= 0 ? n->number : fallback;
    };
    l.threads = std::max(1.0, nonNegative("threads", 5));
    l.limit = nonNegative("limit", 60);
    l.rampUpSec = nonNegative("rampUpSec", 0);
    l.delayMs = nonNegative("delayMs", 0);
    const Value* limitType = v.find("limitType");
    bool count = limitType && limitType->kind == Kind::string && limitType->text == "count";
    l.limitType = count ? LimitType::count : LimitType::time;
    return l;
  }
  TestCase testCase(const Value& v, const std::string& owner) const {
    object(v, owner + ": testCase");
    std::string label = nested(owner, v);
    TestCase c;
    c.id = required(v, "id", label + ".id");
    c.name = required(v, "name", label + ".name");
    c.disabled = trueOnly(v, "disabled");
    c.abortOnError = unlessFalse(v, "abortOnError");
    c.properties = properties(v, "properties", label + ".properties");
    for (const Value& item : list(v, "steps", label + ".steps")) c.steps.push_back(step(item, label));
    for (const Value& item : list(v, "loadTests", label + ".loadTests")) c.loadTests.push_back(loadTest(item, label));
    return c;
  }
  TestSuite testSuite(const Value& v) const {
    object(v, "testSuite");
    std::string label = quoted("Test-Suite", v);
    TestSuite s;
    s.id = required(v, "id", label + ".id");
    s.name = required(v, "name", label + ".name");
    s.disabled = trueOnly(v, "disabled");
    s.properties = properties(v, "properties", label + ".properties");
    for (const Value& item : list(v, "testCases", label + ".testCases")) s.testCases.push_back(testCase(item, label));
    return s;
  }

  // ---- mocks

  MockResponse mockResponse(const Value& v, const std::string& owner) const {
    object(v, owner + ": response");
    std::string label = nested(owner, v);
    MockResponse r;
    r.id = required(v, "id", label + ".id");
    r.name = required(v, "name", label + ".name");
    r.status = number(v, "status", 200);
    r.mediaType = optional(v, "mediaType", label + ".mediaType");
    r.delayMs = number(v, "delayMs", 0);
    r.headers = headers(v, label);
    r.body = optional(v, "body", label + ".body");
    return r;
  }
  MockOperation mockOperation(const Value& v, const std::string& owner) const {
    object(v, owner + ": operation");
    std::string label = nested(owner, v);
    MockOperation o;
    o.id = required(v, "id", label + ".id");
    o.name = optional(v, "name", label + ".name");
    const Value* kind = v.find("kind");
    o.kind = kind && kind->kind == Kind::string && kind->text == "rest" ? MockKind::rest : MockKind::soap;
    o.interfaceId = optional(v, "interfaceId", label + ".interfaceId");
    o.operationId = optional(v, "operationId", label + ".operationId");
    o.soapAction = optional(v, "soapAction", label + ".soapAction");
    o.requestElement = optional(v, "requestElement", label + ".requestElement");
    if (auto method = maybe(v, "method", label + ".method"); method && !method->empty())
      o.method = methodRule(method, label);
    o.path = optional(v, "path", label + ".path");
    std::string dispatch = optional(v, "dispatch", label + ".dispatch", "sequence");
    auto parsed = mockDispatchFromText(dispatch);
    if (!parsed) fail("file.unknownDispatch", {{"where", label}, {"value", dispatch}});
    o.dispatch = *parsed;
    std::string rulesWhere = label + ".rules";
    for (const Value& item : list(v, "rules", rulesWhere)) {
      object(item, rulesWhere);
      MockRule r;
      r.name = optional(item, "name", "rule.name");
      const Value* source = item.find("source");
      std::optional<RuleSource> known;
      if (source && source->kind == Kind::string) known = ruleSourceFromText(source->text);
      r.source = known.value_or(RuleSource::body);
      r.expression = optional(item, "expression", "rule.expression");
      r.value = optional(item, "value", "rule.value");
      r.response = optional(item, "response", "rule.response");
      o.rules.push_back(std::move(r));
    }
    o.expression = optional(v, "expression", label + ".expression");
    o.script = optional(v, "script", label + ".script");
    o.defaultResponse = optional(v, "defaultResponse", label + ".defaultResponse");
    for (const Value& item : list(v, "responses", label + ".responses")) o.responses.push_back(mockResponse(item, label));
    return o;
  }
  MockService mockService(const Value& v) const {
    object(v, "mockService");
    std::string label = quoted("Mock", v);
    MockService s;
    s.id = required(v, "id", label + ".id");
    s.name = required(v, "name", label + ".name");
    s.port = number(v, "port", 8088);
    s.path = optional(v, "path", label + ".path");
    s.isPublic = trueOnly(v, "public");
    for (const Value& item : list(v, "operations", label + ".operations")) s.operations.push_back(mockOperation(item, label));
    if (const Value* check = present(v, "wss")) {
      object(*check, label + ".wss");
      s.wss = MockWssCheck{optional(*check, "username", label + ".wss.username"),
                           optional(*check, "password", label + ".wss.password")};
    }
    return s;
  }

  // ---- project

  std::map<std::string, std::vector<DefinitionFile>> definitions(const Value& root) const {
    std::map<std::string, std::vector<DefinitionFile>> out;
    const Value* defs = present(root, "definitions");
    if (!defs) return out;
    object(*defs, "definitions");
    for (const auto& [url, files] : defs->members) {
      std::string where = "definitions." + url;
      // Null is let through as well as a list, so a URL without files keeps its key in the result.
      if (files.kind != Kind::sequence && !files.isNull()) fail("file.expectList", {{"where", where}});
      std::vector<DefinitionFile> list;
      for (std::size_t i = 0; i < files.items.size(); ++i) {
        const Value& item = files.items[i];
        // Definition files have no name to show, so errors give their position counted from 0, as
        // in definitions.<url>[0].
        object(item, where + "[" + std::to_string(i) + "]");
        list.push_back({required(item, "url", "url"), required(item, "content", "content")});
      }
      out[url] = std::move(list);
    }
    return out;
  }

  void checkVersion(const Value& root) const {
    const Value* version = root.find("velmora");
    // A missing marker and one that is not a number are treated alike, as not being a project file
    // at all.
    if (!version || version->kind != Kind::number) fail("file.noVelmora", {});
    // Version 1 and anything below passes, 2 is refused. Without this stop, keys of a later format
    // would be ignored on reading and lost on the next save.
    if (version->number > 1) fail("file.newer", {{"version", tree::formatNumber(version->number)}});
  }

  Project project(const Value& root) const {
    object(root, "Projekt");
    if (file_) checkVersion(root);
    Project p;
    p.definitions = definitions(root);
    for (const Value& item : list(root, "interfaces", "interfaces")) p.interfaces.push_back(soapInterface(item));
    for (const Value& item : list(root, "restServices", "restServices")) p.restServices.push_back(restService(item));

    std::set<std::string_view> requestIds;
    for (const auto& i : p.interfaces)
      for (const auto& o : i.operations)
        for (const auto& r : o.requests) requestIds.insert(r.id);
    for (const auto& s : p.restServices)
      for (const auto& res : s.resources)
        for (const auto& m : res.methods)
          for (const auto& r : m.requests) requestIds.insert(r.id);
    for (std::string& id : texts(root, "board", "board"))
      if (requestIds.count(id)) p.board.push_back(std::move(id));

    for (const Value& item : list(root, "collections", "collections")) {
      object(item, "collections");
      p.collections.push_back({required(item, "id", "collections.id"), required(item, "name", "collections.name"),
                               texts(item, "items", "collections.items")});
    }

    p.id = required(root, "id", "id");
    p.name = required(root, "name", "name");
    p.properties = properties(root, "properties", "properties");
    const auto& environments = list(root, "environments", "environments");
    if (!environments.empty()) {
      p.environments.emplace();
      for (std::size_t i = 0; i < environments.size(); ++i) {
        const Value& item = environments[i];
        object(item, "environments[" + std::to_string(i) + "]");
        p.environments->push_back({required(item, "id", "environments.id"), required(item, "name", "environments.name"),
                                   properties(item, "properties", "environments.properties")});
      }
    }
    p.auth = maybeAuth(root, "auth");
    p.wss = maybeWss(root, "wss");
    for (const Value& item : list(root, "testSuites", "testSuites")) p.testSuites.push_back(testSuite(item));
    for (const Value& item : list(root, "mockServices", "mockServices")) p.mockServices.push_back(mockService(item));
    return p;
  }

 private:
  bool file_;
  text::Language language_;
};

// The single definition of the static member declared in the class; list hands out references to
// it.
const std::vector<Value> Reader::kEmpty;

// Standalone records in the page's form have no owner; their labels start from nothing.
const std::string kNoOwner;

}  // namespace

// Both "\r\n" and a lone "\r" become one "\n", so "a\r\nb\rc" gives "a\nb\nc". The result is never
// longer than the input, which is why reserving the input's size is enough. Running it twice
// changes nothing more.
std::string normaliseLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') out.push_back(text[i]);
    else {
      out.push_back('\n');
      // Skips the second half of a "\r\n" pair, which would otherwise give two line breaks. The
      // bound is tested first because the text may end in "\r".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// A project is the only record with a choice of form; the overloads further down are fixed to the
// page's form.
tree::Value toTree(const Project& project, Form form) { return Writer(form).project(project); }

// Throws RecordError, worded in the given language, at the first value that breaks a rule. Use the
// form the tree was written in: a page tree read as a file fails for lack of the version marker.
Project projectFromTree(const tree::Value& root, Form form, text::Language language) {
  return Reader(form, language).project(root);
}

// This overload and those after it give the page's form: optional lists and texts are present even
// when empty, line breaks are left as they are, and a step's request is nested.
tree::Value toTree(const TestCase& testCase) { return Writer(Form::json).testCase(testCase); }
tree::Value toTree(const TestStep& step) { return Writer(Form::json).step(step); }
tree::Value toTree(const SoapRequest& request) { return Writer(Form::json).soapRequest(request); }
tree::Value toTree(const RestRequest& request) { return Writer(Form::json).restRequest(request); }
tree::Value toTree(const MockService& service) { return Writer(Form::json).mockService(service); }
tree::Value toTree(const AuthSettings& auth) { return Writer(Form::json).auth(auth); }

// The counterparts for single records expect the page's form, so a request step must bring its
// request as a nested mapping; the flat fields of the file are not found. They throw RecordError
// like the project reader.
TestCase testCaseFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).testCase(v, kNoOwner); }
TestStep testStepFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).step(v, kNoOwner); }
SoapRequest soapRequestFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).soapRequest(v, kNoOwner); }
RestRequest restRequestFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).restRequest(v, kNoOwner); }
// Needs no owner, because a mock service starts its own label from its name.
MockService mockServiceFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).mockService(v); }
// Passes a fixed label, since auth settings have no name from which one could be built.
AuthSettings authFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).auth(v, "auth"); }
Assertion assertionFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).assertion(v, kNoOwner); }
PropertyTransfer transferFromTree(const tree::Value& v, text::Language l) { return Reader(Form::json, l).transfer(v, kNoOwner); }

}  // namespace velmora::model
