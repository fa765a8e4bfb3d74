// The one way from the page to the host (or to an embedding IDE's bridge).
import { t } from '../i18n/i18n.svelte';
import { certificateHints } from './certificateHints';
import type { BridgeWindow, IdeBridge } from './ide';
import { platformOf } from './platform';
import type {
  CommandArgs,
  CommandName,
  CommandResult,
  EngineEvents,
  EventName,
  Exchange,
  ExpansionSnapshot,
  FileFilter,
  HttpRequest,
  HostAuth,
  Menu,
  MockReply,
  MockRequestEvent,
  ModifierNames,
  OAuthDeviceEvent,
  OAuthSavedToken,
  OAuthTokenInfo,
  ReportTarget,
  RunTarget,
  ScriptRequest,
  SentRequest,
  LoadStats,
  SystemInfo,
} from './engineApi';
import type { AuthSettings, DefinitionFile, Project, PropertyTransfer } from '../model/records';

export type Envelope<T> = { event: string; payload: T };
// A command without required arguments may be called without an argument object.
type ArgsOf<C extends CommandName> = Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];
type Listener = (envelope: Envelope<unknown>) => void;

export class HostBinding {
  // Fixed at load time for the life of the page.
  readonly ide: IdeBridge | undefined;
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(private readonly win: BridgeWindow) {
    this.ide = win.__velmoraIde;
    // The host delivers events by calling this; true tells it a listener took the event.
    win.__velmoraEvent = (event, payload) => this.deliver(event, payload);
  }

  get inIde(): boolean {
    return this.ide !== undefined;
  }

  // Inside the desktop window (not a plain browser, not an IDE).
  get inShell(): boolean {
    return !this.ide && this.win.webkit?.messageHandlers?.velmora !== undefined;
  }

  // The arguments and the result are the command's in the engine's description (engineApi.ts).
  async invoke<C extends CommandName>(command: C, ...given: ArgsOf<C>): Promise<CommandResult<C>> {
    const args: Record<string, unknown> = given[0] ?? {};
    try {
      if (this.ide) return (await this.ide.call(command, args)) as CommandResult<C>;
      const channel = this.win.webkit?.messageHandlers?.velmora;
      if (!channel) throw new Error(`${command}: no host connection`);
      // The desktop host answers with the result's JSON text.
      const answer = await channel.postMessage({ cmd: command, args });
      return (typeof answer === 'string' ? JSON.parse(answer) : answer) as CommandResult<C>;
    } catch (reason) {
      throw this.withHints(reason);
    }
  }

  private withHints(reason: unknown): unknown {
    if (typeof reason === 'string') return this.hinted(reason);
    if (reason instanceof Error) return new Error(this.hinted(reason.message));
    return reason;
  }

  private hinted(text: string): string {
    return certificateHints(text, this.inIde, platformOf(this.win.navigator?.userAgent ?? ''));
  }

  // A send that fails reports its error inside the exchange, not as a rejection: the same advice.
  async send(project: Project, requestId: string, environmentId?: string): Promise<Exchange> {
    const exchange = await this.invoke('send_request', { project, requestId, ...(environmentId ? { environmentId } : {}) });
    return exchange.error === undefined ? exchange : { ...exchange, error: this.hinted(exchange.error) };
  }

  callBridge<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    if (!this.ide) return Promise.reject(new Error(t('ide.only', { command })));
    return this.ide.call(command, args) as Promise<T>;
  }

  onBridge(event: string, handler: (payload: unknown) => void): () => void {
    return this.ide ? this.ide.on(event, handler) : () => {};
  }

  // Host events in the desktop window: the handler gets an envelope with the event's payload.
  listen<E extends EventName>(event: E, handler: (envelope: Envelope<EngineEvents[E]>) => void): () => void {
    const set = this.listeners.get(event) ?? new Set<Listener>();
    this.listeners.set(event, set);
    set.add(handler as Listener);
    return () => set.delete(handler as Listener);
  }

  private deliver(event: string, payload: unknown): boolean {
    const set = this.listeners.get(event);
    if (!set || set.size === 0) return false;
    for (const listener of [...set]) listener({ event, payload });
    return true;
  }

  // The IDE's dialogs when embedded, else the shell's; a non-text answer counts as none.
  async openFileDialog(filters: FileFilter[]): Promise<string | null> {
    const answer = this.ide ? await this.callBridge('open_dialog', { filters }) : await this.invoke('shell_open_dialog', { filters });
    return typeof answer === 'string' ? answer : null;
  }

  async saveFileDialog(defaultPath: string | null, filters: FileFilter[]): Promise<string | null> {
    const args = { defaultPath, filters };
    const answer = this.ide ? await this.callBridge('save_dialog', args) : await this.invoke('shell_save_dialog', args);
    return typeof answer === 'string' ? answer : null;
  }

  // The IDE's clipboard, else the shell's, else the web view's own.
  async clipboardWrite(text: string): Promise<void> {
    if (this.ide) await this.callBridge('clipboard_write', { text });
    else if (this.inShell) await this.invoke('shell_clipboard_write', { text });
    else await this.win.navigator?.clipboard?.writeText(text);
  }

  async clipboardRead(): Promise<string> {
    let text: unknown;
    if (this.ide) text = await this.callBridge('clipboard_read', {});
    else if (this.inShell) text = await this.invoke('shell_clipboard_read', {});
    else text = await this.win.navigator?.clipboard?.readText();
    return typeof text === 'string' ? text : '';
  }

  onMockRequest(handler: (event: MockRequestEvent) => void): () => void {
    if (this.ide) return this.ide.on('mock-request', (payload) => handler(payload as MockRequestEvent));
    return this.listen('mock-request', (envelope) => handler(envelope.payload));
  }
}

const globalWindow: BridgeWindow = typeof window === 'undefined' ? {} : (window as unknown as BridgeWindow);
export const host = new HostBinding(globalWindow);

export const invokeHost = <C extends CommandName>(command: C, ...args: ArgsOf<C>) => host.invoke(command, ...args);
export const callBridge = <T>(command: string, args: Record<string, unknown> = {}) => host.callBridge<T>(command, args);
export const onBridge = (event: string, handler: (payload: unknown) => void) => host.onBridge(event, handler);

// One binding per host command.
export const httpRequest = (request: HttpRequest) => invokeHost('http_request', { request });
export const loadResource = (url: string) => invokeHost('load_resource', { url });
export const readTextFile = (path: string) => invokeHost('read_text_file', { path });
export const writeTextFile = (path: string, content: string) => invokeHost('write_text_file', { path, content });
export const systemInfo = () => invokeHost('system_info', {});
export const mockStart = (mockId: string, port: number, isPublic: boolean) =>
  invokeHost('mock_start', { mockId, port, public: isPublic });
export const mockStop = (mockId: string) => invokeHost('mock_stop', { mockId });
export const mockRunning = () => invokeHost('mock_running', {});
export const mockRespond = (requestId: number, response: MockReply) =>
  invokeHost('mock_respond', { requestId, response });
// Mock services answered by the engine (stores/mocks.svelte.ts).
export const mockStartService = (project: Project, mockServiceId: string, environmentId?: string) =>
  invokeHost('mock_start', { project, mockServiceId, environmentId: environmentId ?? null });
export const mockUpdate = (project: Project, environmentId?: string) =>
  invokeHost('mock_update', { project, environmentId: environmentId ?? null });
export const mockLog = (mockServiceId: string) => invokeHost('mock_log', { mockServiceId });
export const mockLogClear = (mockServiceId: string) => invokeHost('mock_log_clear', { mockServiceId });
export const mockInterfaceSamples = (project: Project, interfaceId: string) =>
  invokeHost('mock_interface_samples', { project, interfaceId });

// Engine commands of the application itself.
export const appInfo = () => invokeHost('app_info', {});
export const setEngineLanguage = (language: 'de' | 'en') => invokeHost('set_language', { language });

// Path tools: one JSONPath ("$…") or XPath expression on a text; rejects with the message.
export const pathEval = (text: string, expression: string) =>
  invokeHost('path_eval', { text, expression });

// Project files through the engine; failures reject with the user-facing text.
export const projectRead = (path: string) => invokeHost('project_read', { path });
export const projectWrite = (path: string, project: Project) => invokeHost('project_write', { path, project });
export const projectParse = (text: string) => invokeHost('project_parse', { text });
export const projectFormat = (project: Project) => invokeHost('project_format', { project });

// WSDL descriptions: the interfaces with their first requests, and the documents to keep under
// `definitions`; failures reject with the reader's message.
export const wsdlImport = (url: string, auth?: HostAuth) =>
  invokeHost('wsdl_import', {
    url,
    ...(auth ? { auth } : {}),
  });
// With the project's stored documents of the description the sample is written offline (the
// engine keeps them parsed per project).
export const sampleMessage = (
  url: string,
  operation: string,
  kind: 'request' | 'response',
  bindingName?: string,
  definitions?: DefinitionFile[],
  projectId?: string,
) =>
  invokeHost('sample_message', {
    url,
    operation,
    kind,
    ...(bindingName ? { bindingName } : {}),
    ...(definitions?.length ? { definitions } : {}),
    ...(projectId ? { projectId } : {}),
  });

// Property expansion and scripts; expansion never rejects for the texts' sake (see `errors`).
export const expandTexts = (texts: string[], snapshot: ExpansionSnapshot) =>
  invokeHost('expand_texts', { texts, snapshot });
export const expansionSnapshot = (
  project: Project,
  options: { environmentId?: string; testSuiteId?: string; testCaseId?: string; system?: SystemInfo } = {},
) =>
  invokeHost('expansion_snapshot', {
    project,
    ...(options.environmentId ? { environmentId: options.environmentId } : {}),
    ...(options.testSuiteId ? { testSuiteId: options.testSuiteId } : {}),
    ...(options.testCaseId ? { testCaseId: options.testCaseId } : {}),
    ...(options.system ? { system: options.system.properties, env: options.system.env } : {}),
  });
export const placeholdersList = (text: string) => invokeHost('placeholders_list', { text });
export const scriptRun = (input: ScriptRequest, locale: 'de' | 'en') =>
  invokeHost('script_run', { input, locale });

// Desktop shell facilities (menus, dialogs, clipboard, window).
export type { FileFilter, Menu, MenuItem, ModifierNames, PredefinedItem } from './engineApi';
export const shellSetMenu = (menus: Menu[], modifierNames: ModifierNames) => invokeHost('shell_set_menu', { menus, modifierNames });
export const shellSetTitle = (title: string) => invokeHost('shell_set_title', { title });
export const shellCloseWindow = () => invokeHost('shell_close_window', {});
// Only pages of the product's own site open; others are refused by the host.
export const shellOpenUrl = (url: string) => invokeHost('shell_open_url', { url });

export const openFileDialog = (filters: FileFilter[]) => host.openFileDialog(filters);
export const saveFileDialog = (defaultPath: string | null, filters: FileFilter[]) => host.saveFileDialog(defaultPath, filters);
export const clipboardWrite = (text: string) => host.clipboardWrite(text);
export const clipboardRead = () => host.clipboardRead();

// Sending requests and reading answers; failures reject with the user-facing text.
export const sendRequest = (project: Project, requestId: string, environmentId?: string) => host.send(project, requestId, environmentId);
export const sendCancel = (requestId: string) => invokeHost('send_cancel', { requestId });
export const curlParse = (text: string) => invokeHost('curl_parse', { text });
export const curlExport = (sent: SentRequest) => invokeHost('curl_export', { sent });
export const formatBody = (text: string, kind: 'xml' | 'json', indent?: number) =>
  invokeHost('format_body', { text, kind, ...(indent === undefined ? {} : { indent }) });
export const hexDump = (base64: string) => invokeHost('hex_dump', { base64 });
export const responseDisplay = (exchange: Exchange) => invokeHost('response_display', { exchange });
export const restParseAddress = (url: string) => invokeHost('rest_parse_address', { url });
export const runStart = (project: Project, target: RunTarget, environmentId?: string) =>
  invokeHost('run_start', { project, target, environmentId: environmentId ?? null });
export const runCancel = () => invokeHost('run_cancel', {});
export const loadStart = (project: Project, loadTestId: string, environmentId?: string, maxUsers?: number) =>
  invokeHost('load_start', { project, loadTestId, environmentId: environmentId ?? null, ...(maxUsers ? { maxUsers } : {}) });
export const loadReport = (project: Project, loadTestId: string, stats: LoadStats, path: string, environmentId?: string) =>
  invokeHost('load_report', { project, loadTestId, stats, path, environmentId: environmentId ?? null });
export const loadExport = (project: Project, loadTestId: string, path: string, environmentId?: string, maxUsers?: number) =>
  invokeHost('load_export', { project, loadTestId, path, environmentId: environmentId ?? null, ...(maxUsers ? { maxUsers } : {}) });
export const reportExport = (project: Project, target: ReportTarget, path: string, maxBodyBytes: number) =>
  invokeHost('report_export', { project, target, path, maxBodyBytes });
export const transferTry = (project: Project, stepId: string, transfer: PropertyTransfer, environmentId?: string) =>
  invokeHost('transfer_try', { project, stepId, transfer, environmentId: environmentId ?? null });

// OAuth 2.0 tokens of one authentication record (the token itself reaches the page only when
// the user saves it into the project).
export type { OAuthDeviceEvent, OAuthSavedToken, OAuthTokenInfo };
const tokenModes = { get: {}, renew: { renew: true }, peek: { peek: true }, save: { save: true } } as const;
export type TokenMode = keyof typeof tokenModes;
// `flowId`: a device grant this call starts shows its code as the event `oauth-device` with that id.
export const oauthToken = (project: Project, auth: AuthSettings, environmentId: string | undefined, mode: TokenMode, flowId?: string) =>
  invokeHost('oauth_token', {
    project,
    auth,
    ...(environmentId ? { environmentId } : {}),
    ...tokenModes[mode],
    ...(flowId ? { flowId } : {}),
  });
export const oauthTokenCancel = (project: Project, auth: AuthSettings, environmentId: string | undefined) =>
  invokeHost('oauth_token_cancel', { project, auth, ...(environmentId ? { environmentId } : {}) });
export const onOAuthDevice = (handler: (event: OAuthDeviceEvent) => void) => host.listen('oauth-device', (e) => handler(e.payload));
// A device grant shown as a notice (`notice` in its event: a send, run or load test started it).
export const onOAuthDeviceEnd = (handler: (flowId: string) => void) => host.listen('oauth-device-end', (e) => handler(e.payload.flowId));
export const oauthDeviceCancel = (flowId: string) => invokeHost('oauth_device_cancel', { flowId });
export const oauthDiscover = (project: Project, auth: AuthSettings, environmentId: string | undefined) =>
  invokeHost('oauth_discover', {
    project,
    auth,
    ...(environmentId ? { environmentId } : {}),
  });
export const oauthTokenClear = (project: Project, auth: AuthSettings, environmentId: string | undefined) =>
  invokeHost('oauth_token_clear', { project, auth, ...(environmentId ? { environmentId } : {}) });
