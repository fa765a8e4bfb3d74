import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import type { Project } from '../model/records';
import { CollectionsStore } from './collections.svelte';
import { memoryStorage } from './memoryStorage.test-util';
import { UiStore } from './ui.svelte';
import { storageKeys, Workspace, type WorkspaceHost } from './workspace.svelte';

i18n.setLanguage('en');

// A fake file system of projects by path, and scripted dialogs.
function setup(options: { files?: Record<string, Project>; storage?: Record<string, string>; ide?: WorkspaceHost['ide'] } = {}) {
  const files = new Map(Object.entries(options.files ?? {}));
  const written: { path: string; project: Project }[] = [];
  const dialogs = { open: vi.fn(async (): Promise<string | null> => null), save: vi.fn(async (_d: string | null): Promise<string | null> => null) };
  const storage = memoryStorage(options.storage);
  let failWrite: string | null = null;
  const host: Partial<WorkspaceHost> = {
    readProject: async (path) => {
      const project = files.get(path);
      if (!project) throw new Error(`Datei nicht gefunden: ${path}`);
      return structuredClone(project);
    },
    writeProject: async (path, project) => {
      if (failWrite) throw new Error(failWrite);
      written.push({ path, project });
      files.set(path, structuredClone(project));
      return null;
    },
    openDialog: () => dialogs.open(),
    saveDialog: (defaultPath) => dialogs.save(defaultPath),
    storage,
    ide: options.ide,
  };
  const ui = new UiStore();
  const ws = new Workspace(host, ui);
  return { ws, ui, files, written, dialogs, storage, failWrites: (text: string | null) => (failWrite = text) };
}

// Waits for the next question and answers it.
async function answerNext(ui: UiStore, value: string): Promise<void> {
  for (let i = 0; i < 50 && !ui.question; i++) await Promise.resolve();
  expect(ui.question).not.toBeNull();
  ui.answer(value);
}

const openPaths = (storage: { data: Map<string, string> }) => JSON.parse(storage.data.get(storageKeys.openProjects) ?? '[]');

describe('open, save, close', () => {
  it('new projects are dirty, selected, expanded and uniquely named', () => {
    const { ws } = setup();
    ws.newProject();
    const second = ws.newProject();
    expect(ws.projects.map((e) => e.project.name)).toEqual(['New project', 'New project 2']);
    expect(second.dirty).toBe(true);
    expect(ws.selectedId).toBe(second.project.id);
    expect(ws.expanded.has(second.project.id)).toBe(true);
    expect(ws.hasUnsavedChanges).toBe(true);
  });

  it('a project from text opens clean; a change in place that is not an edit rebuilds the index and keeps it clean', () => {
    const { ws } = setup();
    const entry = ws.openUnsaved(sampleProject());
    expect(entry.dirty).toBe(false);
    const mock = entry.project.mockServices[0]!;
    mock.name = 'Moved mock';
    ws.refresh(entry.project.id);
    expect(entry.revision).toBe(1);
    expect(entry.dirty).toBe(false);
    expect(ws.hasUnsavedChanges).toBe(false);
    expect(ws.index.get(mock.id)?.mock?.name).toBe('Moved mock');
  });

  it('opening: dialog cancelled, same path again, copy under another name', async () => {
    const { ws, dialogs, storage } = setup({ files: { '/a.velmora.yaml': sampleProject(), '/copy.velmora.yaml': sampleProject() } });
    expect(await ws.openProject()).toBe(false);
    dialogs.open.mockResolvedValueOnce('/a.velmora.yaml');
    expect(await ws.openProject()).toBe(true);
    expect(ws.projects[0]).toMatchObject({ path: '/a.velmora.yaml', dirty: false });
    ws.select('r1');
    expect(await ws.openProject('/a.velmora.yaml')).toBe(true);
    expect(ws.projects).toHaveLength(1);
    expect(ws.selectedId).toBe('p1');
    await expect(ws.openProject('/copy.velmora.yaml')).rejects.toThrow('“Shop” is already open (possibly as a copy under another file name).');
    await expect(ws.openProject('/missing.velmora.yaml')).rejects.toThrow('Datei nicht gefunden');
    expect(ws.projects).toHaveLength(1);
    expect(openPaths(storage)).toEqual(['/a.velmora.yaml']);
  });

  it.each([
    ['orders', 'orders.velmora.yaml'],
    ['orders.yml', 'orders.yml'],
    ['orders.yaml', 'orders.yaml'],
  ])('save-as with the chosen name %j writes %j', async (chosen, expected) => {
    const { ws, dialogs, written, ui } = setup();
    const entry = ws.newProject();
    entry.project.name = 'A/B: "C"';
    dialogs.save.mockResolvedValueOnce(chosen);
    expect(await ws.saveProject(entry)).toBe(true);
    expect(dialogs.save).toHaveBeenCalledWith('A-B- -C-.velmora.yaml');
    expect(written.map((w) => w.path)).toEqual([expected]);
    expect(entry).toMatchObject({ path: expected, dirty: false });
    expect(ui.toasts.map((x) => x.text)).toEqual(['“A/B: "C"” saved']);
  });

  it('a failed save leaves the project dirty with its old path; a cancelled dialog saves nothing', async () => {
    const { ws, dialogs, written, failWrites } = setup({ files: { '/a.velmora.yaml': sampleProject() } });
    await ws.openProject('/a.velmora.yaml');
    const entry = ws.projects[0]!;
    ws.rename('r1', 'Renamed');
    expect(entry.dirty).toBe(true);
    failWrites('Schreiben fehlgeschlagen');
    dialogs.save.mockResolvedValueOnce('/b.velmora.yaml');
    await expect(ws.saveProject(entry, true)).rejects.toThrow('Schreiben fehlgeschlagen');
    expect(entry).toMatchObject({ path: '/a.velmora.yaml', dirty: true });
    failWrites(null);
    expect(await ws.saveProject(entry, true)).toBe(false);
    expect(await ws.saveProject(entry)).toBe(true);
    expect(written[0]!.project.interfaces[0]!.operations[0]!.requests[0]!.name).toBe('Renamed');
  });

  it('an edit made while the file is being written keeps the project unsaved', async () => {
    const { ws } = setup({ files: { '/a.velmora.yaml': sampleProject() } });
    await ws.openProject('/a.velmora.yaml');
    const entry = ws.projects[0]!;
    let finish = (): void => {};
    const slow = vi.fn(() => new Promise<null>((resolve) => (finish = () => resolve(null))));
    ws.host.writeProject = slow;
    ws.rename('r1', 'First');
    const saving = ws.saveProject(entry);
    ws.rename('r1', 'Second');
    finish();
    expect(await saving).toBe(true);
    expect(entry.dirty).toBe(true);
    // A save with no edit in between clears it.
    const again = ws.saveProject(entry);
    finish();
    expect(await again).toBe(true);
    expect(entry.dirty).toBe(false);
  });

  it('saving with nothing open returns false', async () => {
    expect(await setup().ws.saveProject()).toBe(false);
  });

  it('closing a dirty project: cancel keeps it, save-then-cancel keeps it, don\'t save closes it', async () => {
    const { ws, ui, dialogs } = setup();
    const entry = ws.newProject();
    const cancel = ws.closeProject(entry);
    await answerNext(ui, 'cancel');
    expect(await cancel).toBe(false);
    const saveCancelled = ws.closeProject(entry);
    expect(ui.question).toBeNull();
    await answerNext(ui, 'save');
    expect(await saveCancelled).toBe(false);
    expect(dialogs.save).toHaveBeenCalledTimes(1);
    expect(ws.projects).toHaveLength(1);
    // An answer that is none of the buttons keeps the changes.
    const dismissed = ws.closeProject(entry);
    await answerNext(ui, '');
    expect(await dismissed).toBe(false);
    expect(ws.projects).toHaveLength(1);
    const discard = ws.closeProject(entry);
    await answerNext(ui, 'discard');
    expect(await discard).toBe(true);
    expect(ws.projects).toHaveLength(0);
    expect(ws.selectedId).toBeNull();
  });

  it('the question names the project and offers save, don\'t save, cancel', async () => {
    // Nothing unsaved: no question at all.
    const { ws, ui, files } = setup({ files: { '/a': sampleProject('a') } });
    await ws.openProject('/a');
    expect(files.size).toBe(1);
    expect(await ws.confirmClose(ws.projects)).toBe(true);
    expect(ui.question).toBeNull();
    const { ws: ws2, ui: ui2 } = setup();
    ws2.newProject();
    void ws2.confirmClose(ws2.projects);
    for (let i = 0; i < 10 && !ui2.question; i++) await Promise.resolve();
    expect(ui2.question).toMatchObject({
      title: 'Save changes to “New project”?',
      message: "Your changes will be lost if you don't save them.",
      buttons: [
        { value: 'save', label: 'Save', style: 'primary' },
        { value: 'discard', label: "Don't save", style: 'danger' },
        { value: 'cancel', label: 'Cancel' },
      ],
    });
  });

  it('closing moves the selection to the project now at the same position, else the last', async () => {
    const files = { '/a': sampleProject('a'), '/b': sampleProject('b'), '/c': sampleProject('c') };
    for (const [, p] of Object.entries(files)) p.interfaces = [];
    const { ws, storage } = setup({ files });
    for (const path of ['/a', '/b', '/c']) await ws.openProject(path);
    ws.select('b');
    await ws.closeProject();
    expect(ws.selectedId).toBe('c');
    await ws.closeProject();
    expect(ws.selectedId).toBe('a');
    expect(openPaths(storage)).toEqual(['/a']);
  });

  it('restoring reopens the stored paths in order and drops the ones that fail', async () => {
    const a = sampleProject('a');
    const b = sampleProject('b');
    b.interfaces = [];
    b.restServices = [];
    b.testSuites = [];
    b.mockServices = [];
    const { ws, ui, storage } = setup({
      files: { '/a': a, '/b': b },
      storage: { [storageKeys.openProjects]: JSON.stringify(['/b', '/gone', '/a']) },
    });
    await ws.restoreOpenProjects();
    expect(ws.projects.map((e) => e.path)).toEqual(['/b', '/a']);
    expect(ui.toasts.map((x) => [x.kind, x.text])).toEqual([['error', 'Couldn\'t open project: /gone\nDatei nicht gefunden: /gone']]);
    expect(openPaths(storage)).toEqual(['/b', '/a']);
  });

  it('invalid stored paths count as none', async () => {
    const { ws } = setup({ storage: { [storageKeys.openProjects]: '{not json' } });
    await ws.restoreOpenProjects();
    expect(ws.projects).toHaveLength(0);
  });

  it('reloading replaces the project and keeps expansion and selection that still exist', async () => {
    const { ws, files } = setup({ files: { '/a': sampleProject() } });
    await ws.openProject('/a');
    ws.toggle('if1', true);
    ws.toggle('s1', true);
    ws.select('r2');
    const changed = sampleProject();
    changed.testSuites = [];
    files.set('/a', changed);
    await ws.reloadProject('/a');
    expect(ws.projects).toHaveLength(1);
    expect(ws.projects[0]!.dirty).toBe(false);
    expect([...ws.expanded].sort()).toEqual(['if1', 'p1']);
    expect(ws.selectedId).toBe('r2');
  });
});

describe('editing through the store', () => {
  async function opened() {
    const s = setup({ files: { '/a': sampleProject() } });
    await s.ws.openProject('/a');
    return s;
  }

  it('delete drops the exchange and moves the selection', async () => {
    const { ws } = await opened();
    ws.responses.set('r2', { status: 200 });
    ws.select('r2');
    expect(ws.deleteNode('r2')).toBe(true);
    expect(ws.selectedId).toBe('r3');
    expect(ws.responses.has('r2')).toBe(false);
    expect(ws.index.has('r2')).toBe(false);
    expect(ws.projects[0]!.dirty).toBe(true);
    expect(ws.deleteNode('r4')).toBe(true);
    expect(ws.selectedId).toBe('op2');
    expect(ws.deleteNode('p1')).toBe(false);
  });

  it('addRequest names, expands and selects; duplicate selects the copy', async () => {
    const { ws } = await opened();
    const request = ws.addRequest('op1');
    expect(request.name).toBe('Request 4');
    expect(ws.expanded.has('op1')).toBe(true);
    expect(ws.selectedId).toBe(request.id);
    ws.duplicateRequest('r1');
    expect(ws.selected?.request?.name).toBe('Request 1 copy');
    expect(ws.projects[0]!.project.interfaces[0]!.operations[0]!.requests[1]!.id).toBe(ws.selectedId);
  });

  it('a new request gets a fresh sample, else the first request\'s body, else an empty body', async () => {
    const { ws } = await opened();
    const operation = ws.projects[0]!.project.interfaces[0]!.operations[0]!;
    operation.requests[0]!.body = '<first/>';
    const sample = vi.fn(async (): Promise<string> => '<fresh/>');
    ws.host.sampleMessage = sample;
    expect((await ws.newRequest('op1'))?.body).toBe('<fresh/>');
    expect(sample).toHaveBeenCalledWith('http://svc/orders?wsdl', 'GetOrder', 'request', '{urn:o}OrderBinding', [
      { url: 'http://svc/orders?wsdl', content: '<definitions/>' },
    ], ws.projects[0]!.project.id);
    expect(ws.selectedId).toBe(operation.requests.at(-1)!.id);
    sample.mockRejectedValueOnce(new Error('Not in the stored WSDL cache'));
    expect((await ws.newRequest('op1'))?.body).toBe('<first/>');
    // A description never stored is not fetched: the first request's body.
    const definitions = ws.projects[0]!.project.definitions;
    delete definitions['http://svc/orders?wsdl'];
    sample.mockClear();
    expect((await ws.newRequest('op1'))?.body).toBe('<first/>');
    expect(sample).not.toHaveBeenCalled();
    definitions['http://svc/orders?wsdl'] = [{ url: 'http://svc/orders?wsdl', content: '<definitions/>' }];
    operation.requests.splice(0);
    sample.mockRejectedValueOnce(new Error('The WSDL has no operation GetOrder.'));
    expect((await ws.newRequest('op1'))?.body).toBe('');
    expect(operation.requests).toHaveLength(1);
  });

  it('a new request is not added when its operation went away while the sample was written', async () => {
    const { ws } = await opened();
    let finish: (text: string) => void = () => {};
    ws.host.sampleMessage = () => new Promise((resolve) => (finish = resolve));
    const adding = ws.newRequest('op2');
    expect(ws.deleteNode('if1')).toBe(true);
    finish('<fresh/>');
    expect(await adding).toBeUndefined();
    expect(await ws.newRequest('gone')).toBeUndefined();
  });

  it('the board follows the project board, skipping other ids', async () => {
    const { ws } = await opened();
    ws.projects[0]!.project.board.push('st1');
    expect(ws.board.map((b) => [b.context, b.title])).toEqual([
      ['GetOrder', 'OrderBinding › GetOrder › Request 2'],
      ['GET /pets', 'Pets › GET /pets › Request 1'],
    ]);
    ws.toggleBoard('st1');
    ws.toggleBoard('r2');
    expect(ws.isOnBoard('r2')).toBe(false);
  });

  it('an id listed twice on the board (as a file may hold it) is one entry, and taking it off removes it', async () => {
    const { ws } = await opened();
    const board = ws.projects[0]!.project.board;
    board.push(board[0]!);
    expect(ws.board.map((b) => b.request.id)).toEqual(['r2', 'rr1']);
    ws.toggleBoard('r2', false);
    expect(ws.isOnBoard('r2')).toBe(false);
    expect(ws.board.map((b) => b.request.id)).toEqual(['rr1']);
  });

  it('a change reported by a view marks the project dirty and rebuilds the index', async () => {
    const { ws } = await opened();
    expect(ws.projects[0]!.dirty).toBe(false);
    const operation = ws.projects[0]!.project.interfaces[0]!.operations[0]!;
    operation.requests.push({ ...operation.requests[0]!, id: 'added', name: 'Added' });
    ws.touch('op1');
    expect(ws.projects[0]!.dirty).toBe(true);
    expect(ws.index.get('added')?.kind).toBe('request');
  });

  it('moving steps works only within the same case', async () => {
    const { ws } = await opened();
    expect(ws.moveStep('st3', 'st1', false)).toBe(true);
    expect(ws.projects[0]!.project.testSuites[0]!.testCases[0]!.steps.map((s) => s.id)).toEqual(['st3', 'st1', 'st2', 'st4']);
    expect(ws.moveStep('st3', 'lt1', false)).toBe(false);
  });

  it('the active environment is remembered and cleared when the environment goes', async () => {
    const { ws, storage } = await opened();
    ws.projects[0]!.project.environments = [{ id: 'e1', name: 'Test', properties: [] }];
    ws.setActiveEnvironment('p1', 'e1');
    expect(ws.activeEnvironment(ws.projects[0]!.project)).toBe('e1');
    ws.deleteEnvironment('p1', 'e1');
    expect(ws.projects[0]!.project.environments).toBeUndefined();
    expect(JSON.parse(storage.data.get(storageKeys.activeEnvironment)!)).toEqual({});
  });
});

describe('IDE mode', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function ideSetup(state: string | null = null) {
    const calls: [string, Record<string, unknown>][] = [];
    const ide = {
      view: 'full',
      call: async (command: string, args: Record<string, unknown>) => {
        calls.push([command, args]);
        return command === 'tree_state_get' ? state : null;
      },
    };
    return { ...setup({ files: { '/a': sampleProject() }, ide }), calls };
  }

  it('autosaves 300 ms after the last change and clears the flag', async () => {
    const { ws, written } = ideSetup();
    await ws.openProject('/a');
    ws.rename('r1', 'One');
    await vi.advanceTimersByTimeAsync(200);
    ws.rename('r1', 'Two');
    await vi.advanceTimersByTimeAsync(200);
    expect(written).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(150);
    expect(written).toHaveLength(1);
    expect(written[0]!.project.interfaces[0]!.operations[0]!.requests[0]!.name).toBe('Two');
    expect(ws.projects[0]!.dirty).toBe(false);
  });

  it('flushAutosave writes pending projects at once; failures become error toasts and keep dirty', async () => {
    const { ws, written, ui, failWrites } = ideSetup();
    await ws.openProject('/a');
    ws.rename('r1', 'One');
    await ws.flushAutosave();
    expect(written).toHaveLength(1);
    failWrites('Kein Platz');
    ws.rename('r1', 'Two');
    await vi.advanceTimersByTimeAsync(400);
    expect(ui.toasts.map((t) => t.text)).toEqual(['Kein Platz']);
    expect(ws.projects[0]!.dirty).toBe(true);
  });

  it('restores and sends the tree state', async () => {
    const { ws, calls } = ideSetup(JSON.stringify({ expanded: ['if1', 'nope'], selected: 'r3' }));
    await ws.openProject('/a');
    // Nothing is sent back before the stored state was read.
    expect(calls.map(([command]) => command)).toEqual(['tree_state_get']);
    expect(ws.expanded.has('if1')).toBe(true);
    expect(ws.expanded.has('nope')).toBe(false);
    expect(ws.selectedId).toBe('r3');
    calls.length = 0;
    ws.toggle('op1');
    expect(calls).toHaveLength(1);
    expect(calls[0]![0]).toBe('tree_state_set');
    expect(JSON.parse(calls[0]![1]['state'] as string)).toEqual({ expanded: expect.arrayContaining(['p1', 'if1', 'op1']), selected: 'r3' });
  });
});

describe('collections', () => {
  it('view records show deleted nodes as missing; operations edit the project', async () => {
    const { ws } = setup({ files: { '/a': sampleProject() } });
    await ws.openProject('/a');
    const store = new CollectionsStore(ws);
    const [view] = store.collections;
    expect(view!.items.map((i) => [i.nodeId, i.label, i.missing])).toEqual([
      ['r2', 'Request 2', false],
      ['gone', 'Deleted entry', true],
    ]);
    store.open(view!.items[1]!);
    expect(ws.selectedId).toBe('p1');
    store.open(view!.items[0]!);
    expect(ws.selectedId).toBe('r2');
    const created = store.create('New', 'st1');
    expect(created.items).toEqual(['st1']);
    store.add(created.id, 'st1');
    store.add(created.id, 'tc1');
    store.moveItem(created.id, 1, 0);
    expect(store.forNode('r1').map((c) => c.items)).toEqual([['r2', 'gone'], ['tc1', 'st1']]);
    store.removeItem('c1', 'gone');
    store.remove(created.id);
    expect(store.collections.map((c) => c.items.length)).toEqual([1]);
  });
});
