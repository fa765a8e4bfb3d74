import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { CollectionsStore } from './collections.svelte';
import { setup } from './workspace/workspace.test-util';
import { sampleProject } from '../model/fixtures.test-util';

i18n.setLanguage('en');

describe('collections', () => {
  it('view records show deleted nodes as missing; operations edit the project', async () => {
    const { ws } = setup({ files: { '/a': sampleProject() } });
    await ws.files.open('/a');
    const store = new CollectionsStore(ws);
    const [view] = store.collections;
    expect(view!.items.map((i) => [i.nodeId, i.label, i.missing])).toEqual([
      ['r2', 'Request 2', false],
      ['gone', 'Deleted entry', true],
    ]);
    store.open(view!.items[1]!);
    expect(ws.selection.selectedId).toBe('p1');
    store.open(view!.items[0]!);
    expect(ws.selection.selectedId).toBe('r2');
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
