import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import type { ExpansionSnapshot, PlaceholderOccurrence } from '../../bridge/records';
import { marks } from './logic';
import { covers, listWindow, markAt, markField, marksIn, marksInChunks, setMarks } from './marking';

const snapshot: ExpansionSnapshot = { scopes: { Project: { known: 'v' } }, system: {}, env: {} };

// n placeholders of 10 characters each, every other one unknown.
function occurrences(n: number): PlaceholderOccurrence[] {
  return Array.from({ length: n }, (_, i) => ({ start: i * 20, end: i * 20 + 10, expression: i % 2 ? 'unknown' : 'known' }));
}

describe('marking in chunks', () => {
  it('gives the same marks as one pass, pausing between chunks only', async () => {
    const found = occurrences(2500);
    let pauses = 0;
    const result = await marksInChunks(found, snapshot, { chunk: 1000, pause: async () => void pauses++ });
    expect(result).toEqual(marks(found, snapshot));
    expect(pauses).toBe(2);
  });

  it('stops at the next pause once a newer run made it stale', async () => {
    let stale = false;
    let pauses = 0;
    const result = await marksInChunks(occurrences(5000), snapshot, {
      chunk: 1000,
      pause: async () => {
        pauses++;
        stale = true;
      },
      stale: () => stale,
    });
    expect(result).toBeUndefined();
    expect(pauses).toBe(1);
  });

  it('needs no pause for a short text or none at all', async () => {
    const pause = async () => {
      throw new Error('no pause expected');
    };
    expect(await marksInChunks([], snapshot, { pause })).toEqual([]);
    expect(await marksInChunks(occurrences(3), snapshot, { pause })).toHaveLength(3);
  });
});

describe('marks in a range', () => {
  const list = marks(occurrences(100_000), snapshot);

  it('finds only the marks touching the range in a long list', () => {
    expect(marksIn(list, 995, 1030)).toEqual([
      { from: 1000, to: 1010, missing: false },
      { from: 1020, to: 1030, missing: true },
    ]);
    expect(marksIn(list, 1011, 1019)).toEqual([]);
    expect(marksIn(list, 2_000_000, 3_000_000)).toEqual([]);
  });

  it('moves marks by a mapping and drops those whose text went away', () => {
    // Text 0..15 deleted: the first mark is gone, the second moves left by 15.
    const map = (pos: number) => (pos <= 15 ? 0 : pos - 15);
    expect(marksIn(list, 0, 20, map)).toEqual([{ from: 5, to: 15, missing: true }]);
  });
});

describe('the mark state of an editor', () => {
  const doc = 'a ${#Project#known} b ${x}';
  const start = EditorState.create({ doc, extensions: [markField] });
  const marked = start.update({
    effects: setMarks.of([
      { from: 2, to: 19, missing: false },
      { from: 22, to: 26, missing: true },
    ]),
  }).state;

  it('follows edits made after the marks were set', () => {
    const edited = marked.update({ changes: { from: 0, insert: 'xyz' } }).state.update({ changes: { from: 0, to: 1 } }).state;
    expect(markAt(edited, 24)).toEqual({ from: 24, to: 28, missing: true });
    expect(markAt(edited, 21)).toEqual({ from: 4, to: 21, missing: false });
    expect(markAt(edited, 22)).toBeUndefined();
  });

  it('forgets a mark whose placeholder was deleted', () => {
    const edited = marked.update({ changes: { from: 22, to: 26 } }).state;
    expect(markAt(edited, 22)).toBeUndefined();
  });
});

describe('the part of a text that is listed', () => {
  it('is the whole text up to the limit, else the viewport with a margin, inside the text', () => {
    expect(listWindow(1000, { from: 100, to: 200 }, 1000, 50)).toEqual({ from: 0, to: 1000 });
    expect(listWindow(1001, { from: 100, to: 200 }, 1000, 50)).toEqual({ from: 50, to: 250 });
    expect(listWindow(5000, { from: 10, to: 4990 }, 1000, 50)).toEqual({ from: 0, to: 5000 });
  });

  it('is listed again once the viewport leaves it', () => {
    const listed = { from: 50, to: 250 };
    expect(covers(listed, { from: 50, to: 250 })).toBe(true);
    expect(covers(listed, { from: 40, to: 200 })).toBe(false);
    expect(covers(listed, { from: 100, to: 260 })).toBe(false);
  });
});
