import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleProject } from '../../model/fixtures.test-util';
import { buildIndex } from '../../model/nodes';
import { buildRows, type Row } from '../../model/treeRows';
import { armMs, highlightMs, TreeControl, type TreeWorkspace } from './treeControl.svelte';

function setup() {
  const project = sampleProject();
  const selection = {
    selectedId: null as string | null,
    expanded: new Set<string>(),
    select: vi.fn((id: string | null) => void (selection.selectedId = id)),
    toggle: vi.fn((id: string, open?: boolean) => {
      if (open ?? !selection.expanded.has(id)) selection.expanded.add(id);
      else selection.expanded.delete(id);
    }),
  };
  const ws = {
    index: buildIndex([project], (p) => p),
    selection,
    nodes: { rename: vi.fn() },
  } satisfies TreeWorkspace;
  const removed: string[] = [];
  const errors: unknown[] = [];
  const tree = new TreeControl(ws, {
    remove: async (id) => {
      if (id === 'broken') throw new Error('cannot');
      removed.push(id);
    },
    error: (error) => errors.push(error),
  });
  const row = (id: string): Row => buildRows([project], { expanded: new Set(['p1', 'if1', 'op1', 'rs1', 'res1', 's1', 'tc1']), filter: '', isDirty: () => false }).find((r) => r.id === id)!;
  return { ws, tree, removed, errors, row, project };
}

afterEach(() => vi.useRealTimers());

describe('selecting and clicking', () => {
  it('an operation with exactly one request selects that request and expands; with more it selects itself', () => {
    const { ws, tree } = setup();
    tree.selectRow('op2');
    expect(ws.selection.selectedId).toBe('r4');
    expect(ws.selection.expanded.has('op2')).toBe(true);
    tree.selectRow('op1');
    expect(ws.selection.selectedId).toBe('op1');
  });

  it('in the nav view single clicks fold and open as the settings say', () => {
    const { ws, tree, row } = setup();
    const open = vi.fn();
    tree.click(row('op2'), { navView: true, singleClickExpand: true, singleClickOpen: false }, open);
    expect(ws.selection.selectedId).toBe('r4');
    // Folding it again selects the operation, not its request.
    tree.click(row('op2'), { navView: true, singleClickExpand: true, singleClickOpen: false }, open);
    expect([ws.selection.selectedId, ws.selection.expanded.has('op2')]).toEqual(['op2', false]);
    tree.click(row('r2'), { navView: true, singleClickExpand: false, singleClickOpen: true }, open);
    expect(open).toHaveBeenCalledWith('r2', true);
    tree.click(row('r1'), { navView: false, singleClickExpand: true, singleClickOpen: true }, open);
    expect(open).toHaveBeenCalledTimes(1);
    expect(ws.selection.selectedId).toBe('r1');
  });

  it('a double click renames, or in the nav view opens a leaf and folds the others', () => {
    const { ws, tree, row } = setup();
    const open = vi.fn();
    const rename = vi.fn();
    tree.doubleClick(row('r1'), false, open, rename);
    tree.doubleClick(row('r1'), true, open, rename);
    tree.doubleClick(row('op1'), true, open, rename);
    expect(rename).toHaveBeenCalledWith('r1');
    expect(open).toHaveBeenCalledWith('r1', false);
    expect(ws.selection.toggle).toHaveBeenCalledWith('op1');
  });
});

describe('renaming', () => {
  it('starts with the name, not the label; not for SOAP operations; Enter commits, Escape drops', () => {
    const { ws, tree } = setup();
    tree.startRename('op1');
    expect(tree.editingId).toBeNull();
    tree.startRename('res1');
    expect([tree.editingId, tree.editText]).toEqual(['res1', 'pets']);
    tree.editText = 'animals';
    tree.commitRename();
    expect(ws.nodes.rename).toHaveBeenCalledWith('res1', 'animals');
    expect(tree.editingId).toBeNull();
    tree.startRename('r1');
    tree.cancelRename();
    tree.commitRename();
    expect(ws.nodes.rename).toHaveBeenCalledTimes(1);
  });
});

describe('deleting with the row button', () => {
  it('leaves go at once; a suite needs a second click within the arming time', async () => {
    vi.useFakeTimers();
    const { tree, removed } = setup();
    tree.deleteClick('st2');
    expect(removed).toEqual(['st2']);
    tree.deleteClick('s1');
    expect(tree.armedId).toBe('s1');
    await vi.advanceTimersByTimeAsync(armMs - 1);
    tree.deleteClick('s1');
    expect(removed).toEqual(['st2', 's1']);
    expect(tree.armedId).toBeNull();
    tree.deleteClick('tc1');
    await vi.advanceTimersByTimeAsync(armMs);
    expect(tree.armedId).toBeNull();
    tree.deleteClick('tc1');
    expect(removed).toEqual(['st2', 's1']);
  });

  it('a failed removal is reported', async () => {
    const { tree, errors } = setup();
    tree.remove('broken');
    await vi.waitFor(() => expect(errors).toHaveLength(1));
  });

  it('a highlight ends by itself', async () => {
    vi.useFakeTimers();
    const { tree } = setup();
    tree.highlight('r1');
    expect(tree.highlightId).toBe('r1');
    await vi.advanceTimersByTimeAsync(highlightMs);
    expect(tree.highlightId).toBeNull();
  });
});
