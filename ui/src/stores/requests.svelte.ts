// Sending requests from the views and making REST requests from addresses and cURL commands.
// The last exchange of each request lives in the workspace's `responses`.
import * as hostBindings from '../bridge/host';
import type { CurlCommand, Exchange, RequestSentEvent, RestAddress, StoredExchange } from '../bridge/exchange';
import { i18n, t } from '../i18n/i18n.svelte';
import { newTestSuite } from '../model/create';
import { httpMethods, type HttpMethod, type Project, type RestRequest } from '../model/records';
import { addRestFromAddress, addRestRequest, defaultCopyName, duplicateRestRequest, takeOverCurl, type AddedRest } from '../model/rest';
import { errorText, ui as defaultUi, type UiStore } from './ui.svelte';
import { unchanged, workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

export interface RequestsHost {
  format(text: string, kind: 'xml' | 'json', indent?: number): Promise<string>;
  // Well-formedness only (the invalid mark and Format's guard); printing is the engine's.
  wellFormedXml(text: string): boolean;
  clipboardWrite(text: string): Promise<void>;
  clipboardRead(): Promise<string>;
  send(project: Project, requestId: string, environmentId?: string): Promise<Exchange>;
  cancel(requestId: string): Promise<unknown>;
  parseAddress(url: string): Promise<RestAddress>;
  parseCurl(text: string): Promise<CurlCommand>;
  onSent(handler: (event: RequestSentEvent) => void): () => void;
}

export function defaultRequestsHost(): RequestsHost {
  return {
    format: hostBindings.formatBody,
    wellFormedXml,
    clipboardWrite: hostBindings.clipboardWrite,
    clipboardRead: hostBindings.clipboardRead,
    send: hostBindings.sendRequest,
    cancel: hostBindings.sendCancel,
    parseAddress: hostBindings.restParseAddress,
    parseCurl: hostBindings.curlParse,
    onSent: (handler) => hostBindings.host.listen('request-sent', (e) => handler(e.payload)),
  };
}

function wellFormedXml(text: string): boolean {
  if (typeof DOMParser === 'undefined') return true;
  const document = new DOMParser().parseFromString(text, 'application/xml');
  return document.getElementsByTagName('parsererror').length === 0;
}

function parsesAsJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

const startRecord = (): StoredExchange => ({ running: true, fault: null, unresolved: [], expansionErrors: [] });

export interface NewRestDialog {
  initial: string;
  // The node whose project gets the new requests.
  nodeId?: string;
}

export class RequestsStore {
  // The open new-REST-request dialog.
  dialog = $state<NewRestDialog | null>(null);
  // The token of each request's running send; the records it shows carry the same token.
  private readonly inFlight = new Map<string, symbol>();
  private readonly owners = new WeakMap<object, symbol>();
  readonly host: RequestsHost;

  constructor(
    readonly ws: Workspace = defaultWorkspace,
    host: Partial<RequestsHost> = {},
    readonly ui: UiStore = defaultUi,
  ) {
    this.host = { ...defaultRequestsHost(), ...host };
    this.host.onSent((event) => this.sentArrived(event));
  }

  exchange(requestId: string): StoredExchange | undefined {
    return this.ws.responses.get(requestId) as StoredExchange | undefined;
  }

  isRunning(requestId: string): boolean {
    return this.exchange(requestId)?.running === true;
  }

  canSend(requestId: string): boolean {
    const ref = this.ws.index.get(requestId);
    if (!ref) return false;
    if (ref.kind === 'request') return ref.iface !== undefined && ref.operation !== undefined;
    return ref.kind === 'restRequest' && ref.restResource !== undefined && ref.restMethod !== undefined;
  }

  private show(requestId: string, record: StoredExchange, token: symbol): void {
    this.owners.set(record, token);
    this.ws.responses.set(requestId, record);
  }

  // The shown record when it still belongs to the send `token` (not cancelled, deleted or replaced).
  private ownedBy(requestId: string, token: symbol): StoredExchange | undefined {
    const shown = this.exchange(requestId);
    return shown && this.inFlight.get(requestId) === token && this.owners.get(shown) === token ? shown : undefined;
  }

  // One send per request at a time; a cancelled or superseded send never overwrites a newer answer.
  async send(requestId: string): Promise<void> {
    if (!this.canSend(requestId) || this.isRunning(requestId)) return;
    const ref = this.ws.index.get(requestId)!;
    const token = Symbol(requestId);
    this.inFlight.set(requestId, token);
    this.show(requestId, startRecord(), token);
    let exchange: Exchange | undefined;
    let failure: string | undefined;
    try {
      exchange = await this.host.send(ref.project, requestId, this.ws.environments.active(ref.project));
    } catch (error) {
      failure = errorText(error);
    }
    const shown = this.ownedBy(requestId, token);
    if (!shown) return;
    this.inFlight.delete(requestId);
    this.show(requestId, exchange ? { ...exchange, running: false } : { ...shown, running: false, error: failure }, token);
  }

  // Cancelling keeps what was sent and says so; the late answer is dropped.
  cancel(requestId: string): void {
    const token = this.inFlight.get(requestId);
    if (!token) return;
    const shown = this.ownedBy(requestId, token);
    this.inFlight.delete(requestId);
    if (shown) this.ws.responses.set(requestId, { ...shown, running: false, error: t('request.cancelled') });
    this.host.cancel(requestId).catch(() => {});
  }

  private sentArrived(event: RequestSentEvent): void {
    const token = this.inFlight.get(event.requestId);
    const shown = token && this.ownedBy(event.requestId, token);
    if (token && shown) this.show(event.requestId, { ...shown, sent: event.sent }, token);
  }

  // ---- body tools ----------------------------------------------------------------------

  async copyBody(text: string): Promise<void> {
    try {
      await this.host.clipboardWrite(text);
      this.ui.notify(t('request.bodyCopied'));
    } catch (error) {
      this.ui.error(error);
    }
  }

  // The clipboard's text with LF line ends, or nothing (with a toast) when it is empty.
  async clipboardBody(): Promise<string | undefined> {
    try {
      const text = (await this.host.clipboardRead()).replace(/\r\n?/g, '\n');
      if (text === '') this.ui.notify(t('request.clipboardEmpty'), 'error');
      return text === '' ? undefined : text;
    } catch (error) {
      this.ui.error(error);
      return undefined;
    }
  }

  // XML bodies of requests are printed with three blanks per level, JSON with two; only what parses.
  async format(text: string, kind: 'xml' | 'json'): Promise<string | undefined> {
    if (kind === 'json' && !parsesAsJson(text)) {
      this.ui.notify(t('rest.invalidJson'), 'error');
      return undefined;
    }
    if (kind === 'xml' && !this.invalidXmlFree(text)) return undefined;
    try {
      return await this.host.format(text, kind, kind === 'xml' ? 3 : 2);
    } catch (error) {
      this.ui.error(error);
      return undefined;
    }
  }

  private invalidXmlFree(text: string): boolean {
    return text.trimStart().startsWith('<') && this.host.wellFormedXml(text);
  }

  // Not blank and not well-formed XML.
  invalidXml(text: string): boolean {
    return text.trim() !== '' && !this.invalidXmlFree(text);
  }

  // ---- request steps -----------------------------------------------------------------------

  // A request step for this request in a test case, or in the first case of a new suite.
  addAsStep(requestId: string, testCaseId: string | 'newSuite'): void {
    const ref = this.ws.index.get(requestId);
    if (ref?.kind !== 'request' && ref?.kind !== 'restRequest') return;
    let caseId = testCaseId;
    if (testCaseId === 'newSuite') {
      const suite = newTestSuite(ref.project, i18n.language);
      this.ws.edit(requestId, ({ project }) => project.testSuites.push(suite));
      caseId = suite.testCases[0]!.id;
    }
    const step = this.ws.steps.add(caseId, ref.kind, { requestId });
    if (!step) return;
    this.ws.selection.expandOwners(step.id);
    this.ws.selection.select(step.id);
    this.ui.notify(t('request.addedAsStep', { name: step.name }));
  }

  // ---- new REST requests -------------------------------------------------------------------

  openNewDialog(initial = '', nodeId?: string): void {
    this.dialog = { initial, nodeId };
  }

  closeNewDialog(): void {
    this.dialog = null;
  }

  parseCurl(text: string): Promise<CurlCommand> {
    return this.host.parseCurl(text);
  }

  // The resource's "New request …": asks for an HTTP method and a name.
  async newResourceRequest(resourceId: string): Promise<void> {
    const ref = this.ws.index.get(resourceId);
    if (!ref?.restResource || !ref.restService) return;
    const values = await this.ui.form({
      title: t('rest.newRequestTitle'),
      message: '',
      fields: [
        { key: 'method', label: t('mockOp.method'), value: 'GET', options: httpMethods.map((m) => ({ value: m, label: m })) },
        { key: 'name', label: t('rest.name'), value: 'Request' },
      ],
      confirm: t('restNew.create'),
    });
    if (!values) return;
    const method = (values['method'] ?? 'GET') as HttpMethod;
    // The resource may have gone while the question was open.
    const request = this.ws.edit(resourceId, ({ restService, restResource }) =>
      restService && restResource ? addRestRequest(restService, restResource, method, values['name'] ?? '') : unchanged,
    );
    if (!request) return;
    this.ws.selection.expandOwners(request.id);
    this.ws.selection.select(request.id);
  }

  // Asks for the HTTP method and the name of the copy.
  async duplicateRest(requestId: string): Promise<void> {
    const ref = this.ws.index.get(requestId);
    if (ref?.kind !== 'restRequest' || !ref.restResource || !ref.restMethod || !ref.restRequest) return;
    const values = await this.ui.form({
      title: t('rest.duplicateTitle'),
      message: '',
      fields: [
        { key: 'method', label: t('mockOp.method'), value: ref.restMethod.method, options: httpMethods.map((m) => ({ value: m, label: m })) },
        { key: 'name', label: t('rest.name'), value: defaultCopyName(ref.restRequest, ref.restMethod.requests, i18n.language) },
      ],
      confirm: t('common.duplicate'),
    });
    if (!values) return;
    const method = (values['method'] ?? ref.restMethod.method) as HttpMethod;
    const copy = this.ws.edit(requestId, ({ restResource, restMethod, restRequest }) =>
      restResource && restMethod && restRequest ? duplicateRestRequest(restResource, restMethod, restRequest, method, values['name'] ?? '') : unchanged,
    );
    if (!copy) return;
    this.ws.selection.expandOwners(copy.id);
    this.ws.selection.select(copy.id);
  }

  // `addRestFromUrl` once per method, in the fixed order; selects the first new request.
  async addFromAddress(address: string, methods: readonly HttpMethod[], nodeId?: string): Promise<RestRequest[]> {
    const parsed = await this.host.parseAddress(address);
    const entry = this.ws.entryOf(nodeId) ?? this.ws.files.target();
    const added = this.ws.edit(entry.project.id, ({ project }) => methods.map((method) => addRestFromAddress(project, parsed, method))) ?? [];
    this.reveal(added);
    return added.map((a) => a.request);
  }

  async addFromCurl(text: string, nodeId?: string): Promise<RestRequest> {
    const curl = await this.host.parseCurl(text);
    // The engine builds the request; without one the address could not be taken apart.
    const rest = curl.rest;
    if (!rest) throw new Error(t('rest.needFullUrl'));
    const entry = this.ws.entryOf(nodeId) ?? this.ws.files.target();
    const added = this.ws.edit(entry.project.id, ({ project }) => {
      const made = addRestFromAddress(project, rest.address, rest.method as HttpMethod);
      takeOverCurl(made.request, rest.request);
      return made;
    })!;
    this.reveal([added]);
    return added.request;
  }

  private reveal(added: AddedRest[]): void {
    const first = added[0];
    if (!first) return;
    for (const id of [first.service.id, first.resource.id, first.method.id]) this.ws.selection.toggle(id, true);
    const project = this.ws.entryOf(first.service.id)?.project;
    if (project) this.ws.selection.toggle(project.id, true);
    this.ws.selection.select(first.request.id);
  }
}

export const requests = new RequestsStore();
