import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n/i18n.svelte';
import { sampleProject } from '../../model/fixtures.test-util';
import { storageKeys } from '../workspace.svelte';
import { answerNext, ideSetup, openPaths, setup } from './workspace.test-util';

i18n.setLanguage('en');

describe('open, save, close', () => {
  it('new projects are dirty, selected, expanded and uniquely named', () => {
    const { ws } = setup();
    ws.files.newProject();
    const second = ws.files.newProject();
    expect(ws.projects.map((e) => e.project.name)).toEqual(['New project', 'New project 2']);
    expect(second.dirty).toBe(true);
    expect(ws.selection.selectedId).toBe(second.project.id);
    expect(ws.selection.expanded.has(second.project.id)).toBe(true);
    expect(ws.files.hasUnsavedChanges).toBe(true);
  });

  it('a project from text opens clean; a change in place that is not an edit rebuilds the index and keeps it clean', () => {
    const { ws } = setup();
    const entry = ws.files.openUnsaved(sampleProject());
    expect(entry.dirty).toBe(false);
    const mock = entry.project.mockServices[0]!;
    mock.name = 'Moved mock';
    ws.refresh(entry.project.id);
    expect(entry.revision).toBe(1);
    expect(entry.dirty).toBe(false);
    expect(ws.files.hasUnsavedChanges).toBe(false);
    expect(ws.index.get(mock.id)?.mock?.name).toBe('Moved mock');
  });

  it('opening: dialog cancelled, same path again, copy under another name', async () => {
    const { ws, dialogs, storage } = setup({ files: { '/a.velmora.yaml': sampleProject(), '/copy.velmora.yaml': sampleProject() } });
    expect(await ws.files.open()).toBe(false);
    dialogs.open.mockResolvedValueOnce('/a.velmora.yaml');
    expect(await ws.files.open()).toBe(true);
    expect(ws.projects[0]).toMatchObject({ path: '/a.velmora.yaml', dirty: false });
    ws.selection.select('r1');
    expect(await ws.files.open('/a.velmora.yaml')).toBe(true);
    expect(ws.projects).toHaveLength(1);
    expect(ws.selection.selectedId).toBe('p1');
    await expect(ws.files.open('/copy.velmora.yaml')).rejects.toThrow('“Shop” is already open (possibly as a copy under another file name).');
    await expect(ws.files.open('/missing.velmora.yaml')).rejects.toThrow('Datei nicht gefunden');
    expect(ws.projects).toHaveLength(1);
    expect(openPaths(storage)).toEqual(['/a.velmora.yaml']);
  });

  it.each([
    ['orders', 'orders.velmora.yaml'],
    ['orders.yml', 'orders.yml'],
    ['orders.yaml', 'orders.yaml'],
  ])('save-as with the chosen name %j writes %j', async (chosen, expected) => {
    const { ws, dialogs, written, ui } = setup();
    const entry = ws.files.newProject();
    entry.project.name = 'A/B: "C"';
    dialogs.save.mockResolvedValueOnce(chosen);
    expect(await ws.files.save(entry)).toBe(true);
    expect(dialogs.save).toHaveBeenCalledWith('A-B- -C-.velmora.yaml');
    expect(written.map((w) => w.path)).toEqual([expected]);
    expect(entry).toMatchObject({ path: expected, dirty: false });
    expect(ui.toasts.map((x) => x.text)).toEqual(['“A/B: "C"” saved']);
  });

  it('a failed save leaves the project dirty with its old path; a cancelled dialog saves nothing', async () => {
    const { ws, dialogs, written, failWrites } = setup({ files: { '/a.velmora.yaml': sampleProject() } });
    await ws.files.open('/a.velmora.yaml');
    const entry = ws.projects[0]!;
    ws.nodes.rename('r1', 'Renamed');
    expect(entry.dirty).toBe(true);
    failWrites('Schreiben fehlgeschlagen');
    dialogs.save.mockResolvedValueOnce('/b.velmora.yaml');
    await expect(ws.files.save(entry, true)).rejects.toThrow('Schreiben fehlgeschlagen');
    expect(entry).toMatchObject({ path: '/a.velmora.yaml', dirty: true });
    failWrites(null);
    expect(await ws.files.save(entry, true)).toBe(false);
    expect(await ws.files.save(entry)).toBe(true);
    expect(written[0]!.project.interfaces[0]!.operations[0]!.requests[0]!.name).toBe('Renamed');
  });

  it('an edit made while the file is being written keeps the project unsaved', async () => {
    const { ws } = setup({ files: { '/a.velmora.yaml': sampleProject() } });
    await ws.files.open('/a.velmora.yaml');
    const entry = ws.projects[0]!;
    let finish = (): void => {};
    const slow = vi.fn(() => new Promise<null>((resolve) => (finish = () => resolve(null))));
    ws.host.writeProject = slow;
    ws.nodes.rename('r1', 'First');
    const saving = ws.files.save(entry);
    ws.nodes.rename('r1', 'Second');
    finish();
    expect(await saving).toBe(true);
    expect(entry.dirty).toBe(true);
    // A save with no edit in between clears it.
    const again = ws.files.save(entry);
    finish();
    expect(await again).toBe(true);
    expect(entry.dirty).toBe(false);
  });

  it('saving with nothing open returns false', async () => {
    expect(await setup().ws.files.save()).toBe(false);
  });

  it('closing a dirty project: cancel keeps it, save-then-cancel keeps it, don\'t save closes it', async () => {
    const { ws, ui, dialogs } = setup();
    const entry = ws.files.newProject();
    const cancel = ws.files.close(entry);
    await answerNext(ui, 'cancel');
    expect(await cancel).toBe(false);
    const saveCancelled = ws.files.close(entry);
    expect(ui.question).toBeNull();
    await answerNext(ui, 'save');
    expect(await saveCancelled).toBe(false);
    expect(dialogs.save).toHaveBeenCalledTimes(1);
    expect(ws.projects).toHaveLength(1);
    // An answer that is none of the buttons keeps the changes.
    const dismissed = ws.files.close(entry);
    await answerNext(ui, '');
    expect(await dismissed).toBe(false);
    expect(ws.projects).toHaveLength(1);
    const discard = ws.files.close(entry);
    await answerNext(ui, 'discard');
    expect(await discard).toBe(true);
    expect(ws.projects).toHaveLength(0);
    expect(ws.selection.selectedId).toBeNull();
  });

  it('the question names the project and offers save, don\'t save, cancel', async () => {
    // Nothing unsaved: no question at all.
    const { ws, ui, files } = setup({ files: { '/a': sampleProject('a') } });
    await ws.files.open('/a');
    expect(files.size).toBe(1);
    expect(await ws.files.confirmClose(ws.projects)).toBe(true);
    expect(ui.question).toBeNull();
    const { ws: ws2, ui: ui2 } = setup();
    ws2.files.newProject();
    void ws2.files.confirmClose(ws2.projects);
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
    for (const path of ['/a', '/b', '/c']) await ws.files.open(path);
    ws.selection.select('b');
    await ws.files.close();
    expect(ws.selection.selectedId).toBe('c');
    await ws.files.close();
    expect(ws.selection.selectedId).toBe('a');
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
    await ws.files.restoreOpen();
    expect(ws.projects.map((e) => e.path)).toEqual(['/b', '/a']);
    expect(ui.toasts.map((x) => [x.kind, x.text])).toEqual([['error', 'Couldn\'t open project: /gone\nDatei nicht gefunden: /gone']]);
    expect(openPaths(storage)).toEqual(['/b', '/a']);
  });

  it('invalid stored paths count as none', async () => {
    const { ws } = setup({ storage: { [storageKeys.openProjects]: '{not json' } });
    await ws.files.restoreOpen();
    expect(ws.projects).toHaveLength(0);
  });

  it('reloading replaces the project and keeps expansion and selection that still exist', async () => {
    const { ws, files } = setup({ files: { '/a': sampleProject() } });
    await ws.files.open('/a');
    ws.selection.toggle('if1', true);
    ws.selection.toggle('s1', true);
    ws.selection.select('r2');
    const changed = sampleProject();
    changed.testSuites = [];
    files.set('/a', changed);
    await ws.files.reload('/a');
    expect(ws.projects).toHaveLength(1);
    expect(ws.projects[0]!.dirty).toBe(false);
    expect([...ws.selection.expanded].sort()).toEqual(['if1', 'p1']);
    expect(ws.selection.selectedId).toBe('r2');
  });
});

describe('autosave in an IDE', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('autosaves 300 ms after the last change and clears the flag', async () => {
    const { ws, written } = ideSetup();
    await ws.files.open('/a');
    ws.nodes.rename('r1', 'One');
    await vi.advanceTimersByTimeAsync(200);
    ws.nodes.rename('r1', 'Two');
    await vi.advanceTimersByTimeAsync(200);
    expect(written).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(150);
    expect(written).toHaveLength(1);
    expect(written[0]!.project.interfaces[0]!.operations[0]!.requests[0]!.name).toBe('Two');
    expect(ws.projects[0]!.dirty).toBe(false);
  });

  it('flushAutosave writes pending projects at once; failures become error toasts and keep dirty', async () => {
    const { ws, written, ui, failWrites } = ideSetup();
    await ws.files.open('/a');
    ws.nodes.rename('r1', 'One');
    await ws.files.flushAutosave();
    expect(written).toHaveLength(1);
    failWrites('Kein Platz');
    ws.nodes.rename('r1', 'Two');
    await vi.advanceTimersByTimeAsync(400);
    expect(ui.toasts.map((t) => t.text)).toEqual(['Kein Platz']);
    expect(ws.projects[0]!.dirty).toBe(true);
  });
});
