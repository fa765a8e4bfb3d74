import { describe, expect, it, vi } from 'vitest';
import type { LocationImport, SoapUiImport } from '../bridge/imports';
import type { HostAuth } from '../bridge/records';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import type { Project, RestService, SoapInterface } from '../model/records';
import { ImportsStore, type ImportsHost } from './imports.svelte';
import { UiStore } from './ui.svelte';
import { Workspace } from './workspace.svelte';

i18n.setLanguage('en');

const service = (): RestService => ({
  id: 'svc-new',
  name: 'Shop API',
  endpoints: ['http://127.0.0.1:9'],
  resources: [
    {
      id: 'res-new',
      name: '/orders',
      path: '/orders',
      params: [],
      methods: [
        {
          id: 'm-new',
          name: 'listOrders',
          method: 'GET',
          params: [],
          requests: [{ id: 'rq-new', name: 'Request 1', endpoint: 'http://127.0.0.1:9', params: [], headers: [], mediaType: '', body: '', timeoutMs: 60000 }],
        },
      ],
    },
  ],
});

const soapInterface = (): SoapInterface => ({
  id: 'if-new',
  name: 'LegacyBinding',
  soapVersion: '1.1',
  bindingName: '{urn:legacy}LegacyBinding',
  definitionUrl: 'file:///legacy.wsdl',
  endpoints: [],
  operations: [{ id: 'op-new', name: 'store', soapAction: '', requests: [{ id: 'sq-new', name: 'Request 1', endpoint: '', body: '<a/>', headers: [], timeoutMs: 60000 }] }],
});

async function setup(extra: Partial<ImportsHost> = {}) {
  const ws = new Workspace({ readProject: async () => sampleProject(), storage: undefined });
  await ws.files.open('/shop.velmora.yaml');
  const ui = new UiStore();
  const calls: { url: string; auth?: HostAuth }[] = [];
  const expand = vi.fn(async (_p: Project, _e: string | undefined, texts: string[]) => texts.map((text) => text.replace('${#Project#user}', 'max')));
  const host: Partial<ImportsHost> = {
    importLocation: async (url, auth) => {
      calls.push({ url, auth });
      if (url.includes('wsdl')) return { kind: 'wsdl', interfaces: [soapInterface()], definitions: { 'file:///legacy.wsdl': [{ url: 'file:///legacy.wsdl', content: '<d/>' }] } } satisfies LocationImport;
      if (url.includes('broken')) throw new Error('The OpenAPI file contains no paths with operations.');
      if (url.includes('partial')) return { kind: 'openapi', service: service(), report: ['Reference not readable, left empty: file:///m.yaml'] };
      return { kind: 'openapi', service: service() };
    },
    expand,
    openDialog: async () => null,
    ...extra,
  };
  const store = new ImportsStore(ws, host, ui);
  return { ws, ui, store, calls, expand };
}

describe('the import dialog', () => {
  it('shows each line of the report after the service is added', async () => {
    const { ws, ui, store } = await setup();
    store.openDialog();
    store.location = 'http://127.0.0.1:9/partial.yaml';
    await store.run();
    expect(ws.projects[0]!.project.restServices.some((s) => s.id === service().id)).toBe(true);
    expect(ui.toasts.map((toast) => toast.text)).toEqual(['Reference not readable, left empty: file:///m.yaml']);
  });

  it("opened from a project's menu imports into that project, whatever is selected meanwhile", async () => {
    const { ws, store } = await setup();
    const first = ws.projects[0]!;
    const other = ws.files.newProject();
    ws.selection.select(other.project.id);
    store.openDialog(first.project.id);
    store.location = 'http://127.0.0.1:9/api.yaml';
    await store.run();
    expect(first.project.restServices.map((s) => s.id)).toContain('svc-new');
    expect(other.project.restServices).toHaveLength(0);
    // Opened without a project (menu, Mod+I): the selection's project again.
    store.openDialog();
    store.location = 'http://127.0.0.1:9/legacy.wsdl';
    ws.selection.select(other.project.id);
    await store.run();
    expect(other.project.interfaces.map((i) => i.id)).toEqual(['if-new']);
  });

  it('adds an OpenAPI service to the selected project, expands and selects it, and closes', async () => {
    const { ws, store } = await setup();
    const entry = ws.projects[0]!;
    const before = entry.project.restServices.length;
    store.openDialog();
    expect(store.canRun).toBe(false);
    store.location = '  "http://127.0.0.1:9/api.yaml"  ';
    await store.run();
    expect(store.open).toBe(false);
    expect(entry.project.restServices).toHaveLength(before + 1);
    expect(entry.dirty).toBe(true);
    expect(ws.selection.selectedId).toBe('svc-new');
    expect(ws.selection.expanded.has('svc-new')).toBe(true);
    expect(ws.selection.expanded.has(entry.project.id)).toBe(true);
  });

  it('stores WSDL documents, gives the requests a copy of the unexpanded authentication and sends it expanded', async () => {
    const { ws, store, calls, expand } = await setup();
    const entry = ws.projects[0]!;
    store.openDialog();
    store.location = '/tmp/legacy.wsdl';
    store.owner.auth = { type: 'basic', username: '${#Project#user}', password: 'pw' };
    await store.run();
    expect(calls[0]?.auth).toEqual({ kind: 'basic', username: 'max', password: 'pw' });
    expect(expand).toHaveBeenCalledTimes(1);
    const iface = entry.project.interfaces.find((i) => i.id === 'if-new')!;
    expect(iface.operations[0]!.requests[0]!.auth).toEqual({ type: 'basic', username: '${#Project#user}', password: 'pw' });
    expect(entry.project.definitions['file:///legacy.wsdl']).toHaveLength(1);
    expect(ws.selection.selectedId).toBe('if-new');
  });

  it('sends credentials without keeping them when "also use" is off', async () => {
    const { ws, store, calls, expand } = await setup();
    store.openDialog();
    store.location = 'http://127.0.0.1:9/api.yaml';
    store.owner.auth = { type: 'bearer', token: 't0k' };
    store.apply = false;
    await store.run();
    expect(calls[0]?.auth).toEqual({ kind: 'bearer', token: 't0k' });
    expect(expand).not.toHaveBeenCalled();
    const added = ws.projects[0]!.project.restServices.find((s) => s.id === 'svc-new')!;
    expect(added.resources[0]!.methods[0]!.requests[0]!.auth).toBeUndefined();
  });

  it('shows a failure inside the dialog and leaves the project unchanged', async () => {
    const { ws, store } = await setup();
    const entry = ws.projects[0]!;
    const revision = entry.revision;
    store.openDialog();
    store.location = 'http://127.0.0.1:9/broken.yaml';
    await store.run();
    expect(store.open).toBe(true);
    expect(store.error).toBe('The OpenAPI file contains no paths with operations.');
    expect(store.busy).toBe(false);
    expect(entry.revision).toBe(revision);
  });

  it('imports a file chosen with "File …" at once, with the description filter', async () => {
    const openDialog = vi.fn(async () => '/specs/api.yaml');
    const { store, calls } = await setup({ openDialog });
    store.openDialog();
    await store.chooseFile();
    expect(openDialog).toHaveBeenCalledWith([{ name: 'WSDL / OpenAPI', extensions: ['wsdl', 'xml', 'json', 'yaml', 'yml', 'har'] }]);
    expect(calls.map((c) => c.url)).toEqual(['/specs/api.yaml']);
    expect(store.open).toBe(false);
  });

  it('creates a project when none is open', async () => {
    const { ws, store } = await setup();
    await ws.files.close(ws.projects[0]);
    await store.importLocation('http://127.0.0.1:9/api.yaml', undefined, true);
    expect(ws.projects).toHaveLength(1);
    expect(ws.projects[0]!.project.restServices.map((s) => s.name)).toEqual(['Shop API']);
  });
});

describe('collections and recordings', () => {
  it('adds what the engine gave, passes the choices and shows the report', async () => {
    const seen: unknown[] = [];
    const { ws, ui, store } = await setup({
      importLocation: async (_url, _auth, choices) => {
        seen.push(choices);
        return {
          kind: 'exchange',
          name: 'Shop',
          part: {
            properties: [{ name: 'baseUrl', value: 'http://new' }],
            environments: [{ id: 'env-new', name: 'Staging', properties: [] }],
            restServices: [service()],
            testSuites: [{ id: 'ts-new', name: 'Shop', properties: [], testCases: [] }],
            mockServices: [{ id: 'mk-new', name: 'Browser', port: 8088, path: '', operations: [] }],
          },
          imported: ['Shop: 1 request in 1 REST service'],
          skipped: ['1 script (pre-request and test scripts are not imported)'],
        } satisfies LocationImport;
      },
    });
    const project = ws.projects[0]!.project;
    project.properties.push({ name: 'baseUrl', value: 'http://old' });
    project.environments = [{ id: 'env-old', name: 'Staging', properties: [] }];
    project.mockServices.push({ id: 'mk-old', name: 'Other', port: 8088, path: '/mock', operations: [] });
    store.openDialog();
    store.location = '/tmp/shop.postman_collection.json';
    store.asTests = true;
    await store.run();
    expect(seen).toEqual([{ asTests: true, asMock: false }]);
    expect(store.open).toBe(false);
    expect(project.properties.filter((p) => p.name === 'baseUrl').map((p) => p.value)).toEqual(['http://new']);
    expect(project.environments.map((e) => e.name)).toEqual(['Staging', 'Staging 2']);
    expect(project.testSuites.at(-1)!.id).toBe('ts-new');
    expect(project.mockServices.at(-1)!.port).not.toBe(8088);
    expect(ws.selection.selectedId).toBe('svc-new');
    for (let i = 0; i < 50 && !ui.question; i++) await Promise.resolve();
    expect(ui.question?.title).toBe('Imported: Shop');
    expect(ui.question?.details).toEqual(['✓ Shop: 1 request in 1 REST service', '– 1 script (pre-request and test scripts are not imported)']);
    // Reopened, the choices start unset again.
    store.openDialog();
    expect([store.asTests, store.asMock]).toEqual([false, false]);
  });
});

describe('the SoapUI import', () => {
  it('opens the project unsaved under a unique name and shows the report', async () => {
    const converted = (): SoapUiImport => {
      const project = sampleProject();
      project.id = 'imported';
      return { project, imported: ['0 SOAP interfaces with 0 operations'], skipped: ['1 Groovy script (taken over, runnable after switching to JavaScript)'] };
    };
    const soapUiImport = vi.fn(async () => converted());
    const { ws, ui, store } = await setup({ soapUiImport, openDialog: async () => '/in/shop-soapui.xml' });
    const done = store.importSoapUi();
    for (let i = 0; i < 50 && !ui.question; i++) await Promise.resolve();
    expect(soapUiImport).toHaveBeenCalledWith('/in/shop-soapui.xml');
    const opened = ws.projects.find((e) => e.project.id === 'imported')!;
    expect(opened.path).toBeNull();
    expect(opened.dirty).toBe(true);
    expect(opened.project.name).toBe(`${ws.projects[0]!.project.name} 2`);
    expect(ui.question?.title).toBe(`“${opened.project.name}” imported`);
    expect(ui.question?.details).toEqual(['✓ 0 SOAP interfaces with 0 operations', '– 1 Groovy script (taken over, runnable after switching to JavaScript)']);
    ui.answer('ok');
    expect(await done).toBe(true);
  });

  it('ends quietly when the file dialog is cancelled', async () => {
    const soapUiImport = vi.fn();
    const { ws, store } = await setup({ soapUiImport });
    expect(await store.importSoapUi()).toBe(false);
    expect(soapUiImport).not.toHaveBeenCalled();
    expect(ws.projects).toHaveLength(1);
  });
});
