import { describe, expect, it } from 'vitest';
import type { CurlCommand, Exchange, RequestSentEvent, RestAddress, SentRequest } from '../bridge/exchange';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import { RequestsStore, type RequestsHost } from './requests.svelte';
import { UiStore } from './ui.svelte';
import { Workspace } from './workspace.svelte';

i18n.setLanguage('en');

interface Pending {
  requestId: string;
  environmentId?: string;
  resolve(exchange: Exchange): void;
  reject(error: unknown): void;
}

const answer = (status: number): Exchange => ({
  fault: null,
  unresolved: [],
  expansionErrors: [],
  response: { status, statusText: 'S', headers: [], body: `answer ${status}`, timeMs: 1, size: 8 },
});
const sent: SentRequest = { method: 'POST', url: 'http://svc/orders', headers: [], body: '<a/>' };

// A fake engine whose sends wait until the test answers them.
async function setup(extra: Partial<RequestsHost> = {}) {
  const pending: Pending[] = [];
  const cancelled: string[] = [];
  let onSent: (event: RequestSentEvent) => void = () => {};
  const ws = new Workspace({ readProject: async () => sampleProject(), storage: undefined });
  await ws.files.open('/shop.velmora.yaml');
  const ui = new UiStore();
  const host: Partial<RequestsHost> = {
    send: (_project, requestId, environmentId) =>
      new Promise<Exchange>((resolve, reject) => pending.push({ requestId, environmentId, resolve, reject })),
    cancel: async (requestId) => void cancelled.push(requestId),
    onSent: (handler) => {
      onSent = handler;
      return () => {};
    },
    ...extra,
  };
  const store = new RequestsStore(ws, host, ui);
  const settle = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return { ws, ui, store, pending, cancelled, fireSent: (e: RequestSentEvent) => onSent(e), settle };
}

describe('sending from the views', () => {
  it('runs one send per request: running, then the sent record, then the answer', async () => {
    const { store, pending, fireSent, settle } = await setup();
    const done = store.send('r1');
    void store.send('r1');
    expect(pending).toHaveLength(1);
    expect(store.exchange('r1')).toMatchObject({ running: true, fault: null, unresolved: [] });
    expect(store.isRunning('r1')).toBe(true);

    fireSent({ requestId: 'r1', sent });
    expect(store.exchange('r1')).toMatchObject({ running: true, sent });
    // Another request sends at the same time.
    void store.send('rr1');
    expect(pending.map((p) => p.requestId)).toEqual(['r1', 'rr1']);

    pending[0]!.resolve({ ...answer(200), sent });
    await done;
    expect(store.exchange('r1')).toMatchObject({ running: false, sent, response: { status: 200 } });
    expect(store.isRunning('rr1')).toBe(true);
    await settle();
  });

  // The host rejects with an Error, a bare text or an error record (the IDE bridge); each shows its text.
  it.each([
    ['an Error', new Error('No SOAP or REST request with the id rr1 in the project.')],
    ['a text', 'No SOAP or REST request with the id rr1 in the project.'],
    ['an error record', { message: 'No SOAP or REST request with the id rr1 in the project.' }],
  ])('a failed send keeps what was sent and shows the error (%s)', async (_kind, reason) => {
    const { store, pending, fireSent } = await setup();
    const done = store.send('rr1');
    fireSent({ requestId: 'rr1', sent });
    pending[0]!.reject(reason);
    await done;
    expect(store.exchange('rr1')).toMatchObject({ running: false, sent, error: 'No SOAP or REST request with the id rr1 in the project.' });
  });

  it('a cancelled send is not overwritten by its late answer, and a new send replaces it', async () => {
    const { store, pending, cancelled, fireSent, settle } = await setup();
    const first = store.send('r1');
    store.cancel('r1');
    expect(cancelled).toEqual(['r1']);
    expect(store.exchange('r1')).toMatchObject({ running: false, error: 'Cancelled' });

    const second = store.send('r1');
    expect(pending).toHaveLength(2);
    // The first send's late event and answer land nowhere.
    fireSent({ requestId: 'r1', sent: { ...sent, url: 'http://new' } });
    pending[0]!.resolve(answer(500));
    await first;
    expect(store.exchange('r1')).toMatchObject({ running: true, sent: { url: 'http://new' } });
    pending[1]!.resolve(answer(201));
    await second;
    expect(store.exchange('r1')?.response?.status).toBe(201);
    await settle();
  });

  it('an answer for a request deleted meanwhile is dropped', async () => {
    const { ws, store, pending } = await setup();
    const done = store.send('r1');
    ws.nodes.delete('r1');
    pending[0]!.resolve(answer(200));
    await done;
    expect(ws.responses.has('r1')).toBe(false);
  });

  it.each([
    ['an operation', 'op1'],
    ['a test step', 'st2'],
    ['an unknown id', 'nope'],
  ])('sends nothing for %s', async (_name, id) => {
    const { store, pending } = await setup();
    await store.send(id);
    expect(pending).toHaveLength(0);
  });

  it('sends with the active environment of the project', async () => {
    const { ws, store, pending } = await setup();
    const project = ws.projects[0]!.project;
    project.environments = [{ id: 'e1', name: 'Test', properties: [] }];
    ws.environments.setActive(project.id, 'e1');
    void store.send('r1');
    expect(pending[0]!.environmentId).toBe('e1');
  });
});

describe('new REST requests', () => {
  const address: RestAddress = {
    endpoint: 'http://api',
    path: '/pets/{id}',
    params: [
      { name: 'id', value: '', style: 'template' },
      { name: 'q', value: 'x y', style: 'query' },
    ],
  };

  it('adds one request per chosen method to the matching service and selects the first', async () => {
    const { ws, store } = await setup({ parseAddress: async () => address });
    const added = await store.addFromAddress('http://api/pets/{id}?q=x+y', ['GET', 'POST']);
    const service = ws.projects[0]!.project.restServices[0]!;
    const resource = service.resources.find((r) => r.path === '/pets/{id}')!;
    expect(service.resources).toHaveLength(2);
    expect(resource.params).toEqual([{ name: 'id', value: '', style: 'template' }]);
    expect(resource.methods.map((m) => m.method)).toEqual(['GET', 'POST']);
    expect(added.map((r) => r.name)).toEqual(['Request 1', 'Request 1']);
    expect(added[1]!.mediaType).toBe('application/json');
    expect(added[0]!.params).toEqual([
      { name: 'id', value: '', style: 'template' },
      { name: 'q', value: 'x y', style: 'query' },
    ]);
    expect(ws.selection.selectedId).toBe(added[0]!.id);
    expect(ws.selection.expanded.has(resource.id)).toBe(true);

    const again = await store.addFromAddress('http://api/pets/{id}', ['GET']);
    expect(again[0]!.name).toBe('Request 2');
    expect(resource.methods).toHaveLength(2);
  });

  it('a parse failure leaves the project alone and reaches the caller', async () => {
    const { ws, store } = await setup({
      parseAddress: async () => {
        throw new Error('Please enter a full address with http:// or https://.');
      },
    });
    await expect(store.addFromAddress('api/pets', ['GET'])).rejects.toThrow('full address');
    expect(ws.projects[0]!.dirty).toBe(false);
  });

  // The engine builds the request (its own tests hold the rules); the store places it and takes its parts over.
  it('cURL: the request from the engine is placed and takes over headers, media type, body and authentication', async () => {
    const rest = {
      method: 'POST',
      address: { endpoint: 'http://api', path: '/pets/', params: [{ name: 'q', value: '1', style: 'query' as const }] },
      request: {
        headers: [{ name: 'X-A', value: '1', enabled: true }],
        mediaType: 'application/xml; charset=utf-8',
        body: '<a/>',
        auth: { type: 'digest' as const, username: 'anna', password: 'pw' },
      },
    };
    const { ws, store } = await setup({
      parseCurl: async () => ({ method: 'POST', url: 'http://api/pets/?q=1', headers: [], ignored: [], rest }),
    });
    const request = await store.addFromCurl('curl http://api/pets/?q=1');
    expect(request).toMatchObject({ ...rest.request, params: rest.address.params, endpoint: 'http://api' });
    expect(ws.index.get(request.id)?.restMethod?.method).toBe('POST');
    expect(ws.index.get(request.id)?.restResource?.path).toBe('/pets/');
    expect(ws.selection.selectedId).toBe(request.id);
  });

  it('cURL: without a media type a POST keeps none', async () => {
    const rest = { method: 'POST', address: { endpoint: 'http://other', path: '', params: [] }, request: { headers: [] } };
    const { store } = await setup({ parseCurl: async () => ({ method: 'POST', url: 'http://other', headers: [], ignored: [], rest }) });
    const request = await store.addFromCurl('curl -X POST http://other');
    expect(request.mediaType).toBe('');
    expect(request.body).toBe('');
  });

  it('cURL: an address the engine could not take apart is refused', async () => {
    const { ws, store } = await setup({ parseCurl: async () => ({ method: 'GET', url: 'http://', headers: [], ignored: [] }) });
    await expect(store.addFromCurl('curl http://')).rejects.toThrow('full address');
    expect(ws.projects[0]!.dirty).toBe(false);
  });
});

describe('request steps and body tools', () => {
  it('adds a request as a step to a case or to a new suite, and selects it', async () => {
    const { ws, store, ui } = await setup();
    const project = ws.projects[0]!.project;
    store.addAsStep('r1', 'tc1');
    const step = project.testSuites[0]!.testCases[0]!.steps.at(-1)!;
    expect(step).toMatchObject({ type: 'request', name: 'GetOrder', interfaceId: 'if1', operationId: 'op1' });
    expect(ws.selection.selectedId).toBe(step.id);
    expect(ui.toasts.at(-1)?.text).toBe('Added as step “GetOrder”');

    store.addAsStep('rr1', 'newSuite');
    expect(project.testSuites).toHaveLength(2);
    expect(project.testSuites[1]!.testCases[0]!.steps[0]).toMatchObject({ type: 'restRequest', method: 'GET', path: '/pets' });
  });

  it('pastes with LF line ends and refuses an empty clipboard', async () => {
    let clipboard = 'a\r\nb\rc';
    const { store, ui } = await setup({ clipboardRead: async () => clipboard });
    expect(await store.clipboardBody()).toBe('a\nb\nc');
    clipboard = '';
    expect(await store.clipboardBody()).toBeUndefined();
    expect(ui.toasts.at(-1)).toMatchObject({ kind: 'error', text: 'The clipboard is empty' });
  });

  it('formats only what parses: invalid JSON gives the error toast and no call', async () => {
    const calls: string[] = [];
    const { store, ui } = await setup({
      format: async (text, kind, indent) => (calls.push(`${kind}:${indent}`), `pretty ${text}`),
      wellFormedXml: (text) => !text.includes('<broken'),
    });
    expect(await store.format('{"a":1}', 'json')).toBe('pretty {"a":1}');
    expect(await store.format('{"a":${x}}', 'json')).toBeUndefined();
    expect(ui.toasts.at(-1)?.text).toBe('The body isn\'t valid JSON (resolve placeholders like ${…} first)');
    expect(await store.format('<a/>', 'xml')).toBe('pretty <a/>');
    expect(await store.format('<broken', 'xml')).toBeUndefined();
    expect(calls).toEqual(['json:2', 'xml:3']);
    expect(store.invalidXml('  ')).toBe(false);
    expect(store.invalidXml('plain text')).toBe(true);
    expect(store.invalidXml('<broken')).toBe(true);
  });
});
