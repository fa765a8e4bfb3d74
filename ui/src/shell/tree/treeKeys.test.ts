import { describe, expect, it } from 'vitest';
import { sampleProject } from '../../model/fixtures.test-util';
import { buildRows } from '../../model/treeRows';
import { filterKey, treeKey, type KeyPress } from './treeKeys';

const expanded = new Set(['p1', 'if1', 'op1', 'rs1', 'res1']);
const rows = buildRows([sampleProject()], { expanded, filter: '', isDirty: () => false });
const at = (id: string) => rows.findIndex((row) => row.id === id);
const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({ key, ctrlKey: false, metaKey: false, altKey: false, ...mods });

describe('keys on the tree', () => {
  it.each([
    ['ArrowDown', 'r1', { do: 'select', id: 'r2' }],
    ['ArrowUp', 'p1', { do: 'select', id: 'p1' }],
    ['ArrowDown', 'ms1', { do: 'select', id: 'ms1' }],
    ['ArrowRight', 'op2', { do: 'expand', id: 'op2' }],
    ['ArrowRight', 'op1', { do: 'select', id: 'r1' }],
    ['ArrowLeft', 'op1', { do: 'collapse', id: 'op1' }],
    ['ArrowLeft', 'r2', { do: 'select', id: 'op1' }],
    ['ArrowLeft', 'p1', { do: 'collapse', id: 'p1' }],
    ['Enter', 'r2', { do: 'choose', id: 'r2' }],
    ['F2', 'r2', { do: 'rename' }],
    ['x', 'r2', { do: 'type', text: 'x' }],
  ] as const)('%s on %s', (key, selected, action) => {
    expect(treeKey(press(key), rows, at(selected), expanded)).toEqual(action);
  });

  it('without a selection the arrows go to the first row; Left and Enter do nothing', () => {
    expect(treeKey(press('ArrowUp'), rows, undefined, expanded)).toEqual({ do: 'select', id: 'p1' });
    expect(treeKey(press('ArrowRight'), rows, undefined, expanded)).toEqual({ do: 'select', id: 'p1' });
    expect(treeKey(press('ArrowLeft'), rows, undefined, expanded)).toEqual({ do: 'nothing' });
    expect(treeKey(press('Enter'), rows, undefined, expanded)).toEqual({ do: 'nothing' });
  });

  it('a filtered row that is open without being expanded is not collapsed by Left', () => {
    const filtered = buildRows([sampleProject()], { expanded: new Set(), filter: 'request 2', isDirty: () => false });
    const opAt = filtered.findIndex((row) => row.id === 'op1');
    expect(treeKey(press('ArrowLeft'), filtered, opAt, new Set())).toEqual({ do: 'select', id: 'if1' });
  });

  it('Cmd+Backspace or Cmd+Delete removes a deletable node; other keys with modifiers pass on', () => {
    expect(treeKey(press('Backspace', { metaKey: true }), rows, at('r2'), expanded)).toEqual({ do: 'remove', id: 'r2' });
    expect(treeKey(press('Delete', { metaKey: true }), rows, at('if1'), expanded)).toEqual({ do: 'remove', id: 'if1' });
    for (const id of ['p1', 'op1']) expect(treeKey(press('Delete', { metaKey: true }), rows, at(id), expanded)).toBeUndefined();
    expect(treeKey(press('Delete'), rows, at('r2'), expanded)).toBeUndefined();
    expect(treeKey(press('Enter', { ctrlKey: true }), rows, at('r2'), expanded)).toBeUndefined();
    expect(treeKey(press('x', { altKey: true }), rows, at('r2'), expanded)).toBeUndefined();
    expect(treeKey(press('Tab'), rows, at('r2'), expanded)).toBeUndefined();
  });
});

describe('keys on the filter field', () => {
  it('Escape clears; Arrow Down and Enter go to the first row worth opening', () => {
    expect(filterKey('Escape', rows)).toEqual({ do: 'clear' });
    expect(filterKey('ArrowDown', rows)).toEqual({ do: 'first', id: 'op1' });
    expect(filterKey('Enter', rows.slice(0, 2))).toEqual({ do: 'first', id: undefined });
    expect(filterKey('a', rows)).toBeUndefined();
  });
});
