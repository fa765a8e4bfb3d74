// The project records as the page holds them; field names are those of the project file and the engine.
// Optional fields are absent rather than empty/false.

export const httpMethods = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'] as const;
export type HttpMethod = (typeof httpMethods)[number];

export interface Property {
  name: string;
  value: string;
}

export interface HeaderEntry {
  name: string;
  value: string;
  enabled: boolean;
}

export type AuthType = 'none' | 'basic' | 'bearer' | 'digest' | 'ntlm' | 'oauth2';

export type OAuthGrant = 'clientCredentials' | 'password' | 'authorizationCode' | 'deviceCode';

/** OAuth 2.0 token settings; empty fields are absent. A token is part of the record only when
 * the user saved it into the project ("Save token in project"). */
export interface OAuth2Settings {
  /** `clientCredentials` (absent), `password` (user name and password of the record) or
   * `authorizationCode` (PKCE, the user signs in in the system browser at `authorizationUrl`) or
   * `deviceCode` (a code to enter at the address `deviceAuthorizationUrl` gives). */
  grant?: OAuthGrant;
  tokenUrl?: string;
  clientId?: string;
  clientSecret?: string;
  scope?: string;
  audience?: string;
  resource?: string;
  /** `basic` (absent) or `body`. */
  clientAuth?: 'basic' | 'body';
  /** OpenID issuer: without a token URL its discovery document names it. */
  issuer?: string;
  authorizationUrl?: string;
  deviceAuthorizationUrl?: string;
  extraParams?: Property[];
  /** A saved token: used while it is valid, renewed (through `refreshToken`) when it is not. */
  accessToken?: string;
  refreshToken?: string;
  /** UTC, "2027-01-04T19:45:00Z"; absent: no stated lifetime. */
  expiresAt?: string;
}

export interface AuthSettings {
  type: AuthType;
  username?: string;
  password?: string;
  domain?: string;
  workstation?: string;
  token?: string;
  oauth2?: OAuth2Settings;
}

/** WS-Security and WS-Addressing headers of a SOAP request; every text takes placeholders. */
export interface WssSettings {
  /** On a request: none, even when the project has settings. */
  disabled?: boolean;
  /** Empty: no UsernameToken. */
  username?: string;
  password?: string;
  /** Absent: 'digest'. */
  passwordType?: 'digest' | 'text';
  /** Lifetime of the Timestamp in seconds; empty: no Timestamp. */
  timestampTtl?: string;
  /** Absent: true. */
  mustUnderstand?: boolean;
  /** PEM key or PKCS#12 bundle; empty: no signature. */
  keyFile?: string;
  keyPassword?: string;
  certFile?: string;
  addressing?: boolean;
  action?: string;
  to?: string;
  messageId?: string;
  replyTo?: string;
}

export interface Environment {
  id: string;
  name: string;
  properties: Property[];
}

export interface DefinitionFile {
  url: string;
  content: string;
}

export interface SoapRequest {
  id: string;
  name: string;
  endpoint: string;
  body: string;
  headers: HeaderEntry[];
  timeoutMs: number;
  auth?: AuthSettings;
  /** Absent: same as the project. */
  wss?: WssSettings;
}

export interface SoapOperation {
  id: string;
  name: string;
  soapAction: string;
  documentation?: string;
  requests: SoapRequest[];
}

export interface SoapInterface {
  id: string;
  name: string;
  soapVersion: '1.1' | '1.2';
  bindingName: string;
  definitionUrl: string;
  endpoints: string[];
  operations: SoapOperation[];
}

export type RestParamStyle = 'query' | 'template' | 'matrix' | 'header';

export interface RestParam {
  name: string;
  value: string;
  style: RestParamStyle;
  disabled?: boolean;
}

export interface RestRequest {
  id: string;
  name: string;
  endpoint: string;
  params: RestParam[];
  headers: HeaderEntry[];
  mediaType: string;
  body: string;
  timeoutMs: number;
  auth?: AuthSettings;
  // The user's notes or an imported collection's; absent when empty (also on REST services and methods).
  description?: string;
}

export interface RestMethod {
  id: string;
  name: string;
  method: HttpMethod;
  params: RestParam[];
  requests: RestRequest[];
  description?: string;
}

export interface RestResource {
  id: string;
  name: string;
  path: string;
  params: RestParam[];
  methods: RestMethod[];
}

export interface RestService {
  id: string;
  name: string;
  // Key into the project's definitions: the OpenAPI description it was imported from.
  definitionUrl?: string;
  endpoints: string[];
  resources: RestResource[];
  description?: string;
}

export type AssertionType =
  | 'soapResponse'
  | 'soapFault'
  | 'notSoapFault'
  | 'schemaCompliance'
  | 'contains'
  | 'notContains'
  | 'xpath'
  | 'jsonPath'
  | 'jsonPathExists'
  | 'jsonPathCount'
  | 'httpStatus'
  | 'invalidHttpStatus'
  | 'sla'
  // A REST response against the OpenAPI description its service was imported from.
  | 'contract'
  | 'wssValid'
  | 'unsupported';

export interface Assertion {
  type: AssertionType;
  name: string;
  disabled?: boolean;
  token?: string;
  ignoreCase?: boolean;
  useRegex?: boolean;
  path?: string;
  expected?: string;
  allowWildcards?: boolean;
  codes?: string;
  maxMs?: number;
  /** wssValid: the signer's PEM certificate. */
  certFile?: string;
  soapUiType?: string;
  config?: string;
}

export interface TransferEnd {
  step: string;
  property: string;
  path: string;
}

export interface PropertyTransfer {
  name: string;
  disabled?: boolean;
  source: TransferEnd;
  target: TransferEnd;
  setNullOnMissingSource: boolean;
  ignoreEmpty: boolean;
  transferToAll: boolean;
}

export interface GotoCondition {
  name: string;
  expression: string;
  targetStep: string;
}

interface StepBase {
  id: string;
  name: string;
  disabled?: boolean;
}

export interface SoapRequestStep extends StepBase {
  type: 'request';
  interfaceId: string;
  operationId: string;
  request: SoapRequest;
  assertions: Assertion[];
}

export interface RestRequestStep extends StepBase {
  type: 'restRequest';
  serviceId: string;
  resourceId: string;
  method: HttpMethod;
  path: string;
  request: RestRequest;
  assertions: Assertion[];
}

export interface TransferStep extends StepBase {
  type: 'transfer';
  transfers: PropertyTransfer[];
}

export interface PropertiesStep extends StepBase {
  type: 'properties';
  properties: Property[];
}

export interface DelayStep extends StepBase {
  type: 'delay';
  delayMs: number;
}

export interface GotoStep extends StepBase {
  type: 'goto';
  conditions: GotoCondition[];
}

export interface ScriptStep extends StepBase {
  type: 'script';
  language: 'javascript' | 'groovy';
  script: string;
}

export type TestStep = SoapRequestStep | RestRequestStep | TransferStep | PropertiesStep | DelayStep | GotoStep | ScriptStep;
export type StepType = TestStep['type'];
export const stepTypes: StepType[] = ['request', 'restRequest', 'transfer', 'properties', 'delay', 'goto', 'script'];

export interface LoadTest {
  id: string;
  name: string;
  threads: number;
  limitType: 'time' | 'count';
  limit: number;
  rampUpSec: number;
  delayMs: number;
}

export interface TestCase {
  id: string;
  name: string;
  disabled?: boolean;
  abortOnError: boolean;
  properties: Property[];
  steps: TestStep[];
  loadTests: LoadTest[];
}

export interface TestSuite {
  id: string;
  name: string;
  disabled?: boolean;
  properties: Property[];
  testCases: TestCase[];
}

export interface MockRule {
  name: string;
  source: 'body' | 'query' | 'header' | 'path';
  expression: string;
  value: string;
  response: string;
}

export interface MockResponse {
  id: string;
  name: string;
  status: number;
  mediaType: string;
  delayMs: number;
  headers: HeaderEntry[];
  body: string;
}

export type MockDispatch = 'sequence' | 'random' | 'rules' | 'expression' | 'script';

export interface MockOperation {
  id: string;
  name: string;
  kind: 'soap' | 'rest';
  interfaceId?: string;
  operationId?: string;
  soapAction?: string;
  requestElement?: string;
  method?: HttpMethod;
  path?: string;
  dispatch: MockDispatch;
  rules: MockRule[];
  expression: string;
  script: string;
  defaultResponse: string;
  responses: MockResponse[];
}

export interface MockService {
  id: string;
  name: string;
  port: number;
  path: string;
  public?: boolean;
  operations: MockOperation[];
  /** Incoming WS-Security UsernameTokens must carry this user and password; absent: no check. */
  wss?: MockWssCheck;
}

export interface MockWssCheck {
  username: string;
  password: string;
}

export interface Collection {
  id: string;
  name: string;
  items: string[];
}

export interface Project {
  id: string;
  name: string;
  properties: Property[];
  environments?: Environment[];
  auth?: AuthSettings;
  wss?: WssSettings;
  interfaces: SoapInterface[];
  definitions: Record<string, DefinitionFile[]>;
  board: string[];
  collections: Collection[];
  restServices: RestService[];
  testSuites: TestSuite[];
  mockServices: MockService[];
}

export const nodeKinds = [
  'project',
  'interface',
  'operation',
  'request',
  'restService',
  'restResource',
  'restMethod',
  'restRequest',
  'testSuite',
  'testCase',
  'testStep',
  'loadTest',
  'mockService',
  'mockOperation',
  'mockResponse',
] as const;
export type NodeKind = (typeof nodeKinds)[number];
