// The pure half of placeholder help in editors and fields: which names exist in a snapshot,
// what a completion inserts, which placeholders are missing, what a hover says and which name
// an extracted selection gets. No editor and no engine here, so all of it is testable alone.
import type { ExpansionResult, ExpansionSnapshot, PlaceholderOccurrence } from '../../bridge/records';

export type Scope = 'TestCase' | 'TestSuite' | 'Project' | 'System' | 'Env';

// Completion and menu order of the scopes.
export const scopeOrder: readonly Scope[] = ['TestCase', 'TestSuite', 'Project', 'System', 'Env'];

export interface NamedValue {
  scope: Scope;
  name: string;
  value: string;
  // `#` + scope + `#` + name
  inner: string;
}

function scopeMap(snapshot: ExpansionSnapshot, scope: Scope): Record<string, string> {
  if (scope === 'System') return snapshot.system ?? {};
  if (scope === 'Env') return snapshot.env ?? {};
  return snapshot.scopes?.[scope] ?? {};
}

const own = (map: Record<string, string> | undefined, key: string): string | undefined =>
  map && Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;

// Every name of the snapshot, grouped by scope in the fixed order, each group sorted by name.
export function namedValues(snapshot: ExpansionSnapshot, locale?: string, scopes: readonly Scope[] = scopeOrder): NamedValue[] {
  const collator = new Intl.Collator(locale);
  return scopes.flatMap((scope) => {
    const map = scopeMap(snapshot, scope);
    return Object.keys(map)
      .sort(collator.compare)
      .map((name) => ({ scope, name, value: map[name] ?? '', inner: `#${scope}#${name}` }));
  });
}

export const cut = (text: string, max: number): string => (text.length > max ? `${text.slice(0, max - 1)}…` : text);

export interface CompletionEntry {
  label: string;
  detail: string;
}

// The current OAuth 2.0 token's names: a send fills them, so an editor's snapshot never has them.
export const tokenNames = ['accessToken', 'tokenType', 'scope', 'expiresAt'] as const;
const tokenInners = new Set<string>(tokenNames.map((name) => `#OAuth2#${name}`));

// Property entries with their values as detail, the OAuth 2.0 token's names, then the inline script entry.
export function completionEntries(snapshot: ExpansionSnapshot, inlineDetail: string, locale?: string, tokenDetail = ''): CompletionEntry[] {
  const entries = namedValues(snapshot, locale).map((v) => ({ label: v.inner, detail: cut(v.value, 80) }));
  const token = [...tokenInners].map((label) => ({ label, detail: tokenDetail }));
  return [...entries, ...token, { label: '=', detail: inlineDetail }];
}

// The typed part after `${` right before the cursor, or undefined when no completion applies.
export function typedAfterOpen(lineBefore: string): string | undefined {
  return /\$\{([A-Za-z0-9_#.]*)$/.exec(lineBefore)?.[1];
}

export interface Insertion {
  // Replaces [from, to) of the document; the cursor lands at `cursor` (offset into `insert`).
  from: number;
  to: number;
  insert: string;
  cursor: number;
}

// After `${`: the typed part becomes the entry, plus `}` unless one follows already.
export function insertAfterOpen(label: string, typedFrom: number, cursorAt: number, nextChar: string): Insertion {
  const insert = nextChar === '}' ? label : `${label}}`;
  return { from: typedFrom, to: cursorAt, insert, cursor: nextChar === '}' ? label.length + 1 : insert.length };
}

// Asked for by Insert property: a whole placeholder over the selection; the script entry
// leaves the cursor between `=` and `}`.
export function insertAsked(label: string, from: number, to: number): Insertion {
  const insert = `\${${label}}`;
  return { from, to, insert, cursor: label === '=' ? 3 : insert.length };
}

// The value an inner text names (lookup only, no expansion).
export function resolveName(inner: string, snapshot: ExpansionSnapshot): string | undefined {
  if (inner.startsWith('#')) {
    const second = inner.indexOf('#', 1);
    if (second < 0) return undefined;
    const scope = inner.slice(1, second);
    const name = inner.slice(second + 1);
    if (scope === 'System') return own(snapshot.system, name);
    if (scope === 'Env') return own(snapshot.env, name);
    if (scope === 'Project' || scope === 'TestSuite' || scope === 'TestCase' || scope === 'Global') return own(snapshot.scopes?.[scope], name);
    return undefined;
  }
  if (inner.includes('#')) return own(snapshot.steps, inner);
  for (const map of [snapshot.context, snapshot.scopes?.TestCase, snapshot.scopes?.TestSuite, snapshot.scopes?.Project, snapshot.scopes?.Global]) {
    const value = own(map, inner);
    if (value !== undefined) return value;
  }
  return undefined;
}

export interface Mark {
  from: number;
  to: number;
  missing: boolean;
}

// Expressions, computed names and the OAuth 2.0 token are never marked missing: only a run or a send can tell.
// With `runContext` (a mock response) neither are plain names: the request's path parameters and
// the dispatch script's context values fill them.
export function marks(occurrences: readonly PlaceholderOccurrence[], snapshot: ExpansionSnapshot, runContext = false): Mark[] {
  const known = (inner: string): boolean =>
    inner.startsWith('=') || inner.includes('${') || tokenInners.has(inner) || (runContext && !inner.includes('#')) || resolveName(inner, snapshot) !== undefined;
  return occurrences.map((o) => ({ from: o.start, to: o.end, missing: !known(o.expression) }));
}

// The placeholder under a position, both ends inclusive.
export function occurrenceAt(occurrences: readonly PlaceholderOccurrence[], pos: number): PlaceholderOccurrence | undefined {
  return occurrences.find((o) => pos >= o.start && pos <= o.end);
}

// A project property's name when the inner text is exactly `#Project#` + a plain name.
export function projectName(inner: string): string | undefined {
  const name = /^#Project#([^#{}]+)$/.exec(inner)?.[1];
  return name;
}

export type HoverKind = 'error' | 'unresolved' | 'value';

export interface HoverText {
  kind: HoverKind;
  // errors joined, or the value (cut to 500)
  text: string;
  // the project property the heading names, when the inner text is one
  property?: string;
  empty: boolean;
  // the property link: create when unresolved, else change
  link?: { name: string; create: boolean };
}

export function hoverText(inner: string, result: ExpansionResult, canEdit: boolean): HoverText {
  const property = projectName(inner);
  const unresolved = result.errors.length === 0 && result.unresolved.length > 0;
  const link = canEdit && property !== undefined ? { name: property, create: unresolved } : undefined;
  if (result.errors.length > 0) return { kind: 'error', text: result.errors.join('; '), empty: false, link };
  if (unresolved) return { kind: 'unresolved', text: '', empty: false, link };
  return { kind: 'value', text: cut(result.text, 500), property, empty: result.text === '', link };
}

// The name proposed for a selection, read from the text before it on the same line.
export function proposeName(lineBefore: string): string {
  const key = /"([A-Za-z0-9_-]+)"\s*:\s*"?$/.exec(lineBefore);
  if (key) return key[1]!;
  const tag = /<(?:[A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*)(?:\s[^<>]*)?>$/.exec(lineBefore);
  return tag?.[1] ?? '';
}

// A name a property may have: not blank, no `#`, braces, `$` or white space.
export const validPropertyName = (name: string): boolean => name.trim() !== '' && !/[#{}$\s]/.test(name.trim());

// Entries of the field menu whose inner text contains the filter, ignoring case and blanks.
export function filterValues(values: readonly NamedValue[], filter: string): NamedValue[] {
  const wanted = filter.trim().toLowerCase();
  return values.filter((v) => v.inner.toLowerCase().includes(wanted));
}

// A menu of at most `size` inside a window, at a wanted point.
export function clampMenu(x: number, y: number, size: { width: number; height: number }, window: { width: number; height: number }) {
  return { x: Math.max(0, Math.min(x, window.width - size.width)), y: Math.max(0, Math.min(y, window.height - size.height)) };
}

export interface InsertEntry {
  // `#` + scope + `#` + name
  inner: string;
  name: string;
  scope: 'Project' | 'TestSuite' | 'TestCase';
}

// The Insert property submenu: Project, then TestSuite, then TestCase properties.
export function insertMenuEntries(snapshot: ExpansionSnapshot, locale?: string): InsertEntry[] {
  const scopes = ['Project', 'TestSuite', 'TestCase'] as const;
  return namedValues(snapshot, locale, scopes).map((v) => ({ inner: v.inner, name: v.name, scope: v.scope as InsertEntry['scope'] }));
}

// The property prompt a placeholder offers: create when the Project scope lacks the name.
export function propertyLink(inner: string, snapshot: ExpansionSnapshot | undefined): { name: string; create: boolean } | undefined {
  const name = projectName(inner);
  if (name === undefined) return undefined;
  return { name, create: own(snapshot?.scopes?.Project, name) === undefined };
}

// Quick repeated openings (two right clicks) fetch twice: only the newest gets its value, an older
// one that ends later gets undefined; a failure of the newest goes to `report`.
export function newestOnly<A, T>(fetch: (arg: A) => Promise<T>, report: (error: unknown) => void): (arg: A) => Promise<T | undefined> {
  let newest = 0;
  return async (arg) => {
    const ticket = ++newest;
    try {
      const value = await fetch(arg);
      return ticket === newest ? value : undefined;
    } catch (error) {
      if (ticket === newest) report(error);
      return undefined;
    }
  };
}
