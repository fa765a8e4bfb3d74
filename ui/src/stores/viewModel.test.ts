import { describe, expect, it } from 'vitest';
import {
  closeVariant,
  fuzzyScore,
  historyTarget,
  insertTab,
  moveTab,
  rankQuick,
  recordVisit,
  shortcutAction,
  togglePinned,
  type KeyPress,
  type QuickEntry,
  type Tab,
} from './viewModel';

const tabs = (written: string): Tab[] =>
  written
    .split(' ')
    .filter(Boolean)
    .map((w) => (w.endsWith('*') ? { id: w.slice(0, -1), pinned: true } : { id: w }));
const write = (list: readonly Tab[]) => list.map((t) => t.id + (t.pinned ? '*' : '')).join(' ');

describe('tab lists', () => {
  it.each([
    ['a b c', 'n', 'a', 'a n b c'],
    ['a b c', 'n', 'x', 'a b c n'],
    ['a b c', 'n', null, 'a b c n'],
    ['a* b* c*', 'n', 'x', 'a* b* c* n'],
    ['a* b* c* d', 'n', 'a', 'a* b* c* n d'],
    ['a b', 'a', 'b', 'a b'],
  ])('%s + %s after %s → %s', (before, id, previous, after) => {
    expect(write(insertTab(tabs(before), id, previous))).toBe(after);
  });

  it.each([
    ['a b c', 'c', 'c* a b'],
    ['a* b c*', 'c', 'a* b c'],
    ['a* b* c', 'a', 'b* a c'],
  ])('pinning in %s the tab %s regroups to %s', (before, id, after) => {
    expect(write(togglePinned(tabs(before), id))).toBe(after);
  });

  it.each([
    ['a* b c d', 1, 3, 'a* c d b'],
    ['a* b* c', 0, 1, 'b* a* c'],
    ['a* b c', 1, 0, undefined],
    ['a* b c', 0, 2, undefined],
    ['a b', 0, 5, undefined],
  ])('moving in %s from %i to %i gives %s', (before, from, to, after) => {
    const moved = moveTab(tabs(before), from, to);
    expect(moved && write(moved)).toBe(after);
  });

  it.each([
    ['others', 'a* b c d', 'c', 'a* c'],
    ['left', 'a* b c d', 'c', 'a* c d'],
    ['right', 'a* b c d', 'b', 'a* b'],
    ['all', 'a* b c* d', null, 'a* c*'],
    ['others', 'a b', 'zz', 'a b'],
  ] as const)('close %s in %s at %s leaves %s', (variant, before, id, after) => {
    expect(write(closeVariant(tabs(before), variant, id))).toBe(after);
  });
});

describe('navigation history', () => {
  it('drops the entries after the cursor, ignores repeats and keeps the last 100', () => {
    let history = { entries: ['a', 'b', 'c'], cursor: 0 };
    history = recordVisit(history, 'd');
    expect(history).toEqual({ entries: ['a', 'd'], cursor: 1 });
    expect(recordVisit(history, 'd')).toBe(history);
    for (let i = 0; i < 150; i++) history = recordVisit(history, `n${i}`);
    expect(history.entries).toHaveLength(100);
    expect(history.entries[99]).toBe('n149');
    expect(history.cursor).toBe(99);
  });

  it.each([
    [['a', 'gone', 'c'], 2, -1, 0],
    [['gone', 'gone', 'c'], 2, -1, undefined],
    [['a', 'gone', 'gone', 'd'], 0, 1, 3],
    [['a', 'b'], 1, 1, undefined],
  ])('in %j from %i step %i lands on %s, skipping deleted nodes', (entries, cursor, step, target) => {
    expect(historyTarget({ entries, cursor }, step, (id) => id !== 'gone')).toBe(target);
  });
});

describe('quick open', () => {
  it.each([
    ['gu', 'Get User', 14.1],
    ['gu', 'getUser', 14.65],
    ['gu', 'Guest', 12.75],
    ['gu', 'debug', undefined],
    ['', 'anything', 0],
    ['  ', 'anything', 0],
    ['G U', 'get_user', 14.1],
  ])('%j against %j scores %s', (query, text, score) => {
    const got = fuzzyScore(query, text);
    if (score === undefined) expect(got).toBeUndefined();
    else expect(got).toBeCloseTo(score, 6);
  });

  const entry = (id: string, kind: string, label: string, path = '', method?: string): QuickEntry => ({
    id,
    kind,
    label,
    path,
    ...(method ? { method } : {}),
  });

  it('ranks by the better of the own text (+10) and the path, drops misses, defaults to requests and cases', () => {
    const entries = [
      entry('p', 'project', 'Shop'),
      entry('r1', 'restRequest', 'List', 'Shop › Orders', 'GET'),
      entry('r2', 'request', 'getUser', 'Shop › Users'),
      entry('c1', 'testCase', 'Checkout', 'Shop › Suite'),
      entry('s', 'testSuite', 'Suite', 'Shop'),
    ];
    expect(rankQuick(entries, 'gu').map((e) => e.id)).toEqual(['r2']);
    // "orders" only matches through the path.
    expect(rankQuick(entries, 'orders').map((e) => e.id)).toEqual(['r1']);
    expect(rankQuick(entries, 'get list').map((e) => e.id)).toEqual(['r1']);
    expect(rankQuick(entries, '').map((e) => e.id)).toEqual(['r1', 'r2', 'c1']);
    const many = Array.from({ length: 80 }, (_, i) => entry(`x${i}`, 'request', `Req ${i}`));
    expect(rankQuick(many, '')).toHaveLength(60);
    expect(rankQuick(many, 'req')).toHaveLength(60);
  });
});

describe('keyboard table', () => {
  const press = (written: string, code?: string): KeyPress => {
    const parts = written.split('+');
    const key = parts.pop()!;
    return {
      key,
      ...(code ? { code } : {}),
      ctrlKey: parts.includes('Ctrl'),
      metaKey: parts.includes('Meta'),
      altKey: parts.includes('Alt'),
      shiftKey: parts.includes('Shift'),
    };
  };
  it.each([
    ['linux', 'Ctrl+Tab', undefined, true, 'nextTab'],
    ['linux', 'Ctrl+Shift+Tab', undefined, true, 'previousTab'],
    ['linux', 'Ctrl+Shift+Unidentified', 'Tab', true, 'previousTab'],
    ['linux', 'Ctrl+Tab', undefined, false, undefined],
    ['linux', 'Ctrl+PageDown', undefined, true, 'nextTab'],
    ['mac', 'Ctrl+PageUp', undefined, true, 'previousTab'],
    ['mac', 'Meta+Shift+}', 'BracketRight', true, 'nextTab'],
    ['linux', 'Ctrl+Shift+}', 'BracketRight', true, undefined],
    ['linux', 'Alt+F1', undefined, true, 'reveal'],
    ['linux', 'Ctrl+Alt+ArrowLeft', undefined, true, 'back'],
    ['mac', 'Meta+Alt+ArrowRight', undefined, true, 'forward'],
    ['linux', 'Ctrl+p', 'KeyP', true, 'quickOpen'],
    ['mac', 'Meta+p', 'KeyP', true, 'quickOpen'],
    ['mac', 'Ctrl+p', 'KeyP', true, undefined],
    ['linux', 'Ctrl+Shift+P', 'KeyP', true, 'insertProperty'],
    ['linux', 'Ctrl+Shift+V', 'KeyV', true, 'extractProperty'],
    ['linux', 'Ctrl+Enter', undefined, true, 'send'],
    ['linux', 'Ctrl+b', 'KeyB', true, 'board'],
    ['linux', 'Ctrl+Alt+f', 'KeyF', true, 'filter'],
    ['linux', 'Ctrl+1', 'Digit1', true, 'focusTree'],
    ['linux', 'Ctrl+2', 'Digit2', true, 'focusEditor'],
    ['linux', 'Alt+¡', 'Digit1', true, 'boardEntry1'],
    ['mac', 'Ctrl+9', 'Digit9', true, 'boardEntry9'],
    ['mac', 'Alt+3', 'Digit3', true, undefined],
    ['linux', 'Alt+0', 'Digit0', true, undefined],
    ['linux', 'p', 'KeyP', true, undefined],
  ] as const)('%s: %s (%s, tabs shown %s) → %s', (platform, written, code, tabsShown, action) => {
    expect(shortcutAction(press(written, code), platform, tabsShown)).toBe(action);
  });
});
