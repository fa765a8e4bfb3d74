import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { NodeRef } from '../model/nodes';
import { ViewStore, viewKeys, type ViewWorkspace } from './view.svelte';
import { memoryStorage } from './memoryStorage.test-util';
import { sampleProject } from '../model/fixtures.test-util';
import type { Project } from '../model/records';
import { Workspace } from './workspace.svelte';

// A workspace of bare ids; selecting tells the store, as the store's effect does in the page.
function setup(ids: string[], storage = memoryStorage()) {
  const index = new Map<string, NodeRef>(ids.map((id) => [id, { kind: 'request' } as NodeRef]));
  const selection: ViewWorkspace['selection'] & { selectedId: string | null } = {
    selectedId: null,
    select(id) {
      this.selectedId = id;
      store.selectionChanged(id);
    },
  };
  const ws = { index, projects: [{}], selection };
  const store = new ViewStore(ws, storage);
  return { ws, store, index, storage };
}

const ids = (store: ViewStore) => store.tabs.map((t) => t.id + (t.pinned ? '*' : '')).join(' ');

describe('view store', () => {
  it('opens tabs beside the previous one, closes like the menu says and selects the neighbour', () => {
    const { ws, store } = setup(['a', 'b', 'c', 'd', 'e']);
    for (const id of ['a', 'b', 'c']) ws.selection.select(id);
    ws.selection.select('a');
    ws.selection.select('d');
    expect(ids(store)).toBe('a d b c');
    store.close('d');
    expect(ws.selection.selectedId).toBe('b');
    store.close('c');
    store.close('b');
    expect(ws.selection.selectedId).toBe('a');
    store.close('a');
    expect(ws.selection.selectedId).toBeNull();
  });

  it('close variants keep pinned tabs and select the given tab when the selection went', () => {
    const { ws, store } = setup(['a', 'b', 'c', 'd']);
    for (const id of ['a', 'b', 'c', 'd']) ws.selection.select(id);
    store.togglePin('c');
    expect(ids(store)).toBe('c* a b d');
    store.closeLeft('b');
    expect(ids(store)).toBe('c* b d');
    expect(ws.selection.selectedId).toBe('d');
    store.closeRight('b');
    expect(ids(store)).toBe('c* b');
    expect(ws.selection.selectedId).toBe('b');
    ws.selection.select('a');
    store.closeOthers('b');
    expect(ids(store)).toBe('c* b');
    expect(ws.selection.selectedId).toBe('b');
    store.closeAll();
    expect(ids(store)).toBe('c*');
    expect(ws.selection.selectedId).toBe('c');
  });

  it('cycles through the tabs both ways and refuses moves across the pinned boundary', () => {
    const { ws, store } = setup(['a', 'b', 'c']);
    for (const id of ['a', 'b', 'c']) ws.selection.select(id);
    store.cycle(1);
    expect(ws.selection.selectedId).toBe('a');
    store.cycle(-1);
    expect(ws.selection.selectedId).toBe('c');
    store.togglePin('a');
    expect(store.move(0, 2)).toBe(false);
    expect(store.move(1, 2)).toBe(true);
    expect(ids(store)).toBe('a* c b');
  });

  it('history steps skip deleted nodes, do not record themselves and disable when nothing is left', () => {
    const { ws, store, index } = setup(['a', 'b', 'c']);
    for (const id of ['a', 'b', 'c']) ws.selection.select(id);
    index.delete('b');
    store.go(-1);
    expect(ws.selection.selectedId).toBe('a');
    expect(store.history.entries).toEqual(['a', 'b', 'c']);
    store.go(1);
    expect(ws.selection.selectedId).toBe('c');
    index.delete('a');
    flushSync();
    store.go(-1);
    expect(ws.selection.selectedId).toBe('c');
  });

  it('keeps no tabs with tabs off, drops vanished ones and persists the list and switches', () => {
    const { ws, store, index, storage } = setup(['a', 'b']);
    store.setShowTabs(false);
    ws.selection.select('a');
    expect(store.tabs).toEqual([]);
    store.setShowTabs(true);
    ws.selection.select('b');
    store.togglePin('b');
    index.delete('b');
    store.indexChanged();
    expect(store.tabs).toEqual([]);
    ws.selection.select('a');
    expect(JSON.parse(storage.getItem(viewKeys.tabs)!)).toEqual([{ id: 'a' }]);
    expect(storage.getItem(viewKeys.showTabs)).toBe('true');
    const again = setup(['a'], storage);
    expect(again.store.tabs).toEqual([{ id: 'a' }]);
  });

  it.each([
    ['garbage', '{not json', []],
    ['a non-list', '{"id":"a"}', []],
    ['entries without ids', '[{"x":1}]', []],
    ['a pinned flag', '[{"id":"a","pinned":true,"extra":1},{"id":"b","pinned":false}]', [{ id: 'a', pinned: true }, { id: 'b' }]],
  ])('reads %s from storage', (_, stored, expected) => {
    const storage = memoryStorage();
    storage.setItem(viewKeys.tabs, stored);
    storage.setItem(viewKeys.showBoard, '"yes"');
    const { store } = setup([], storage);
    expect(store.tabs).toEqual(expected);
    expect(store.showBoard).toBe(true);
  });

  it('limits the sidebar to 200..520 pixels', () => {
    const { store } = setup([]);
    for (const [x, width] of [
      [10, 200],
      [333.4, 333],
      [900, 520],
    ])
      expect((store.resizeSidebar(x!), store.sidebarWidth)).toBe(width);
  });
});

describe('tabs across a restart', () => {
  // The sample project with every id numbered, so three of them can be open at once.
  const numbered = (n: number): Project => JSON.parse(JSON.stringify(sampleProject()).replace(/"id":"([^"]+)"/g, `"id":"$1-${n}"`)) as Project;

  it('brings back every tab of every reopened project, in order', async () => {
    const storage = memoryStorage();
    const files: Record<string, Project> = { '/a.yaml': numbered(1), '/b.yaml': numbered(2), '/c.yaml': numbered(3) };
    storage.setItem('velmora.openProjects', JSON.stringify(Object.keys(files)));
    const stored = ['r2-3', 'tc1-1', 'r1-2', 'st1-3', 'p1-2', 'rr1-1', 'r3-1'];
    storage.setItem(viewKeys.tabs, JSON.stringify(stored.map((id) => ({ id }))));
    const ws = new Workspace({ readProject: (path) => new Promise((done) => setTimeout(() => done(files[path]!), 1)), storage });
    const store = new ViewStore(ws, storage);
    const stop = store.start();
    try {
      await ws.files.restoreOpen();
      flushSync();
      expect(store.tabs.map((tab) => tab.id)).toEqual(stored);
      // A tab whose node is gone after the restore still goes.
      ws.nodes.delete('r3-1');
      flushSync();
      expect(store.tabs.map((tab) => tab.id).slice(0, 6)).toEqual(stored.slice(0, -1));
      expect(store.tabs.some((tab) => tab.id === 'r3-1')).toBe(false);
    } finally {
      stop();
    }
  });
});
