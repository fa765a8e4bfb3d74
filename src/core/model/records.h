#pragma once
// The project records: plain data owned by their parent list, cross references by id or name.
// Optional fields are std::optional (absent) or, where the file and the page leave out an empty
// text or a false flag, simply empty/false. Numbers are doubles because the file and the page
// carry numbers as such (a timeout of 1.5 reads back as 1.5).
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::model {

enum class HttpMethod { GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS };
enum class AuthType { none, basic, bearer, digest, ntlm, oauth2 };
enum class ParamStyle { query, templated, matrix, header };  // text "template" for `templated`
enum class LimitType { time, count };
enum class MockKind { soap, rest };
enum class MockDispatch { sequence, random, rules, expression, script };
enum class RuleSource { body, query, header, path };
enum class ScriptLanguage { javascript, groovy };
enum class StepType { request, restRequest, transfer, properties, delay, gotoStep, script };  // "goto"
enum class AssertionType {
  soapResponse, soapFault, notSoapFault, schemaCompliance, contains, notContains, xpath,
  jsonPath, jsonPathExists, jsonPathCount, httpStatus, invalidHttpStatus, sla, contract, wssValid, unsupported,
};

struct Property {
  std::string name;
  std::string value;
  bool operator==(const Property&) const = default;
};

struct HeaderEntry {
  std::string name;
  std::string value;
  bool enabled = true;
  bool operator==(const HeaderEntry&) const = default;
};

// OAuth 2.0 token settings (type oauth2); empty texts are absent. `grant` is
// `clientCredentials` (empty) or `password` (user name and password of the record);
// `clientAuth` is `basic` (empty) or `body`; `authorizationCode` (with PKCE) asks the user in
// the system browser at `authorizationUrl`; `deviceCode` shows a code to enter at the
// address `deviceAuthorizationUrl` names (for tools without a browser). A token is part of the
// record only when the user saved it into the project ("Save token in project"):
// `accessToken`, `refreshToken` and `expiresAt` (UTC, "2027-01-04T19:45:00Z"; empty: no lifetime).
struct OAuth2Settings {
  std::string grant;
  std::string tokenUrl;
  std::string clientId;
  std::string clientSecret;
  std::string scope;
  std::string audience;
  std::string resource;
  std::string clientAuth;
  std::string issuer;  // OpenID issuer: without a token URL its discovery document names it
  std::string authorizationUrl;
  std::string deviceAuthorizationUrl;
  std::vector<Property> extraParams;
  std::string accessToken;  // saved by the user; the cache uses it while it is fresh
  std::string refreshToken;
  std::string expiresAt;
  bool empty() const { return *this == OAuth2Settings{}; }
  bool operator==(const OAuth2Settings&) const = default;
};

// Empty texts are absent fields; fields of other schemes stay when the type changes.
struct AuthSettings {
  AuthType type = AuthType::none;
  std::string username;
  std::string password;
  std::string domain;
  std::string workstation;
  std::string token;
  OAuth2Settings oauth2{};
  bool operator==(const AuthSettings&) const = default;
};

// WS-Security and WS-Addressing headers added to a SOAP envelope. Empty texts are absent
// fields; every text takes placeholders (the lifetime too, hence a text).
struct WssSettings {
  bool disabled = false;  // on a request: none, even when the project has settings
  std::string username;   // empty: no UsernameToken
  std::string password;
  std::string passwordType = "digest";  // "digest" (PasswordDigest) or "text" (PasswordText)
  std::string timestampTtl;             // seconds; empty: no Timestamp
  bool mustUnderstand = true;
  std::string keyFile;      // PEM private key or PKCS#12 bundle; empty: no signature
  std::string keyPassword;  // of the PKCS#12 bundle or the encrypted PEM key
  std::string certFile;     // PEM certificate (not needed with PKCS#12)
  bool addressing = false;
  std::string action;     // empty: the operation's SOAPAction
  std::string to;         // empty: the endpoint
  std::string messageId;  // empty: a fresh urn:uuid per send
  std::string replyTo;    // empty: the anonymous address
  bool operator==(const WssSettings&) const = default;
};

struct Environment {
  std::string id;
  std::string name;
  std::vector<Property> properties;
  bool operator==(const Environment&) const = default;
};

struct SoapRequest {
  std::string id;
  std::string name;
  std::string endpoint;
  std::string body;
  std::vector<HeaderEntry> headers;
  double timeoutMs = 60000;
  std::optional<AuthSettings> auth;  // absent: same as the project
  std::optional<WssSettings> wss{};  // absent: same as the project
  bool operator==(const SoapRequest&) const = default;
};

struct SoapOperation {
  std::string id;
  std::string name;
  std::string soapAction;
  std::optional<std::string> documentation;
  std::vector<SoapRequest> requests;
  bool operator==(const SoapOperation&) const = default;
};

struct SoapInterface {
  std::string id;
  std::string name;
  std::string soapVersion = "1.1";  // "1.1" or "1.2"
  std::string bindingName;          // "{namespace}local"
  std::string definitionUrl;        // key into Project::definitions
  std::vector<std::string> endpoints;
  std::vector<SoapOperation> operations;
  bool operator==(const SoapInterface&) const = default;
};

struct RestParam {
  std::string name;
  std::string value;
  ParamStyle style = ParamStyle::query;
  bool disabled = false;
  bool operator==(const RestParam&) const = default;
};

// `description` on the REST records: the user's notes (or those of an imported collection or
// description document); empty is absent. Last and initialised, so positional initialisers stay valid.
struct RestRequest {
  std::string id;
  std::string name;
  std::string endpoint;
  std::vector<RestParam> params;
  std::vector<HeaderEntry> headers;
  std::string mediaType;
  std::string body;
  double timeoutMs = 60000;
  std::optional<AuthSettings> auth;
  std::string description = {};
  bool operator==(const RestRequest&) const = default;
};

struct RestMethod {
  std::string id;
  std::string name;
  HttpMethod method = HttpMethod::GET;
  std::vector<RestParam> params;
  std::vector<RestRequest> requests;
  std::string description = {};
  bool operator==(const RestMethod&) const = default;
};

struct RestResource {
  std::string id;
  std::string name;
  std::string path;
  std::vector<RestParam> params;
  std::vector<RestMethod> methods;
  bool operator==(const RestResource&) const = default;
};

struct RestService {
  std::string id;
  std::string name;
  std::vector<std::string> endpoints;
  std::vector<RestResource> resources;
  std::string definitionUrl;  // key into Project::definitions of its OpenAPI description; empty: none
  std::string description = {};
  bool operator==(const RestService&) const = default;
};

struct DefinitionFile {
  std::string url;
  std::string content;
  bool operator==(const DefinitionFile&) const = default;
};

struct Collection {
  std::string id;
  std::string name;
  std::vector<std::string> items;  // node ids in display order; not checked
  bool operator==(const Collection&) const = default;
};

// One record for all types: `type` decides which of the fields below belong to it
// (assertionFields() in enums.h lists them in their order).
struct Assertion {
  AssertionType type = AssertionType::soapResponse;
  std::string name;
  bool disabled = false;
  std::string token;           // contains, notContains
  bool ignoreCase = false;
  bool useRegex = false;
  std::string path;            // xpath, jsonPath*
  std::string expected;
  bool allowWildcards = false;  // xpath, jsonPath
  std::string codes;           // httpStatus, invalidHttpStatus
  double maxMs = 1000;         // sla
  std::string certFile;        // wssValid: the signer's PEM certificate
  std::string soapUiType;      // unsupported
  std::string config;
  bool operator==(const Assertion&) const = default;
};

struct TransferEnd {
  std::string step;      // a step name of the same case, or #Project#, #TestSuite#, #TestCase#
  std::string property;
  std::string path;      // empty for none
  bool operator==(const TransferEnd&) const = default;
};

struct PropertyTransfer {
  std::string name;
  bool disabled = false;
  TransferEnd source;
  TransferEnd target;
  bool setNullOnMissingSource = false;
  bool ignoreEmpty = false;
  bool transferToAll = false;
  bool operator==(const PropertyTransfer&) const = default;
};

struct GotoCondition {
  std::string name;
  std::string expression;  // JSONPath when its trimmed text begins with "$", else XPath
  std::string targetStep;
  bool operator==(const GotoCondition&) const = default;
};

// The type-specific parts of a test step.
struct RequestStep {
  std::string interfaceId;
  std::string operationId;
  SoapRequest request;  // its id and name are the step's
  std::vector<Assertion> assertions;
  bool operator==(const RequestStep&) const = default;
};

struct RestRequestStep {
  std::string serviceId;
  std::string resourceId;
  HttpMethod method = HttpMethod::GET;
  std::string path;
  RestRequest request;  // its id and name are the step's
  std::vector<Assertion> assertions;
  bool operator==(const RestRequestStep&) const = default;
};

struct TransferStep {
  std::vector<PropertyTransfer> transfers;
  bool operator==(const TransferStep&) const = default;
};

struct PropertiesStep {
  std::vector<Property> properties;
  bool operator==(const PropertiesStep&) const = default;
};

struct DelayStep {
  double delayMs = 1000;
  bool operator==(const DelayStep&) const = default;
};

struct GotoStep {
  std::vector<GotoCondition> conditions;
  bool operator==(const GotoStep&) const = default;
};

struct ScriptStep {
  ScriptLanguage language = ScriptLanguage::javascript;
  std::string script;
  bool operator==(const ScriptStep&) const = default;
};

// Alternatives in the order of StepType.
using StepBody =
    std::variant<RequestStep, RestRequestStep, TransferStep, PropertiesStep, DelayStep, GotoStep, ScriptStep>;

struct TestStep {
  std::string id;
  std::string name;
  bool disabled = false;
  StepBody body;
  StepType type() const { return static_cast<StepType>(body.index()); }
  bool operator==(const TestStep&) const = default;
};

struct LoadTest {
  std::string id;
  std::string name;
  double threads = 5;
  LimitType limitType = LimitType::time;
  double limit = 60;
  double rampUpSec = 0;
  double delayMs = 0;
  bool operator==(const LoadTest&) const = default;
};

struct TestCase {
  std::string id;
  std::string name;
  bool disabled = false;
  bool abortOnError = true;
  std::vector<Property> properties;
  std::vector<TestStep> steps;
  std::vector<LoadTest> loadTests;
  bool operator==(const TestCase&) const = default;
};

struct TestSuite {
  std::string id;
  std::string name;
  bool disabled = false;
  std::vector<Property> properties;
  std::vector<TestCase> testCases;
  bool operator==(const TestSuite&) const = default;
};

struct MockRule {
  std::string name;
  RuleSource source = RuleSource::body;
  std::string expression;
  std::string value;     // "*" wildcards; empty = exists
  std::string response;  // a response name of the same operation
  bool operator==(const MockRule&) const = default;
};

struct MockResponse {
  std::string id;
  std::string name;
  double status = 200;
  std::string mediaType;
  double delayMs = 0;
  std::vector<HeaderEntry> headers;
  std::string body;
  bool operator==(const MockResponse&) const = default;
};

struct MockOperation {
  std::string id;
  std::string name;
  MockKind kind = MockKind::soap;
  std::string interfaceId;     // empty texts here are absent fields
  std::string operationId;
  std::string soapAction;
  std::string requestElement;
  std::optional<HttpMethod> method;  // absent: any method
  std::string path;
  MockDispatch dispatch = MockDispatch::sequence;
  std::vector<MockRule> rules;
  std::string expression;
  std::string script;
  std::string defaultResponse;  // a response name; empty = the first response
  std::vector<MockResponse> responses;
  bool operator==(const MockOperation&) const = default;
};

// A mock service's check of incoming WS-Security UsernameTokens (text or digest).
struct MockWssCheck {
  std::string username;
  std::string password;
  bool operator==(const MockWssCheck&) const = default;
};

struct MockService {
  std::string id;
  std::string name;
  double port = 8088;
  std::string path;  // empty = all paths
  bool isPublic = false;  // field `public`
  std::vector<MockOperation> operations;
  std::optional<MockWssCheck> wss{};  // absent: requests are not checked
  bool operator==(const MockService&) const = default;
};

struct Project {
  std::string id;
  std::string name;
  std::vector<Property> properties;
  std::optional<std::vector<Environment>> environments;
  std::optional<AuthSettings> auth;
  std::optional<WssSettings> wss;
  std::vector<SoapInterface> interfaces;
  std::map<std::string, std::vector<DefinitionFile>> definitions;  // by definitionUrl
  std::vector<std::string> board;
  std::vector<Collection> collections;
  std::vector<RestService> restServices;
  std::vector<TestSuite> testSuites;
  std::vector<MockService> mockServices;
  bool operator==(const Project&) const = default;
};

}  // namespace velmora::model
