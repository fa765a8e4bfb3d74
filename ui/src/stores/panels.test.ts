import { describe, expect, it } from 'vitest';
import { memoryStorage } from './memoryStorage.test-util';
import { PanelsStore } from './panels.svelte';
import { storageKeys } from './workspace.svelte';

describe('panel folding', () => {
  it('reads and writes the stored values in their formats; bad values give the defaults', () => {
    const storage = memoryStorage({ [storageKeys.boardCollapsed]: '1', [storageKeys.collectionsClosed]: '{bad' });
    const panels = new PanelsStore(storage);
    expect([panels.boardCollapsed, panels.collectionsCollapsed, panels.closedCollections]).toEqual([true, false, []]);
    panels.toggleBoard();
    panels.toggleCollections();
    panels.toggleCollection('c1');
    panels.toggleCollection('c2');
    panels.toggleCollection('c1');
    expect(storage.data.get(storageKeys.boardCollapsed)).toBe('0');
    expect(storage.data.get(storageKeys.collectionsCollapsed)).toBe('true');
    expect(JSON.parse(storage.data.get(storageKeys.collectionsClosed)!)).toEqual(['c2']);
    expect(panels.isClosed('c2')).toBe(true);
  });
});
