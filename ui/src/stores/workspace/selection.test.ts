import { describe, expect, it } from 'vitest';
import { i18n } from '../../i18n/i18n.svelte';
import { ideSetup } from './workspace.test-util';

i18n.setLanguage('en');

describe('selection in an IDE', () => {
  it('restores and sends the tree state', async () => {
    const { ws, calls } = ideSetup(JSON.stringify({ expanded: ['if1', 'nope'], selected: 'r3' }));
    await ws.files.open('/a');
    // Nothing is sent back before the stored state was read.
    expect(calls.map(([command]) => command)).toEqual(['tree_state_get']);
    expect(ws.selection.expanded.has('if1')).toBe(true);
    expect(ws.selection.expanded.has('nope')).toBe(false);
    expect(ws.selection.selectedId).toBe('r3');
    calls.length = 0;
    ws.selection.toggle('op1');
    expect(calls).toHaveLength(1);
    expect(calls[0]![0]).toBe('tree_state_set');
    expect(JSON.parse(calls[0]![1]['state'] as string)).toEqual({ expanded: expect.arrayContaining(['p1', 'if1', 'op1']), selected: 'r3' });
  });
});
