// Placeholder marks that stay cheap on a huge body. The marks are worked out in chunks with a
// pause between them (the page stays responsive and a newer run stops an older one), kept as a
// plain sorted list, and only the marks inside the viewport become decorations. A text longer
// than `wholeTextLimit` is listed around the viewport only (sending and answering the whole of
// it took longer than a frame), and listed again when the viewport leaves that window.
// Edits made after a marking run are carried along as one composed change instead of moving
// every mark on every keystroke.
import type { ChangeDesc, EditorState } from '@codemirror/state';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { ExpansionSnapshot, PlaceholderOccurrence } from '../../bridge/records';
import { type Mark, marks } from './logic';

export const markChunk = 2000;
export const wholeTextLimit = 200_000;
export const windowMargin = 20_000;

export interface Span {
  from: number;
  to: number;
}

// The part of a text to list for a viewport: all of it up to the limit, else the viewport with a
// margin on each side (the caller widens it to whole lines).
export function listWindow(length: number, viewport: Span, limit = wholeTextLimit, margin = windowMargin): Span {
  if (length <= limit) return { from: 0, to: length };
  return { from: Math.max(0, viewport.from - margin), to: Math.min(length, viewport.to + margin) };
}

// Whether the marks of a listed window still serve a viewport.
export const covers = (window: Span, viewport: Span): boolean => window.from <= viewport.from && viewport.to <= window.to;

// Gives the page a turn: an idle callback where the page has them, else a zero timer.
export function idle(): Promise<void> {
  return new Promise((resolve) => {
    const request = (globalThis as { requestIdleCallback?: (run: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
    if (request) request(() => resolve(), { timeout: 100 });
    else setTimeout(resolve, 0);
  });
}

export interface ChunkOptions {
  chunk?: number;
  pause?: () => Promise<void>;
  // True once the result is no longer wanted (a newer run, another text).
  stale?: () => boolean;
  // Plain names come from a run context (see marks).
  runContext?: boolean;
}

// The marks of all occurrences, `chunk` at a time with a pause between; undefined when the run
// went stale meanwhile.
export async function marksInChunks(
  occurrences: readonly PlaceholderOccurrence[],
  snapshot: ExpansionSnapshot,
  { chunk = markChunk, pause = idle, stale = () => false, runContext = false }: ChunkOptions = {},
): Promise<Mark[] | undefined> {
  const out: Mark[] = [];
  for (let at = 0; at < occurrences.length; at += chunk) {
    if (at > 0) {
      await pause();
      if (stale()) return undefined;
    }
    for (const mark of marks(occurrences.slice(at, at + chunk), snapshot, runContext)) out.push(mark);
  }
  return out;
}

type MapPos = (pos: number, assoc: -1 | 1) => number;
const unmoved: MapPos = (pos) => pos;

// The marks that touch [from, to], moved by `map`; marks must be sorted and not overlap, so a
// binary search finds the first one. A mark whose text was deleted is left out.
export function marksIn(list: readonly Mark[], from: number, to: number, map: MapPos = unmoved): Mark[] {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (map(list[middle]!.to, -1) < from) low = middle + 1;
    else high = middle;
  }
  const out: Mark[] = [];
  for (let i = low; i < list.length; i++) {
    const mark = list[i]!;
    const start = map(mark.from, 1);
    if (start > to) break;
    const end = map(mark.to, -1);
    if (end > start) out.push({ from: start, to: end, missing: mark.missing });
  }
  return out;
}

interface MarkState {
  list: readonly Mark[];
  // Edits since the list was made.
  changes: ChangeDesc | null;
}

// New marks for the document as it is when the effect is dispatched.
export const setMarks = StateEffect.define<readonly Mark[]>();

export const markField = StateField.define<MarkState>({
  create: () => ({ list: [], changes: null }),
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setMarks)) return { list: effect.value, changes: null };
    if (!tr.docChanged || value.list.length === 0) return value;
    const changes = value.changes ? value.changes.composeDesc(tr.changes.desc) : tr.changes.desc;
    return { list: value.list, changes };
  },
});

function mapperOf(state: MarkState): MapPos {
  const changes = state.changes;
  return changes ? (pos, assoc) => changes.mapPos(pos, assoc) : unmoved;
}

// The mark under a position (both ends inclusive), in the current document.
export function markAt(state: EditorState, pos: number): Mark | undefined {
  const field = state.field(markField, false);
  if (!field) return undefined;
  return marksIn(field.list, pos, pos, mapperOf(field))[0];
}

const placeholderMark = Decoration.mark({ class: 'cm-ph-mark' });
const missingMark = Decoration.mark({ class: 'cm-ph-mark cm-ph-missing' });

function visibleDecorations(view: EditorView): DecorationSet {
  const field = view.state.field(markField);
  const { from, to } = view.viewport;
  const visible = marksIn(field.list, from, to, mapperOf(field));
  return Decoration.set(visible.map((m) => (m.missing ? missingMark : placeholderMark).range(m.from, m.to)));
}

// Decorations for the marks inside the viewport only.
export const visibleMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = visibleDecorations(view);
    }
    update(update: ViewUpdate): void {
      const moved = update.docChanged || update.viewportChanged;
      if (moved || update.startState.field(markField) !== update.state.field(markField)) this.decorations = visibleDecorations(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
