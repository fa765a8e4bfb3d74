// Generated from src/api/engine-api.json by ui/scripts/engine-api.mjs (`npm run api`): do not edit.

export type Language = 'de' | 'en';

export type HeaderPair = [string, string];

export type LogLevel = 'info' | 'warn' | 'error';

export interface LogLine {
  level: LogLevel;
  message: string;
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  language: string;
}

export interface SystemInfo {
  properties: Record<string, string>;
  env: Record<string, string>;
}

export interface HostAuth {
  kind?: string;
  username?: string;
  password?: string;
  domain?: string;
  workstation?: string;
  token?: string;
}

export interface HttpRequest {
  method: string;
  url: string;
  headers: HeaderPair[];
  body?: string | null;
  timeoutMs?: number | null;
  auth?: HostAuth | null;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  headers: HeaderPair[];
  body: string;
  timeMs: number;
  size: number;
  bodyBase64?: string;
}

export interface MockRequestEvent {
  mockId: string;
  requestId: number;
  method: string;
  path: string;
  query: string;
  headers: HeaderPair[];
  body: string;
  remote: string;
}

export interface MockReply {
  status: number;
  headers: HeaderPair[];
  body: string;
}

export type MockLogLine = LogLine;

// One finished request of a mock service.
export interface MockLogEntry {
  id: number;
  time: number;
  method: string;
  path: string;
  query: string;
  remote: string;
  requestHeaders: HeaderPair[];
  requestBody: string;
  operation?: string;
  response?: string;
  reason: string;
  logs: MockLogLine[];
  error?: string;
  status: number;
  responseHeaders: HeaderPair[];
  responseBody: string;
  durationMs: number;
}

// One item of the `mock-log` event (a delivery carries a list, oldest first).
export interface MockLogEvent {
  mockServiceId: string;
  entry: MockLogEntry;
}

// What a mock made from an interface takes from its stored description, per operation.
export interface InterfaceSample {
  name: string;
  soapAction: string;
  requestElement: string;
  response: string;
}

// Property expansion: every value a placeholder may take, as texts.
export interface ExpansionSnapshot {
  scopes: { Project?: Record<string, string>; TestSuite?: Record<string, string>; TestCase?: Record<string, string>; Global?: Record<string, string> };
  system: Record<string, string>;
  env: Record<string, string>;
  steps?: Record<string, string>;
  context?: Record<string, string>;
}

export interface ExpansionResult {
  text: string;
  unresolved: string[];
  errors: string[];
}

// A top-level placeholder; offsets in UTF-16 code units, `end` after the closing brace.
export interface PlaceholderOccurrence {
  start: number;
  end: number;
  expression: string;
}

export interface ScriptStepView {
  request?: string;
  rawRequest?: string;
  response?: string;
  status?: number;
  timeMs?: number;
  properties?: Record<string, string>;
}

export interface ScriptMockRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: string;
}

export interface ScriptRequest {
  kind: 'test' | 'mock';
  code: string;
  snapshot: ExpansionSnapshot;
  steps?: Record<string, ScriptStepView>;
  request?: ScriptMockRequest;
  language?: 'javascript' | 'groovy';
}

export interface ScriptOutcome {
  logs: LogLine[];
  changes: ({ scope: 'Project' | 'TestSuite' | 'TestCase'; name: string; value: string })[];
  context: Record<string, string>;
  tests?: { name: string; status: AssertionStatus; message: string }[];
  result?: string;
  error?: string;
  skipped?: string;
}

export interface SoapFault {
  code: string;
  message: string;
  detail?: string;
}

// The request as it went out, after expansion; `auth` is a summary, never the secret.
export interface SentRequest {
  method: string;
  url: string;
  headers: HeaderPair[];
  body: string;
  auth?: string;
}

export interface Exchange {
  fault: SoapFault | null;
  unresolved: string[];
  expansionErrors: string[];
  sent?: SentRequest;
  response?: HttpResponse;
  error?: string;
}

export type BodyKind = 'json' | 'xml' | 'plaintext';

// `note`: why a body that parses is shown as received (too deep, or its pretty text too large).
export interface ResponseDisplay {
  kind: BodyKind;
  binary: boolean;
  pretty: string;
  note: string | null;
  size: string;
  bytes: string;
  authSchemes: string[] | null;
}

// `user` (with `-u`): the value as written, split at the first ":"; `rest`: the REST request the engine builds from the command, absent when the address cannot be taken apart.
export interface CurlCommand {
  method: string;
  url: string;
  headers: HeaderPair[];
  body?: string;
  user?: string;
  username?: string;
  password?: string;
  ignored: string[];
  rest?: CurlRest;
}

export interface CurlRest {
  method: string;
  address: RestAddress;
  request: CurlRestParts;
}

export interface CurlRestParts {
  headers: HeaderEntry[];
  mediaType?: string;
  body?: string;
  auth?: AuthSettings;
}

export interface RestAddress {
  endpoint: string;
  path: string;
  params: RestParam[];
}

export interface RequestSentEvent {
  requestId: string;
  sent: SentRequest;
}

export type RunStatus = 'pending' | 'running' | 'passed' | 'failed' | 'skipped' | 'cancelled';

export type AssertionStatus = 'passed' | 'failed' | 'skipped';

export interface AssertionResult {
  name: string;
  type: string;
  status: AssertionStatus;
  message: string;
}

export type AssertionOutcome = AssertionResult;

export interface TransferResult {
  name: string;
  status: RunStatus;
  message: string;
}

export interface StepResult {
  stepId: string;
  name: string;
  type: string;
  status: RunStatus;
  timeMs: number;
  messages: string[];
  assertions: AssertionOutcome[];
  transfers: TransferResult[];
  exchange?: Exchange;
  logs?: { level: string; message: string }[];
}

export interface LogEntry {
  stepId: string;
  name: string;
  status: RunStatus;
  timeMs: number;
  message: string;
}

export interface CaseResult {
  caseId: string;
  name: string;
  status: RunStatus;
  startedAt: number;
  timeMs: number;
  steps: StepResult[];
  log: LogEntry[];
}

export interface SuiteResult {
  suiteId: string;
  name: string;
  status: RunStatus;
  timeMs: number;
  cases: CaseResult[];
}

export interface RunTarget {
  kind: 'case' | 'suite' | 'step';
  id: string;
}

export interface ReportTarget {
  kind: 'case' | 'suite';
  id: string;
}

export type RunProgress =
  | { kind: 'caseStarted' | 'caseFinished'; caseId: string; case: CaseResult }
  | { kind: 'stepStarted' | 'stepFinished'; caseId: string; position: number; step: StepResult; caseStatus: RunStatus }
  | { kind: 'stepSent'; caseId: string; step: StepResult };

// One property write of a run; `step` writes address a step by id and name a property of it.
export interface PropertyWrite {
  scope: 'project' | 'environment' | 'testSuite' | 'testCase' | 'step';
  ownerId: string;
  name: string;
  value: string;
}

export type LoadStatus = 'running' | 'cancelled' | 'done';

// `p50`, `p95`, `p99`: by nearest rank over the kept times, like p90; `samples` says how many are kept.
export interface StepStats {
  stepId: string;
  name: string;
  count: number;
  errors: number;
  min: number;
  max: number;
  avg: number;
  p90: number;
  last: number;
  p50: number;
  p95: number;
  p99: number;
  samples: number;
}

export interface TimelinePoint {
  second: number;
  runs: number;
  errors: number;
  avgMs: number;
  p90Ms: number;
}

// Load test statistics as `load_start` returns them and `load-stats` carries them.
export interface LoadStats {
  status: LoadStatus;
  elapsedMs: number;
  runs: number;
  failedRuns: number;
  activeUsers: number;
  tps: number;
  avgRunMs: number;
  steps: StepStats[];
  timeline: TimelinePoint[];
  errorMessages: { step: string; message: string; count: number }[];
  otherErrors: number;
}

export interface LoadStatsEvent {
  loadTestId: string;
  stats: LoadStats;
}

export interface LoadExportSecret {
  variable: string;
  step: string;
  field: 'password' | 'token';
  text: string;
}

// What `load_export` wrote and what the script leaves out.
export interface LoadExport {
  files: string[];
  notCarried: string[];
  secrets: LoadExportSecret[];
}

// `report`: referenced documents that could not be read (their parts were left empty); `definitions`: the description under the service's definitionUrl; `exchange`: a Postman collection or environment or a HAR recording, the records to add and the report.
export type LocationImport =
  | { kind: 'wsdl'; interfaces: SoapInterface[]; definitions: Record<string, DefinitionFile[]> }
  | { kind: 'openapi'; service: RestService; definitions?: Record<string, DefinitionFile[]>; report?: string[] }
  | { kind: 'exchange'; name: string; part: ExchangePart; imported: string[]; skipped: string[] };

export interface SoapUiImport {
  project: Project;
  imported: string[];
  skipped: string[];
}

// An OAuth 2.0 token as the editor shows it (the token itself never reaches the page); `claims`: the JWT payload as indented JSON text, not verified, null for an opaque token.
export interface OAuthTokenInfo {
  tokenType: string;
  scope: string;
  expiresAt: number | null;
  hasRefreshToken: boolean;
  claims: string | null;
}

export interface OAuthDeviceEvent {
  flowId: string;
  userCode: string;
  verificationUri: string;
  verificationUriComplete?: string;
  expiresAt: number;
  notice?: boolean;
}

export interface OAuthSavedToken {
  accessToken: string;
  refreshToken?: string;
  expiresAt?: string;
}

export interface OfferedUpdate {
  version: string;
  date: string;
  body: string;
  currentVersion: string;
}

export type UpdaterEvent =
  | { event: 'Started'; contentLength: number }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export type PredefinedItem = 'Undo' | 'Redo' | 'Cut' | 'Copy' | 'Paste' | 'SelectAll' | 'Minimize' | 'Fullscreen' | 'About' | 'Hide' | 'HideOthers' | 'ShowAll';

export type MenuItem =
  | { action: string; label: string; accelerator?: string }
  | { separator: true }
  | { predefined: PredefinedItem; label?: string };

export interface Menu {
  title: string;
  items: MenuItem[];
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

// The words the native menus show for the modifiers of their keys.
export interface ModifierNames {
  ctrl: string;
  shift: string;
  alt: string;
}

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE' | 'HEAD' | 'OPTIONS';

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

// OAuth 2.0 token settings; empty fields are absent. A token is part of the record only when the user saved it into the project ("Save token in project").
export interface OAuth2Settings {
  /** `clientCredentials` (absent), `password` (user name and password of the record) or `authorizationCode` (PKCE, the user signs in in the system browser at `authorizationUrl`) or `deviceCode` (a code to enter at the address `deviceAuthorizationUrl` gives). */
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

// WS-Security and WS-Addressing headers of a SOAP request; every text takes placeholders.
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
  /** The user's notes or an imported collection's; absent when empty (also on REST services and methods). */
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
  /** Key into the project's definitions: the OpenAPI description it was imported from. */
  definitionUrl?: string;
  endpoints: string[];
  resources: RestResource[];
  description?: string;
}

// `contract`: a REST response against the OpenAPI description its service was imported from.
export type AssertionType = 'soapResponse' | 'soapFault' | 'notSoapFault' | 'schemaCompliance' | 'contains' | 'notContains' | 'xpath' | 'jsonPath' | 'jsonPathExists' | 'jsonPathCount' | 'httpStatus' | 'invalidHttpStatus' | 'sla' | 'contract' | 'wssValid' | 'unsupported';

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

export interface StepBase {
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

export type TestStep =
  | SoapRequestStep
  | RestRequestStep
  | TransferStep
  | PropertiesStep
  | DelayStep
  | GotoStep
  | ScriptStep;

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

// The project records as the page holds them; field names are those of the project file. Optional fields are absent rather than empty/false.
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

// What a collection or recording import adds to a project.
export interface ExchangePart {
  properties?: Property[];
  environments?: Environment[];
  restServices?: RestService[];
  testSuites?: TestSuite[];
  mockServices?: MockService[];
}

// Every command of the engine and the window: its named arguments and its result.
export interface EngineCommands {
  app_info: {
    args: Record<string, never>;
    result: AppInfo;
  };
  set_language: {
    args: { language: Language };
    result: null;
  };
  path_eval: {
    args: { text: string; expression: string };
    result: { result: string };
  };
  http_request: {
    args: { request: HttpRequest };
    result: HttpResponse;
  };
  load_resource: {
    args: { url: string };
    result: string;
  };
  mock_start: {
    args: { project: Project; mockServiceId: string; environmentId?: string | null } | { mockId: string; port: number; public: boolean };
    result: number;
  };
  mock_update: {
    args: { project: Project; environmentId?: string | null };
    result: string[];
  };
  mock_interface_samples: {
    args: { project: Project; interfaceId: string };
    result: InterfaceSample[];
  };
  mock_stop: {
    args: { mockId: string };
    result: null;
  };
  mock_running: {
    args: Record<string, never>;
    result: Record<string, number>;
  };
  mock_log: {
    args: { mockServiceId: string };
    result: MockLogEntry[];
  };
  mock_log_clear: {
    args: { mockServiceId: string };
    result: null;
  };
  mock_respond: {
    args: { requestId: number; response: MockReply };
    result: null;
  };
  read_text_file: {
    args: { path: string };
    result: string;
  };
  write_text_file: {
    args: { path: string; content: string };
    result: null;
  };
  system_info: {
    args: Record<string, never>;
    result: SystemInfo;
  };
  project_read: {
    args: { path: string };
    result: Project;
  };
  project_write: {
    args: { path: string; project: Project };
    result: null;
  };
  project_parse: {
    args: { text: string };
    result: Project;
  };
  project_format: {
    args: { project: Project };
    result: string;
  };
  wsdl_import: {
    args: { url: string; auth?: HostAuth | null };
    result: { interfaces: SoapInterface[]; definitions: Record<string, DefinitionFile[]> };
  };
  sample_message: {
    args: { url: string; operation: string; kind: 'request' | 'response'; bindingName?: string | null; definitions?: DefinitionFile[] | null; projectId?: string | null };
    result: string;
  };
  import_location: {
    args: { url: string; auth?: HostAuth | null; asTests?: boolean | null; asMock?: boolean | null };
    result: LocationImport;
  };
  soapui_import: {
    args: { text: string } | { path: string };
    result: SoapUiImport;
  };
  run_start: {
    args: { project: Project; target: RunTarget; environmentId?: string | null };
    result: CaseResult | SuiteResult | null;
  };
  run_cancel: {
    args: Record<string, never>;
    result: null;
  };
  transfer_try: {
    args: { project: Project; stepId: string; transfer: PropertyTransfer; exchanges?: Record<string, Exchange> | null; environmentId?: string | null };
    result: TransferResult;
  };
  report_export: {
    args: { project: Project; target: ReportTarget; path: string; maxBodyBytes?: number | null };
    result: { path: string; size: number };
  };
  assertions_try: {
    args: { project: Project; stepId: string; environmentId?: string | null; locale?: Language | null };
    result: AssertionResult[];
  };
  load_start: {
    args: { project: Project; loadTestId: string; environmentId?: string | null; maxUsers?: number | null };
    result: LoadStats | null;
  };
  load_report: {
    args: { project: Project; loadTestId: string; stats: LoadStats; path: string; environmentId?: string | null };
    result: string;
  };
  load_export: {
    args: { project: Project; loadTestId: string; path: string; environmentId?: string | null; maxUsers?: number | null };
    result: LoadExport;
  };
  send_request: {
    args: { project: Project; requestId: string; environmentId?: string | null };
    result: Exchange;
  };
  send_cancel: {
    args: { requestId: string };
    result: null;
  };
  curl_parse: {
    args: { text: string };
    result: CurlCommand;
  };
  curl_export: {
    args: { sent: SentRequest };
    result: string;
  };
  format_body: {
    args: { text: string; kind: 'xml' | 'json'; indent?: number | null };
    result: string;
  };
  hex_dump: {
    args: { base64: string };
    result: string;
  };
  response_display: {
    args: { exchange: Exchange };
    result: ResponseDisplay;
  };
  rest_parse_address: {
    args: { url: string };
    result: RestAddress;
  };
  assertion_eval: {
    args: { exchange: Exchange; assertion: Assertion; snapshot?: ExpansionSnapshot | null; project?: Project | null; interfaceId?: string | null; operationId?: string | null; stepId?: string | null };
    result: AssertionResult;
  };
  schema_validate: {
    args: { url: string; operation: string; bindingName?: string | null; text: string } | { definitions: DefinitionFile[]; operation: string; bindingName?: string | null; text: string };
    result: string[];
  };
  expand_texts: {
    args: { texts: string[]; snapshot: ExpansionSnapshot };
    result: ExpansionResult[];
  };
  expansion_snapshot: {
    args: { project: Project; environmentId?: string | null; testSuiteId?: string | null; testCaseId?: string | null; system?: Record<string, string> | null; env?: Record<string, string> | null };
    result: ExpansionSnapshot;
  };
  placeholders_list: {
    args: { text: string };
    result: PlaceholderOccurrence[];
  };
  script_run: {
    args: { input: ScriptRequest; locale?: Language | null };
    result: ScriptOutcome;
  };
  oauth_token: {
    args: { project: Project; auth: AuthSettings; environmentId?: string | null; renew?: boolean | null; peek?: boolean | null; save?: boolean | null; flowId?: string | null };
    result: { token: OAuthTokenInfo | null; saved?: OAuthSavedToken };
  };
  oauth_discover: {
    args: { project: Project; auth: AuthSettings; environmentId?: string | null };
    result: { tokenEndpoint: string; authorizationEndpoint: string; deviceAuthorizationEndpoint: string };
  };
  oauth_token_cancel: {
    args: { project: Project; auth: AuthSettings; environmentId?: string | null };
    result: Record<string, never>;
  };
  oauth_device_cancel: {
    args: { flowId: string };
    result: Record<string, never>;
  };
  oauth_token_clear: {
    args: { project: Project; auth: AuthSettings; environmentId?: string | null };
    result: Record<string, never>;
  };
  shell_set_menu: {
    args: { menus: Menu[]; modifierNames?: ModifierNames | null };
    result: null;
  };
  shell_open_dialog: {
    args: { filters?: FileFilter[] | null };
    result: string | null;
  };
  shell_save_dialog: {
    args: { defaultPath?: string | null; filters?: FileFilter[] | null };
    result: string | null;
  };
  shell_clipboard_write: {
    args: { text: string };
    result: null;
  };
  shell_clipboard_read: {
    args: Record<string, never>;
    result: string;
  };
  shell_set_title: {
    args: { title: string };
    result: null;
  };
  shell_open_url: {
    args: { url: string };
    result: null;
  };
  shell_close_window: {
    args: Record<string, never>;
    result: null;
  };
  updater_status: {
    args: Record<string, never>;
    result: { supported: boolean; address: string };
  };
  updater_check: {
    args: Record<string, never>;
    result: OfferedUpdate | null;
  };
  updater_install: {
    args: Record<string, never>;
    result: null;
  };
  updater_restart: {
    args: Record<string, never>;
    result: null;
  };
}

// Every event the engine and the window send to the page: its payload.
export interface EngineEvents {
  'mock-request': MockRequestEvent;
  'mock-log': MockLogEvent[];
  'menu-action': { action: string };
  'updater-progress': UpdaterEvent;
  'close-requested': Record<string, never>;
  'run-progress': RunProgress;
  'run-property': PropertyWrite;
  'load-stats': LoadStatsEvent;
  'request-sent': RequestSentEvent;
  'oauth-device': OAuthDeviceEvent;
  'oauth-device-end': { flowId: string };
}

export type CommandName = keyof EngineCommands;
export type CommandArgs<C extends CommandName> = EngineCommands[C]['args'];
export type CommandResult<C extends CommandName> = EngineCommands[C]['result'];
export type EventName = keyof EngineEvents;
