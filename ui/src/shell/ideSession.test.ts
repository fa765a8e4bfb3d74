import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import { UiStore } from '../stores/ui.svelte';
import { Workspace } from '../stores/workspace.svelte';
import type { IdeBridge } from '../bridge/ide';
import { IdeSession, type IdeDeps, type IdeNode } from './ideSession.svelte';

i18n.setLanguage('en');

// A bridge as an IDE plug-in would place it, recording every call in order.
function fakeBridge(members: Partial<IdeBridge> = {}, answers: Record<string, unknown> = {}) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const calls: [string, Record<string, unknown>][] = [];
  const bridge: IdeBridge = {
    call: async (command, args) => {
      calls.push([command, args]);
      return answers[command] ?? null;
    },
    on: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    ...members,
  };
  return { bridge, handlers, calls, names: () => calls.map(([name]) => name) };
}

function setup(members: Partial<IdeBridge> = {}, answers: Record<string, unknown> = {}) {
  const fake = fakeBridge(members, answers);
  const ui = new UiStore();
  const ws = new Workspace(
    {
      storage: undefined,
      readProject: async () => sampleProject(),
      writeProject: async () => null,
      openDialog: async () => null,
      saveDialog: async () => null,
      ide: { call: fake.bridge.call, view: members.view },
    },
    ui,
  );
  const order: string[] = [];
  const deps: IdeDeps = {
    ws,
    ui,
    treeSettings: { singleClickOpen: false, singleClickExpand: false },
    keyAction: vi.fn(() => true),
    editorKey: vi.fn(),
    reveal: vi.fn(),
    rename: vi.fn(),
    newRest: vi.fn(),
    closeCurrentTab: vi.fn(() => false),
    openImportDialog: vi.fn(),
    importSoapUi: vi.fn(async () => true),
    importLocation: vi.fn(async () => {}),
    startMocks: vi.fn(async () => void order.push('mocks')),
    selectedText: () => 'needle',
    ready: vi.fn(() => void order.push('ready')),
    frames: async () => void order.push('frames'),
  };
  const session = new IdeSession(fake.bridge, deps);
  return { ...fake, ui, ws, deps, session, order };
}

async function until(check: () => boolean) {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

afterEach(() => vi.useRealTimers());

describe('start-up in an IDE', () => {
  it('opens the project, selects the detail node, waits two frames, reports ui_ready, then starts the mocks', async () => {
    const { session, ws, names, order, deps } = setup({ projectPath: '/p.velmora.yaml', view: 'detail', nodeId: 'r2' });
    session.start();
    await until(() => order.includes('mocks'));
    expect(ws.projects.map((entry) => entry.path)).toEqual(['/p.velmora.yaml']);
    expect(ws.selection.selectedId).toBe('r2');
    expect(names().filter((name) => name === 'ui_ready')).toHaveLength(1);
    expect(order).toEqual(['frames', 'ready', 'mocks']);
    expect(deps.importSoapUi).not.toHaveBeenCalled();
  });

  it('shows the page even when the IDE never answers ui_ready', async () => {
    const s = setup();
    const call = s.bridge.call;
    s.bridge.call = (command, args) => (command === 'ui_ready' ? new Promise(() => {}) : call(command, args));
    s.session.start();
    await until(() => s.order.includes('mocks'));
    expect(s.order).toEqual(['frames', 'ready', 'mocks']);
  });

  it('imports the SoapUI file into the project path instead of opening it', async () => {
    const { session, ws, names, deps } = setup({ projectPath: '/p.velmora.yaml', importFrom: '/soapui.xml' });
    session.start();
    await until(() => names().includes('ui_ready'));
    expect(deps.importSoapUi).toHaveBeenCalledWith('/soapui.xml', '/p.velmora.yaml');
    expect(ws.projects).toHaveLength(0);
  });

  it('without a path reports ready at once; a failing open becomes an error toast and ready still follows', async () => {
    const plain = setup();
    plain.session.start();
    await until(() => plain.names().includes('ui_ready'));
    expect(plain.names()).toEqual(['ui_ready']);

    const failing = setup({ projectPath: '/missing.yaml' });
    failing.ws.host.readProject = async () => {
      throw new Error('Datei nicht gefunden');
    };
    failing.session.start();
    await until(() => failing.names().includes('ui_ready'));
    expect(failing.ui.toasts.map((toast) => [toast.kind, toast.text])).toEqual([['error', 'Datei nicht gefunden']]);
  });
});

describe('bridge events', () => {
  it('reveal-node selects and reveals existing nodes; sidebar-settings merges only the two switches', async () => {
    const { session, handlers, ws, deps, names } = setup({ projectPath: '/p.velmora.yaml', sidebar: { singleClickOpen: true } });
    session.start();
    await until(() => names().includes('ui_ready'));
    expect(deps.treeSettings).toEqual({ singleClickOpen: true, singleClickExpand: false });
    handlers.get('sidebar-settings')!({ singleClickExpand: true, singleClickOpen: 'yes', other: 1 });
    expect(deps.treeSettings).toEqual({ singleClickOpen: true, singleClickExpand: true });

    handlers.get('reveal-node')!({ nodeId: 'st1' });
    handlers.get('reveal-node')!('gone');
    expect(ws.selection.selectedId).toBe('st1');
    expect(deps.reveal).toHaveBeenCalledTimes(1);
  });

  it('reload-project reads the bridge project again; stopping removes every handler', async () => {
    const { session, handlers, ws, names } = setup({ projectPath: '/p.velmora.yaml' });
    const stop = session.start();
    await until(() => names().includes('ui_ready'));
    const read = vi.spyOn(ws.host, 'readProject');
    handlers.get('reload-project')!({});
    await until(() => read.mock.calls.length > 0);
    expect(read).toHaveBeenCalledWith('/p.velmora.yaml');
    stop();
    expect(handlers.size).toBe(0);
  });
});

describe('named actions', () => {
  type Case = [action: string, check: (s: ReturnType<typeof setup>) => unknown];
  const cases: Case[] = [
    ['back', (s) => expect(s.deps.keyAction).toHaveBeenCalledWith('back')],
    ['nextTab', (s) => expect(s.deps.keyAction).toHaveBeenCalledWith('nextTab')],
    ['quickOpen', (s) => expect(s.deps.keyAction).toHaveBeenCalledWith('quickOpen')],
    ['focusEditor', (s) => expect(s.deps.keyAction).toHaveBeenCalledWith('focusEditor')],
    ['send', (s) => expect(s.deps.editorKey).toHaveBeenCalledWith('send')],
    ['jumpToStart', (s) => expect(s.deps.editorKey).toHaveBeenCalledWith('jumpToStart')],
    ['newRest', (s) => expect(s.deps.newRest).toHaveBeenCalled()],
    ['rename', (s) => expect(s.deps.rename).toHaveBeenCalled()],
    ['importWsdl', (s) => expect(s.deps.openImportDialog).toHaveBeenCalled()],
    ['findInFiles', (s) => expect(s.calls).toContainEqual(['find_in_files', { text: 'needle' }])],
    ['closeTab', (s) => expect(s.names()).toContain('close_editor')],
  ];
  it.each(cases)('%s reaches its handler', async (action, check) => {
    const s = setup();
    await s.session.shortcut(action);
    check(s);
  });

  it('closeTab closes the current tab when there is one, else asks the IDE to close the editor', async () => {
    const s = setup();
    vi.mocked(s.deps.closeCurrentTab).mockReturnValue(true);
    await s.session.shortcut('closeTab');
    expect(s.names()).not.toContain('close_editor');
  });

  it('while a question is open only select all, undo and redo pass', async () => {
    const s = setup();
    void s.ui.ask({ title: 'Q', message: '', buttons: [{ value: 'ok', label: 'OK' }] });
    await until(() => s.ui.question !== null);
    for (const action of ['back', 'send', 'findInFiles', 'selectAll', 'undo', 'redo']) await s.session.shortcut(action);
    expect(s.deps.keyAction).not.toHaveBeenCalled();
    expect(vi.mocked(s.deps.editorKey).mock.calls.map(([action]) => action)).toEqual(['selectAll', 'undo', 'redo']);
    expect(s.names()).toEqual([]);
  });

  it('rename in the detail view asks the IDE for the name of its node, never for an operation', async () => {
    const s = setup({ projectPath: '/p.velmora.yaml', view: 'detail', nodeId: 'r2' }, { input_dialog: 'Renamed' });
    s.session.start();
    await until(() => s.names().includes('ui_ready'));
    await s.session.shortcut('rename');
    expect(s.calls).toContainEqual(['input_dialog', { title: 'Rename', value: 'Request 2' }]);
    expect(s.ws.index.get('r2')?.request?.name).toBe('Renamed');

    // A REST method is shown by its HTTP method, but the field starts with its name.
    const method = setup({ projectPath: '/p.velmora.yaml', view: 'detail', nodeId: 'm1' }, { input_dialog: 'All pets' });
    method.session.start();
    await until(() => method.names().includes('ui_ready'));
    method.ws.index.get('m1')!.restMethod!.name = 'List';
    await method.session.shortcut('rename');
    expect(method.calls).toContainEqual(['input_dialog', { title: 'Rename', value: 'List' }]);
    expect(method.ws.index.get('m1')?.restMethod?.name).toBe('All pets');

    const operation = setup({ projectPath: '/p.velmora.yaml', view: 'detail', nodeId: 'op1' }, { input_dialog: 'X' });
    operation.session.start();
    await until(() => operation.names().includes('ui_ready'));
    await operation.session.shortcut('rename');
    expect(operation.names()).not.toContain('input_dialog');
    expect(operation.deps.rename).not.toHaveBeenCalled();
  });

  it('importing in the nav view takes the IDE dialog answer; a cancelled dialog imports nothing', async () => {
    const auth = { type: 'basic', username: 'u', password: 'p' };
    const s = setup({ view: 'nav' }, { import_dialog: { location: 'http://svc/?wsdl', auth, apply: false } });
    await s.session.shortcut('importWsdl');
    expect(s.deps.importLocation).toHaveBeenCalledWith('http://svc/?wsdl', auth, false);
    expect(s.deps.openImportDialog).not.toHaveBeenCalled();

    const cancelled = setup({ view: 'nav' }, { import_dialog: null });
    await cancelled.session.shortcut('importWsdl');
    expect(cancelled.deps.importLocation).not.toHaveBeenCalled();
  });

  it('a failing action becomes an error toast', async () => {
    const s = setup({}, {});
    s.bridge.call = async () => Promise.reject(new Error('IDE says no'));
    await s.session.shortcut('findInFiles');
    expect(s.ui.toasts.map((toast) => toast.text)).toEqual(['IDE says no']);
  });
});

describe('the nav view feeds the IDE tree', () => {
  it('sends all nodes once the index has been quiet for 300 ms, and opens nodes with their record', async () => {
    vi.useFakeTimers();
    const s = setup({ view: 'nav' });
    s.session.start();
    flushSync();
    s.ws.files.openUnsaved(sampleProject('p1'));
    flushSync();
    vi.advanceTimersByTime(200);
    s.ws.nodes.rename('r1', 'First');
    flushSync();
    vi.advanceTimersByTime(299);
    expect(s.names().filter((name) => name === 'sidebar_nodes')).toEqual([]);
    vi.advanceTimersByTime(1);
    const sent = s.calls.filter(([name]) => name === 'sidebar_nodes');
    expect(sent).toHaveLength(1);
    const nodes = sent[0]![1]['nodes'] as IdeNode[];
    expect(nodes.find((node) => node.id === 'r1')?.name).toBe('First');
    expect(nodes.find((node) => node.id === 'r2')).toEqual({ id: 'r2', name: 'Request 2', method: null, kind: 'request', path: ['OrderBinding', 'GetOrder'] });

    s.session.openNode('r2', true);
    expect(s.calls.at(-1)).toEqual(['open_node', { id: 'r2', name: 'Request 2', method: null, kind: 'request', path: ['OrderBinding', 'GetOrder'], preview: true }]);
    vi.useRealTimers();
  });

  it('other views send no node list', async () => {
    vi.useFakeTimers();
    const s = setup({ view: 'full' });
    s.session.start();
    s.ws.files.openUnsaved(sampleProject());
    flushSync();
    vi.advanceTimersByTime(1000);
    expect(s.names()).not.toContain('sidebar_nodes');
  });
});
