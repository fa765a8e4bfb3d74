import { describe, expect, it, vi } from 'vitest';
import type { InterfaceSample, MockLogEntry, MockLogEvent } from '../bridge/mocks';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import type { Project } from '../model/records';
import { maxLogEntries, MocksStore, type MocksHost } from './mocks.svelte';
import { UiStore } from './ui.svelte';
import { Workspace } from './workspace.svelte';

i18n.setLanguage('en');

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function setup(options: { samples?: InterfaceSample[] | Error; startError?: string } = {}) {
  const project = sampleProject();
  const files = new Map<string, Project>([['/shop.velmora.yaml', project]]);
  const ui = new UiStore();
  const ws = new Workspace({ readProject: async (path) => structuredClone(files.get(path)!), storage: undefined }, ui);
  let logHandler: ((batch: MockLogEvent[]) => void) | undefined;
  const updates: Project[] = [];
  const host: MocksHost = {
    available: () => true,
    start: vi.fn(async (_project: Project, id: string) => {
      if (options.startError) throw new Error(options.startError);
      return id === 'ms1' ? 18088 : 18089;
    }),
    stop: vi.fn(async () => null),
    running: async () => ({}),
    update: vi.fn(async (p: Project) => {
      updates.push(structuredClone(p));
      return [];
    }),
    log: async () => [],
    clearLog: vi.fn(async () => null),
    samples: vi.fn(async () => {
      if (options.samples instanceof Error) throw options.samples;
      return options.samples ?? [];
    }),
    clipboardWrite: vi.fn(async () => undefined),
    format: async (text) => text,
    onLog: (handler) => {
      logHandler = handler;
      return () => undefined;
    },
  };
  const mocks = new MocksStore(host, ws, ui);
  return { ws, ui, host, mocks, updates, sendLog: (batch: MockLogEvent[]) => logHandler?.(batch) };
}

async function opened(options: Parameters<typeof setup>[0] = {}) {
  const env = setup(options);
  await env.ws.files.open('/shop.velmora.yaml');
  await env.mocks.init();
  return { ...env, project: env.ws.projects[0]!.project };
}

const logEntry = (id: number, path = '/mock'): MockLogEntry => ({
  id,
  time: 0,
  method: 'GET',
  path,
  query: '',
  remote: '127.0.0.1:1',
  requestHeaders: [],
  requestBody: '',
  reason: 'default response',
  logs: [],
  status: 200,
  responseHeaders: [],
  responseBody: '',
  durationMs: 1,
});

describe('creating mock services', () => {
  it('from a REST service: one operation per method, the mock URL among the endpoints', async () => {
    const { mocks, project, ws } = await opened();
    mocks.createFromRestService('rs1');
    const mock = project.mockServices.at(-1)!;
    expect(mock.name).toBe('Pets Mock');
    expect(mock.path).toBe('');
    expect(mock.port).toBe(8089);
    expect(mock.operations.map((o) => [o.name, o.method, o.path, o.defaultResponse])).toEqual([['GET /pets', 'GET', '/pets', 'Response 1']]);
    expect(mock.operations[0]!.responses.map((r) => [r.name, r.status, r.body, r.mediaType])).toEqual([['Response 1', 200, '{}', 'application/json']]);
    expect(project.restServices[0]!.endpoints).toContain('http://localhost:8089');
    expect(ws.selection.selectedId).toBe(mock.id);
    expect(ws.projects[0]!.dirty).toBe(true);
  });

  it('from an interface: samples, body elements, media type by SOAP version, a cleaned path', async () => {
    const samples: InterfaceSample[] = [
      { name: 'GetOrder', soapAction: 'urn:Get', requestElement: 'GetOrderRequest', response: '<Envelope/>' },
    ];
    const { mocks, project } = await opened({ samples });
    project.interfaces[0]!.name = 'Order Binding!';
    project.interfaces[0]!.operations[0]!.soapAction = 'urn:Get';
    await mocks.createFromInterface('if1');
    const mock = project.mockServices.at(-1)!;
    expect([mock.name, mock.path]).toEqual(['Order Binding! Mock', '/OrderBinding']);
    expect(mock.operations.map((o) => [o.name, o.soapAction, o.requestElement, o.interfaceId, o.operationId])).toEqual([
      ['GetOrder', 'urn:Get', 'GetOrderRequest', 'if1', 'op1'],
      ['PutOrder', undefined, undefined, 'if1', 'op2'],
    ]);
    expect(mock.operations.map((o) => o.responses[0]!.body)).toEqual(['<Envelope/>', '']);
    expect(mock.operations[0]!.responses[0]!.mediaType).toBe('text/xml;charset=UTF-8');
    expect(project.interfaces[0]!.endpoints).toContain('http://localhost:8089/OrderBinding');
  });

  it('from an interface without a stored description: empty responses and the error', async () => {
    const { mocks, project, ui } = await opened({ samples: new Error('No WSDL stored, responses are empty') });
    await mocks.createFromInterface('if1');
    expect(project.mockServices.at(-1)!.operations.map((o) => o.responses[0]!.body)).toEqual(['', '']);
    expect(ui.toasts.at(-1)).toMatchObject({ kind: 'error', text: 'No WSDL stored, responses are empty' });
  });

  it('empty services, operations and responses get unique names and the next free port', async () => {
    const { mocks, project } = await opened();
    mocks.createEmpty('p1');
    mocks.createEmpty('p1');
    const [first, second] = project.mockServices.slice(-2);
    expect([first!.name, first!.port, second!.name, second!.port]).toEqual(['Mock service', 8089, 'Mock service 2', 8090]);
    expect(first!.operations.map((o) => [o.name, o.method, o.path])).toEqual([['GET /', 'GET', '/']]);
    mocks.addOperation(first!.id, 'rest');
    mocks.addOperation(first!.id, 'soap');
    expect(first!.operations.map((o) => o.name)).toEqual(['GET /', 'GET / 2', 'Operation']);
    expect(first!.operations[2]!.responses[0]).toMatchObject({ body: '', mediaType: 'text/xml;charset=UTF-8' });
    mocks.addResponse(first!.operations[0]!.id);
    mocks.addResponse(first!.operations[0]!.id, first!.operations[0]!.responses[0]);
    expect(first!.operations[0]!.responses.map((r) => r.name)).toEqual(['Response 1', 'Response 2', 'Response 1 copy']);
  });
});

describe('running mock services', () => {
  it('start records the port and tells it; edits go to the engine; stop forgets it', async () => {
    const { mocks, project, ui, ws, updates, host } = await opened();
    await mocks.start('ms1');
    expect(mocks.running).toEqual({ ms1: 18088 });
    expect(ui.toasts.at(-1)?.text).toBe('“Mock” is running on port 18088');
    expect(mocks.mockUrl(project.mockServices[0]!)).toBe('http://localhost:18088/mock');
    await flush();
    expect(updates).toHaveLength(0);
    ws.edit('mr1', ({ mockResponse }) => (mockResponse!.body = '<changed/>'));
    await flush();
    expect(updates.at(-1)?.mockServices[0]!.operations[0]!.responses[0]!.body).toBe('<changed/>');
    await mocks.stop('ms1');
    expect(host.stop).toHaveBeenCalledWith('ms1');
    expect(mocks.running).toEqual({});
    expect(mocks.mockUrl(project.mockServices[0]!)).toBe('http://localhost:8088/mock');
  });

  it('copying the address tells whether the clipboard took it', async () => {
    const { mocks, ui, host, project } = await opened();
    await mocks.copyUrl(project.mockServices[0]!);
    expect(ui.toasts.at(-1)).toMatchObject({ kind: 'info', text: 'Address copied' });
    vi.mocked(host.clipboardWrite).mockRejectedValueOnce(new Error('Zwischenablage nicht verfügbar'));
    await mocks.copyUrl(project.mockServices[0]!);
    expect(ui.toasts.at(-1)).toMatchObject({ kind: 'error', text: 'Zwischenablage nicht verfügbar' });
  });

  it('a failed start is an error toast and the service stays stopped', async () => {
    const { mocks, ui } = await opened({ startError: 'Port 8088 lässt sich nicht öffnen: Address already in use' });
    await mocks.start('ms1');
    expect(mocks.running).toEqual({});
    expect(ui.toasts.at(-1)).toMatchObject({ kind: 'error', text: 'Port 8088 lässt sich nicht öffnen: Address already in use' });
  });

  it('a running service whose records leave the workspace is stopped', async () => {
    const { mocks, ws, host } = await opened();
    await mocks.start('ms1');
    await flush();
    ws.nodes.delete('ms1');
    await flush();
    expect(host.stop).toHaveBeenCalledWith('ms1');
    expect(mocks.running).toEqual({});
  });

  it('log batches arrive newest first, at most 200 per service; clearing empties it', async () => {
    const { mocks, sendLog, host } = await opened();
    sendLog([
      { mockServiceId: 'ms1', entry: logEntry(1) },
      { mockServiceId: 'other', entry: logEntry(2) },
      { mockServiceId: 'ms1', entry: logEntry(3) },
    ]);
    expect(mocks.logs['ms1']!.map((e) => e.id)).toEqual([3, 1]);
    sendLog(Array.from({ length: 250 }, (_, i) => ({ mockServiceId: 'ms1', entry: logEntry(10 + i) })));
    expect(mocks.logs['ms1']).toHaveLength(maxLogEntries);
    expect(mocks.logs['ms1']![0]!.id).toBe(259);
    mocks.clearLog('ms1');
    expect(mocks.logs['ms1']).toEqual([]);
    expect(host.clearLog).toHaveBeenCalledWith('ms1');
    expect(mocks.logs['other']).toHaveLength(1);
  });
});
