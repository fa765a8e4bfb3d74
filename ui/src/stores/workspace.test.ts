import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { unchanged } from './workspace.svelte';
import { opened } from './workspace/workspace.test-util';

i18n.setLanguage('en');

describe('editing through the workspace', () => {
  it('an edit runs on the node, marks the project dirty and rebuilds the index; no change or no node: clean', async () => {
    const { ws } = await opened();
    const entry = ws.projects[0]!;
    expect(ws.edit('op1', () => unchanged)).toBeUndefined();
    expect(ws.edit('gone', () => 'never run')).toBeUndefined();
    expect(entry).toMatchObject({ dirty: false, revision: 0 });
    const added = ws.edit('op1', ({ operation }) => {
      operation!.requests.push({ ...operation!.requests[0]!, id: 'added', name: 'Added' });
      return operation!.requests.length;
    });
    expect(added).toBe(4);
    // False is a value like any other (a change may assign it and return it).
    entry.dirty = false;
    expect(ws.edit('r1', () => false)).toBe(false);
    expect(entry.dirty).toBe(true);
    expect(entry.dirty).toBe(true);
    expect(ws.index.get('added')?.kind).toBe('request');
  });
});
