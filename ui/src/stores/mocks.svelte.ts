// Mock services: which run (and on which port), their logs, and making new ones. The engine
// answers the requests; this store starts and stops services, pushes edited records to the
// running ones and keeps the log the engine sends.
import * as hostBindings from '../bridge/host';
import type { InterfaceSample, MockLogEntry, MockLogEvent } from '../bridge/mocks';
import { i18n, t } from '../i18n/i18n.svelte';
import { newMockOperation, newMockResponse, newMockService, plain } from '../model/create';
import { newId } from '../model/names';
import { projectLive } from '../model/nodeStatus';
import type { MockOperation, MockResponse, MockService, Project } from '../model/records';
import { ui as defaultUi, type UiStore } from './ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

export const maxLogEntries = 200;

export interface MocksHost {
  available(): boolean;
  start(project: Project, mockServiceId: string, environmentId?: string): Promise<number>;
  stop(mockId: string): Promise<unknown>;
  running(): Promise<Record<string, number>>;
  update(project: Project, environmentId?: string): Promise<string[]>;
  log(mockServiceId: string): Promise<MockLogEntry[]>;
  clearLog(mockServiceId: string): Promise<unknown>;
  samples(project: Project, interfaceId: string): Promise<InterfaceSample[]>;
  clipboardWrite(text: string): Promise<void>;
  format(text: string, kind: 'xml' | 'json', indent?: number): Promise<string>;
  onLog(handler: (batch: MockLogEvent[]) => void): () => void;
}

export function defaultMocksHost(): MocksHost {
  return {
    available: () => hostBindings.host.inShell || hostBindings.host.inIde,
    start: hostBindings.mockStartService,
    stop: hostBindings.mockStop,
    running: hostBindings.mockRunning,
    update: hostBindings.mockUpdate,
    log: hostBindings.mockLog,
    clearLog: hostBindings.mockLogClear,
    samples: hostBindings.mockInterfaceSamples,
    clipboardWrite: hostBindings.clipboardWrite,
    format: hostBindings.formatBody,
    onLog: (handler) => hostBindings.host.listen('mock-log', (e) => handler(e.payload)),
  };
}

const soapMediaType = (soapVersion: string) => (soapVersion === '1.2' ? 'application/soap+xml;charset=UTF-8' : 'text/xml;charset=UTF-8');

function firstResponse(body: string, mediaType: string): MockResponse {
  return { id: newId(), name: 'Response 1', status: 200, mediaType, delayMs: 0, headers: [], body };
}

export class MocksStore {
  // Mock service id → the port its listener uses.
  running: Record<string, number> = $state({});
  // Mock service id → its log, newest first. Replaced whole on every change.
  logs: Record<string, MockLogEntry[]> = $state.raw({});

  // Running ids that were seen in the workspace: when they leave it, the service stops.
  private seen = new Set<string>();
  // Project id → the revision the engine last got, so an edit is pushed once.
  private pushed = new Map<string, number>();
  private started = false;

  constructor(
    readonly host: MocksHost = defaultMocksHost(),
    readonly ws: Workspace = defaultWorkspace,
    readonly ui: UiStore = defaultUi,
  ) {}

  async init(): Promise<void> {
    if (this.started || !this.host.available()) return;
    this.started = true;
    this.host.onLog((batch) => this.receive(batch));
    this.running = await this.host.running();
    for (const id of Object.keys(this.running)) {
      const entries = await this.host.log(id).catch(() => []);
      this.logs = { ...this.logs, [id]: entries };
    }
    $effect.root(() => {
      $effect(() => {
        void this.ws.version;
        void this.running;
        this.sync();
      });
    });
  }

  isRunning(id: string): boolean {
    return this.running[id] !== undefined;
  }

  async start(id: string): Promise<void> {
    const ref = this.ws.index.get(id);
    if (!ref || ref.kind !== 'mockService' || this.isRunning(id)) return;
    await this.launch(id).catch((error) => this.ui.error(error));
  }

  // Starts the service and resolves to its port (the running one when it runs already); rejects
  // when it cannot listen, without telling the user.
  async launch(id: string): Promise<number> {
    const ref = this.ws.index.get(id);
    if (!ref || ref.kind !== 'mockService') throw new Error(`no mock service ${id}`);
    const running = this.running[id];
    if (running !== undefined) return running;
    const mock = ref.mock!;
    await this.fillRequestElements(ref.project, mock);
    const port = await this.host.start(ref.project, id, this.ws.environments.active(ref.project));
    this.pushed.set(ref.project.id, ref.entry.revision);
    this.running = { ...this.running, [id]: port };
    this.ui.notify(t('mock.started', { name: mock.name, port }));
    return port;
  }

  async stop(id: string): Promise<void> {
    await this.host.stop(id).catch(() => undefined);
    const { [id]: _, ...rest } = this.running;
    this.running = rest;
  }

  clearLog(id: string): void {
    this.logs = { ...this.logs, [id]: [] };
    void this.host.clearLog(id).catch(() => undefined);
  }

  mockUrl(mock: MockService, hostName = 'localhost'): string {
    return `http://${hostName}:${this.running[mock.id] ?? mock.port}${mock.path}`;
  }

  async copyUrl(mock: MockService): Promise<void> {
    try {
      await this.host.clipboardWrite(this.mockUrl(mock));
      this.ui.notify(t('mock.urlCopied'));
    } catch (error) {
      this.ui.error(error);
    }
  }

  // The body re-indented (XML and JSON by `indent`), or nothing when it does not parse.
  async format(text: string, kind: 'xml' | 'json', indent: number): Promise<string | undefined> {
    try {
      return await this.host.format(text, kind, indent);
    } catch {
      return undefined;
    }
  }

  // ---- making mock services ------------------------------------------------------------------

  async createFromInterface(interfaceId: string): Promise<void> {
    const ref = this.ws.index.get(interfaceId);
    if (!ref || ref.kind !== 'interface') return;
    const iface = ref.iface!;
    let samples: InterfaceSample[] = [];
    let noDescription = false;
    try {
      samples = await this.host.samples(ref.project, interfaceId);
    } catch {
      noDescription = true;
    }
    const mock = newMockService(ref.project, `${iface.name} Mock`);
    mock.path = '/' + iface.name.replace(/[^\p{L}\p{N}_-]/gu, '');
    for (const operation of iface.operations) {
      const described = samples.find((s) => s.name === operation.name);
      const made: MockOperation = { ...newMockOperation(mock, operation.name, 'soap'), name: operation.name };
      made.interfaceId = iface.id;
      made.operationId = operation.id;
      if (operation.soapAction) made.soapAction = operation.soapAction;
      if (described) made.requestElement = described.requestElement;
      made.responses = [firstResponse(described?.response ?? '', soapMediaType(iface.soapVersion))];
      made.defaultResponse = 'Response 1';
      mock.operations.push(made);
    }
    const url = this.mockUrl(mock);
    this.added(interfaceId, mock.id, ref.project.id, () => {
      ref.project.mockServices.push(mock);
      if (!iface.endpoints.includes(url)) iface.endpoints.push(url);
    });
    if (noDescription) this.ui.error(t('mock.noWsdl'));
  }

  createFromRestService(serviceId: string): void {
    const ref = this.ws.index.get(serviceId);
    if (!ref || ref.kind !== 'restService') return;
    const service = ref.restService!;
    const mock = newMockService(ref.project, `${service.name} Mock`);
    mock.path = '';
    for (const resource of service.resources) {
      for (const method of resource.methods) {
        const path = resource.path || '/';
        const made: MockOperation = { ...newMockOperation(mock, '', 'rest'), name: `${method.method} ${path}`, method: method.method, path };
        made.responses = [firstResponse('{}', 'application/json')];
        made.defaultResponse = 'Response 1';
        mock.operations.push(made);
      }
    }
    const url = this.mockUrl(mock);
    this.added(serviceId, mock.id, ref.project.id, () => {
      ref.project.mockServices.push(mock);
      if (!service.endpoints.includes(url)) service.endpoints.push(url);
    });
  }

  createEmpty(projectId: string): void {
    const ref = this.ws.index.get(projectId);
    if (!ref || ref.kind !== 'project') return;
    const mock = newMockService(ref.project, t('name.mockService'));
    this.added(projectId, mock.id, projectId, () => ref.project.mockServices.push(mock));
    this.addOperation(mock.id, 'rest');
  }

  addOperation(mockServiceId: string, kind: 'soap' | 'rest'): void {
    const ref = this.ws.index.get(mockServiceId);
    if (!ref || ref.kind !== 'mockService') return;
    const mock = ref.mock!;
    const made = newMockOperation(mock, kind === 'rest' ? 'GET /' : 'Operation', kind);
    if (kind === 'rest') {
      made.method = 'GET';
      made.path = '/';
    }
    const response =
      kind === 'rest' ? firstResponse('{}', 'application/json') : firstResponse('', 'text/xml;charset=UTF-8');
    made.responses = [response];
    made.defaultResponse = 'Response 1';
    this.added(mockServiceId, made.id, mockServiceId, () => mock.operations.push(made));
  }

  addResponse(operationId: string, copyOf?: MockResponse): void {
    const ref = this.ws.index.get(operationId);
    if (!ref || ref.kind !== 'mockOperation') return;
    const operation = ref.mockOperation!;
    const response = newMockResponse(operation, i18n.language, copyOf ? plain(copyOf) : undefined);
    this.added(operationId, response.id, operationId, () => {
      operation.responses.push(response);
      if (operation.defaultResponse === '' && operation.responses.length === 1) operation.defaultResponse = response.name;
    });
  }

  // ---- internals -------------------------------------------------------------------------------

  // `change` adds node `id` below `ownerId` (an edit of node `nodeId`); the new node is shown.
  private added(nodeId: string, id: string, ownerId: string, change: () => unknown): void {
    if (!this.ws.index.has(nodeId)) return;
    this.ws.edit(nodeId, change);
    this.ws.selection.toggle(ownerId, true);
    this.ws.selection.toggle(id, true);
    this.ws.selection.select(id);
  }

  // The body element of SOAP operations made from an interface, from its stored description;
  // failures leave the field empty (matching then uses the operation's name).
  private async fillRequestElements(project: Project, mock: MockService): Promise<void> {
    const missing = mock.operations.filter((o) => o.kind === 'soap' && !o.requestElement && o.interfaceId);
    const interfaceIds = [...new Set(missing.map((o) => o.interfaceId!))];
    const found: [MockOperation, string][] = [];
    for (const interfaceId of interfaceIds) {
      const samples = await this.host.samples(project, interfaceId).catch(() => [] as InterfaceSample[]);
      const iface = project.interfaces.find((i) => i.id === interfaceId);
      for (const operation of missing.filter((o) => o.interfaceId === interfaceId)) {
        const modelName = iface?.operations.find((o) => o.id === operation.operationId)?.name;
        const described = samples.find((s) => s.name === modelName) ?? samples.find((s) => s.name === operation.name);
        if (!described?.requestElement) continue;
        found.push([operation, described.requestElement]);
      }
    }
    if (found.length > 0) this.ws.edit(mock.id, () => found.forEach(([operation, element]) => (operation.requestElement = element)));
  }

  private receive(batch: MockLogEvent[]): void {
    const grouped = new Map<string, MockLogEntry[]>();
    for (const { mockServiceId, entry } of batch) {
      const list = grouped.get(mockServiceId) ?? [];
      list.push(entry);
      grouped.set(mockServiceId, list);
    }
    const next = { ...this.logs };
    for (const [id, entries] of grouped) next[id] = [...entries.reverse(), ...(next[id] ?? [])].slice(0, maxLogEntries);
    this.logs = next;
  }

  // Stops services whose records left the workspace and pushes edited records to running ones.
  private sync(): void {
    for (const id of Object.keys(this.running)) {
      if (this.ws.index.has(id)) this.seen.add(id);
      else if (this.seen.has(id)) {
        this.seen.delete(id);
        void this.stop(id);
      }
    }
    for (const entry of this.ws.projects) {
      const project = entry.project;
      if (!projectLive(project, (id) => this.isRunning(id))) continue;
      if (this.pushed.get(project.id) === entry.revision) continue;
      this.pushed.set(project.id, entry.revision);
      void this.host.update(project, this.ws.environments.active(project)).catch((error) => this.ui.error(error));
    }
  }
}

export const mocks = new MocksStore();
