// Pure pieces of the view state: tab lists, the navigation history, the quick-open score and the
// keyboard table. The `view` store applies them to the workspace.
import type { Platform } from '../bridge/platform';

export interface Tab {
  id: string;
  pinned?: true;
}

export const historyLimit = 100;

const pinnedCount = (tabs: readonly Tab[]) => tabs.filter((tab) => tab.pinned).length;

// A new tab goes after the previous selection's tab (else at the end), never before the last pinned one.
export function insertTab(tabs: readonly Tab[], id: string, previousId: string | null): Tab[] {
  if (tabs.some((tab) => tab.id === id)) return [...tabs];
  const previous = previousId === null ? -1 : tabs.findIndex((tab) => tab.id === previousId);
  const at = Math.max(previous === -1 ? tabs.length : previous + 1, pinnedCount(tabs));
  return [...tabs.slice(0, at), { id }, ...tabs.slice(at)];
}

// Pinned tabs first, each group in its previous order.
export function regroup(tabs: readonly Tab[]): Tab[] {
  return [...tabs.filter((tab) => tab.pinned), ...tabs.filter((tab) => !tab.pinned)];
}

export function togglePinned(tabs: readonly Tab[], id: string): Tab[] {
  return regroup(tabs.map((tab) => (tab.id !== id ? tab : tab.pinned ? { id } : { id, pinned: true })));
}

// Moving across the pinned boundary is refused (undefined).
export function moveTab(tabs: readonly Tab[], from: number, to: number): Tab[] | undefined {
  if (from < 0 || from >= tabs.length || to < 0 || to >= tabs.length) return undefined;
  const pinned = pinnedCount(tabs);
  const inPinned = (index: number) => index < pinned;
  if (inPinned(from) !== inPinned(to)) return undefined;
  const list = [...tabs];
  const [tab] = list.splice(from, 1);
  list.splice(to, 0, tab!);
  return list;
}

export type CloseVariant = 'others' | 'left' | 'right' | 'all';

// Which unpinned tabs a close variant removes, relative to the tab at `index`.
const closes: Record<CloseVariant, (at: number, index: number) => boolean> = {
  others: (at, index) => at !== index,
  left: (at, index) => at < index,
  right: (at, index) => at > index,
  all: () => true,
};

export function closeVariant(tabs: readonly Tab[], variant: CloseVariant, id: string | null): Tab[] {
  const index = id === null ? -1 : tabs.findIndex((tab) => tab.id === id);
  if (variant !== 'all' && index === -1) return [...tabs];
  return tabs.filter((tab, at) => tab.pinned || !closes[variant](at, index));
}

export interface History {
  entries: string[];
  cursor: number;
}

// A selection that is not a history step: drop what lies after the cursor, append, keep the last 100.
export function recordVisit(history: History, id: string): History {
  if (history.entries[history.cursor] === id) return history;
  const entries = [...history.entries.slice(0, history.cursor + 1), id].slice(-historyLimit);
  return { entries, cursor: entries.length - 1 };
}

// The cursor of the nearest existing entry in the step's direction, if any.
export function historyTarget(history: History, step: number, exists: (id: string) => boolean): number | undefined {
  const direction = Math.sign(step);
  if (direction === 0) return undefined;
  for (let at = history.cursor + direction; at >= 0 && at < history.entries.length; at += direction)
    if (exists(history.entries[at]!)) return at;
  return undefined;
}

// ---- quick open -------------------------------------------------------------------------

const wordBreak = new Set([' ', '\t', '\n', '/', '.', '_', '-', '›']);
const isUpper = (c: string) => c !== c.toLowerCase() && c === c.toUpperCase();

// Higher is better; undefined when the text does not hold the query's characters in order.
export function fuzzyScore(query: string, text: string): number | undefined {
  const wanted = query.toLowerCase().replace(/\s+/g, '');
  if (wanted === '') return 0;
  const lower = text.toLowerCase();
  let score = 0;
  let previous = -1;
  for (const c of wanted) {
    const at = lower.indexOf(c, previous + 1);
    if (at === -1) return undefined;
    if (previous !== -1 && at === previous + 1) score += 5;
    const before = at > 0 ? text[at - 1]! : '';
    if (at === 0 || wordBreak.has(before) || (isUpper(text[at]!) && !isUpper(before))) score += 8;
    score -= Math.min(at - previous - 1, 10) / 2;
    previous = at;
  }
  return score - 0.05 * text.length;
}

export interface QuickEntry {
  id: string;
  kind: string;
  label: string;
  method?: string;
  detail?: string;
  path: string;
}

export const quickLimit = 60;
const quickDefaultKinds = new Set(['request', 'restRequest', 'testCase']);

export function quickScore(entry: QuickEntry, query: string): number | undefined {
  const own = fuzzyScore(query, [entry.method, entry.label, entry.detail].filter(Boolean).join(' '));
  const located = fuzzyScore(query, [entry.path, entry.label].filter(Boolean).join(' › '));
  const scores = [own === undefined ? undefined : own + 10, located].filter((s): s is number => s !== undefined);
  return scores.length === 0 ? undefined : Math.max(...scores);
}

export function rankQuick(entries: readonly QuickEntry[], query: string): QuickEntry[] {
  if (query.replace(/\s+/g, '') === '') return entries.filter((e) => quickDefaultKinds.has(e.kind)).slice(0, quickLimit);
  return entries
    .map((entry, order) => ({ entry, order, score: quickScore(entry, query) }))
    .filter((x): x is { entry: QuickEntry; order: number; score: number } => x.score !== undefined)
    .sort((a, b) => b.score - a.score || a.order - b.order)
    .slice(0, quickLimit)
    .map((x) => x.entry);
}

// ---- keyboard ---------------------------------------------------------------------------

export type KeyAction =
  | 'nextTab'
  | 'previousTab'
  | 'reveal'
  | 'back'
  | 'forward'
  | 'quickOpen'
  | 'send'
  | 'board'
  | 'filter'
  | 'focusTree'
  | 'focusEditor'
  | 'insertProperty'
  | 'extractProperty'
  | `boardEntry${1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9}`;

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

interface Binding {
  // Modifiers as written: "mod", "ctrl", "alt", "shift" (exactly these held).
  mods: string;
  key: string;
  action: KeyAction;
  tabsOnly?: boolean;
  macOnly?: boolean;
}

const bindings: Binding[] = [
  { mods: 'ctrl', key: 'tab', action: 'nextTab', tabsOnly: true },
  { mods: 'ctrl+shift', key: 'tab', action: 'previousTab', tabsOnly: true },
  { mods: 'ctrl', key: 'pagedown', action: 'nextTab', tabsOnly: true },
  { mods: 'ctrl', key: 'pageup', action: 'previousTab', tabsOnly: true },
  { mods: 'mod+shift', key: ']', action: 'nextTab', tabsOnly: true, macOnly: true },
  { mods: 'mod+shift', key: '[', action: 'previousTab', tabsOnly: true, macOnly: true },
  { mods: 'alt', key: 'f1', action: 'reveal' },
  { mods: 'mod+alt', key: 'arrowleft', action: 'back' },
  { mods: 'mod+alt', key: 'arrowright', action: 'forward' },
  { mods: 'mod', key: 'p', action: 'quickOpen' },
  { mods: 'mod', key: 'enter', action: 'send' },
  { mods: 'mod', key: 'b', action: 'board' },
  { mods: 'mod+alt', key: 'f', action: 'filter' },
  { mods: 'mod', key: '1', action: 'focusTree' },
  { mods: 'mod', key: '2', action: 'focusEditor' },
  { mods: 'mod+shift', key: 'p', action: 'insertProperty' },
  { mods: 'mod+shift', key: 'v', action: 'extractProperty' },
];

// The held modifiers as the table writes them; Mod is Cmd on macOS and Ctrl elsewhere.
function heldModifiers(press: KeyPress, platform: Platform): string {
  const mac = platform === 'mac';
  const held = [
    (mac ? press.metaKey : press.ctrlKey) && 'mod',
    mac && press.ctrlKey && 'ctrl',
    !mac && press.metaKey && 'meta',
    press.altKey && 'alt',
    press.shiftKey && 'shift',
  ];
  return held.filter(Boolean).join('+');
}

// Keys by their layout-independent code where letters and digits are concerned.
function keyName(press: KeyPress): string {
  const code = press.code ?? '';
  const letter = /^Key([A-Z])$/.exec(code)?.[1];
  if (letter) return letter.toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code)?.[1];
  if (digit) return digit;
  // Shift+Tab may come as an unnamed key (ISO_Left_Tab) with the Tab code.
  if (code === 'Tab') return 'tab';
  if (code === 'BracketRight') return ']';
  if (code === 'BracketLeft') return '[';
  return press.key.toLowerCase();
}

export function shortcutAction(press: KeyPress, platform: Platform, tabsShown: boolean): KeyAction | undefined {
  const mods = heldModifiers(press, platform);
  const key = keyName(press);
  // Board entries: Ctrl+1…9 on macOS, Alt+1…9 elsewhere.
  if (/^[1-9]$/.test(key) && mods === (platform === 'mac' ? 'ctrl' : 'alt')) return `boardEntry${Number(key)}` as KeyAction;
  // Ctrl is Mod outside macOS.
  const written = (b: Binding) => (platform === 'mac' ? b.mods : b.mods.replace('ctrl', 'mod'));
  const found = bindings.find(
    (b) => written(b) === mods && b.key === key && (!b.tabsOnly || tabsShown) && (!b.macOnly || platform === 'mac'),
  );
  return found?.action;
}
