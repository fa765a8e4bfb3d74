// Generated from src/api/engine-api.json by ui/scripts/engine-api.mjs (`npm run api`): do not edit.
import type { AssertionResult } from './assertions';
import type { CurlCommand, Exchange, ResponseDisplay, RestAddress, SentRequest } from './exchange';
import type { FileFilter, Menu, ModifierNames } from './host';
import type { LocationImport, SoapUiImport } from './imports';
import type { LoadExport, LoadStats } from './load';
import type { InterfaceSample, MockLogEntry } from './mocks';
import type { AppInfo, ExpansionResult, ExpansionSnapshot, HostAuth, HttpRequest, HttpResponse, MockReply, PlaceholderOccurrence, ScriptOutcome, ScriptRequest, SystemInfo } from './records';
import type { CaseResult, ReportTarget, RunTarget, SuiteResult, TransferResult } from './run';
import type { Assertion, AuthSettings, DefinitionFile, Project, PropertyTransfer, SoapInterface } from '../model/records';

export type Language = 'de' | 'en';
export interface OAuthTokenInfo {
  tokenType: string;
  scope: string;
  expiresAt: number | null;
  hasRefreshToken: boolean;
  claims: string | null;
}
export interface OfferedUpdate {
  version: string;
  date: string;
  body: string;
  currentVersion: string;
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
    args: { project: Project; auth: AuthSettings; environmentId?: string | null; renew?: boolean | null; peek?: boolean | null };
    result: { token: OAuthTokenInfo | null };
  };
  oauth_discover: {
    args: { project: Project; auth: AuthSettings; environmentId?: string | null };
    result: { tokenEndpoint: string; authorizationEndpoint: string; deviceAuthorizationEndpoint: string };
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

export type CommandName = keyof EngineCommands;
export type CommandArgs<C extends CommandName> = EngineCommands[C]['args'];
export type CommandResult<C extends CommandName> = EngineCommands[C]['result'];
