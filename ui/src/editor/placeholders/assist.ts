// Placeholder help for CodeMirror: marks (missing ones in addition), hover with the current
// value, completion after `${` and on Insert property, and Create property from selection.
// Marking runs 150 ms after the last change; only the newest run may apply its result. The
// context menu offers Insert property, Create property from selection and the property prompt.
import { type Completion, type CompletionContext, type CompletionResult, startCompletion } from '@codemirror/autocomplete';
import { EditorSelection, EditorState, type Extension, StateEffect, StateField, type Text } from '@codemirror/state';
import { closeHoverTooltips, EditorView, hoverTooltip, keymap, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { expandTexts, host, placeholdersList } from '../../bridge/host';
import type { ExpansionResult, ExpansionSnapshot, PlaceholderOccurrence } from '../../bridge/records';
import { i18n } from '../../i18n/i18n.svelte';
import { menus, type MenuEntry } from '../../stores/menus.svelte';
import { completionEntries, hoverText, insertAfterOpen, insertAsked, insertMenuEntries, occurrenceAt, propertyLink, proposeName, typedAfterOpen } from './logic';
import { covers, listWindow, markAt, markField, marksInChunks, setMarks, type Span, visibleMarks, windowMargin } from './marking';

export interface PlaceholderEngine {
  list(text: string): Promise<PlaceholderOccurrence[]>;
  expand(texts: string[], snapshot: ExpansionSnapshot): Promise<ExpansionResult[]>;
}

export const hostEngine: PlaceholderEngine = { list: placeholdersList, expand: expandTexts };

export interface PlaceholderOptions {
  // Builds a fresh snapshot for the editor's project, suite and case.
  snapshot: () => Promise<ExpansionSnapshot>;
  // Opens the prompt for a project property.
  editProperty?: (name: string) => void;
  // Stores the selected text as a property; the placeholder's inner text, or nothing.
  extractProperty?: (selected: string, proposed: string) => Promise<string | undefined>;
  engine?: PlaceholderEngine;
  delayMs?: number;
  // The properties' version the extension was made for (a new one comes with a new extension).
  version?: string;
  // A mock response: plain names are filled per request, never marked missing.
  runContext?: boolean;
}

export const markDelayMs = 150;

const asked = StateEffect.define<boolean>();

// Set while completion was asked for with Insert property.
const askedField = StateField.define<boolean>({
  create: () => false,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(asked)) return effect.value;
    return tr.docChanged ? false : value;
  },
});

// The last snapshot and occurrences seen, shared by hover, completion and extract.
class Memory {
  snapshot: ExpansionSnapshot | undefined;
}

// Whole lines, so a placeholder on a line at the edge is not cut; not on one endless line (a
// minified body), where that would be the whole text again.
function widenToLines(doc: Text, span: Span): Span {
  const first = doc.lineAt(span.from);
  const last = doc.lineAt(span.to);
  return {
    from: span.from - first.from <= windowMargin ? first.from : span.from,
    to: last.to - span.to <= windowMargin ? last.to : span.to,
  };
}

function markingPlugin(options: PlaceholderOptions, memory: Memory, engine: PlaceholderEngine) {
  return ViewPlugin.fromClass(
    class {
      private timer: ReturnType<typeof setTimeout> | undefined;
      private run = 0;
      // The part of the text the marks were listed for, in current positions.
      private listed: Span = { from: 0, to: 0 };
      constructor(readonly view: EditorView) {
        void this.mark();
      }
      update(update: ViewUpdate): void {
        if (update.docChanged) {
          this.listed = { from: update.changes.mapPos(this.listed.from, -1), to: update.changes.mapPos(this.listed.to, 1) };
        }
        // Scrolling within the listed part needs no new list.
        if (!update.docChanged && covers(this.listed, update.view.viewport)) return;
        clearTimeout(this.timer);
        this.timer = setTimeout(() => void this.mark(), options.delayMs ?? markDelayMs);
      }
      destroy(): void {
        clearTimeout(this.timer);
        this.run = -1;
      }
      async mark(): Promise<void> {
        const run = ++this.run;
        const doc = this.view.state.doc;
        const wanted = listWindow(doc.length, this.view.viewport);
        const { from, to } = widenToLines(doc, wanted);
        try {
          const found = (await engine.list(doc.sliceString(from, to))).map((o) => ({ ...o, start: o.start + from, end: o.end + from }));
          const snapshot = found.length > 0 ? await options.snapshot() : undefined;
          if (snapshot) memory.snapshot = snapshot;
          // A newer run, or another text by now: this result is stale.
          const stale = () => run !== this.run || this.view.state.doc !== doc;
          if (stale()) return;
          const list = snapshot ? await marksInChunks(found, snapshot, { stale, runContext: options.runContext ?? false }) : [];
          if (list === undefined || stale()) return;
          this.listed = { from, to };
          this.view.dispatch({ effects: setMarks.of(list.filter((m) => m.to > m.from && m.to <= doc.length)) });
        } catch {
          // No engine (e.g. a page without the host): the editor just shows no marks.
        }
      }
    },
  );
}

function hoverDom(inner: string, result: ExpansionResult, options: PlaceholderOptions): HTMLElement {
  const t = i18n.t;
  const hover = hoverText(inner, result, options.editProperty !== undefined);
  const box = document.createElement('div');
  box.className = 'cm-ph-hover';
  box.dataset['testid'] = 'placeholder-hover';
  const head = document.createElement('div');
  const bold = (text: string) => Object.assign(document.createElement('b'), { textContent: text });
  // Catalogue texts mark bold parts with **…**.
  const rich = (text: string) => text.split('**').map((part, i) => (i % 2 ? bold(part) : part));
  if (hover.kind === 'error') head.append(bold(t('scribe.error')), ` ${hover.text}`);
  else if (hover.kind === 'unresolved') head.append(...rich(t('scribe.unresolved')));
  else head.append(...rich(hover.property !== undefined ? t('scribe.currentValue', { name: hover.property }) : t('scribe.value')));
  box.append(head);
  if (hover.kind === 'value') {
    const value = document.createElement(hover.empty ? 'em' : 'pre');
    value.textContent = hover.empty ? t('ws.empty') : hover.text;
    box.append(value);
  }
  if (hover.link && options.editProperty) {
    const link = document.createElement('button');
    link.type = 'button';
    link.className = 'cm-ph-link';
    const { name, create } = hover.link;
    link.textContent = `${t(create ? 'ws.prop.createTitle' : 'ws.prop.editTitle', { name })} …`;
    link.onclick = () => options.editProperty?.(name);
    box.append(link);
  }
  return box;
}

// The placeholder under a position: read from its line, else (one that spans lines) from the
// marks, never by listing a whole body again.
async function placeholderAt(view: EditorView, pos: number, engine: PlaceholderEngine): Promise<{ start: number; end: number; expression: string } | undefined> {
  const line = view.state.doc.lineAt(pos);
  const found = (await engine.list(line.text)).map((o) => ({ ...o, start: o.start + line.from, end: o.end + line.from }));
  const at = occurrenceAt(found, pos);
  if (at) return at;
  const mark = markAt(view.state, pos);
  return mark ? { start: mark.from, end: mark.to, expression: view.state.sliceDoc(mark.from + 2, mark.to - 1) } : undefined;
}

function hover(options: PlaceholderOptions, memory: Memory, engine: PlaceholderEngine): Extension {
  return hoverTooltip(async (view, pos) => {
    const at = await placeholderAt(view, pos, engine);
    if (!at) return null;
    const snapshot = await options.snapshot();
    memory.snapshot = snapshot;
    const [result] = await engine.expand([view.state.sliceDoc(at.start, at.end)], snapshot);
    if (!result) return null;
    const inner = at.expression;
    return { pos: at.start, end: at.end, above: true, create: () => ({ dom: hoverDom(inner, result, options) }) };
  });
}

function completionSource(options: PlaceholderOptions, memory: Memory) {
  return async (context: CompletionContext): Promise<CompletionResult | null> => {
    const isAsked = context.state.field(askedField, false) ?? false;
    const line = context.state.doc.lineAt(context.pos);
    const typed = typedAfterOpen(line.text.slice(0, context.pos - line.from));
    if (typed === undefined && !isAsked) return null;
    const snapshot = await options.snapshot();
    memory.snapshot = snapshot;
    const entries = completionEntries(snapshot, i18n.t('scribe.inline'), i18n.locale, i18n.t('scribe.oauthToken'));
    const afterOpen = typed !== undefined;
    const from = afterOpen ? context.pos - typed.length : context.pos;
    const options_: Completion[] = entries.map((entry, rank) => ({
      label: entry.label,
      detail: entry.detail,
      boost: -rank,
      apply: (view, _completion, start, end) => {
        const selection = view.state.selection.main;
        const insertion = afterOpen
          ? insertAfterOpen(entry.label, start, end, view.state.sliceDoc(end, end + 1))
          : insertAsked(entry.label, selection.from, selection.to);
        view.dispatch({
          changes: { from: insertion.from, to: insertion.to, insert: insertion.insert },
          selection: { anchor: insertion.from + insertion.cursor },
          effects: asked.of(false),
          userEvent: 'input.complete',
        });
      },
    }));
    return { from, options: options_, validFor: afterOpen ? /^[A-Za-z0-9_#.]*$/ : undefined, filter: afterOpen };
  };
}

// Insert property: completion in the asked-for mode.
export function askForProperty(view: EditorView): boolean {
  if (view.state.readOnly) return false;
  view.dispatch({ effects: asked.of(true) });
  startCompletion(view);
  return true;
}

async function extract(view: EditorView, options: PlaceholderOptions): Promise<void> {
  const selection = view.state.selection.main;
  if (!options.extractProperty || selection.empty) return;
  const line = view.state.doc.lineAt(selection.from);
  const proposed = proposeName(line.text.slice(0, selection.from - line.from));
  const doc = view.state.doc;
  const inner = await options.extractProperty(view.state.sliceDoc(selection.from, selection.to), proposed);
  if (inner === undefined || view.state.doc !== doc) return;
  view.dispatch({ changes: { from: selection.from, to: selection.to, insert: `\${${inner}}` }, userEvent: 'input' });
}

// Cut, copy and paste through the host's clipboard: this menu stands in for the web view's own.
async function clipboardEntry(view: EditorView, action: 'cut' | 'copy' | 'paste'): Promise<void> {
  const range = view.state.selection.main;
  if (action === 'paste') {
    const text = await host.clipboardRead();
    view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.paste' });
    return;
  }
  await host.clipboardWrite(view.state.sliceDoc(range.from, range.to));
  if (action === 'cut') view.dispatch({ changes: { from: range.from, to: range.to }, userEvent: 'delete.cut' });
}

function menuEntries(view: EditorView, options: PlaceholderOptions, memory: Memory, inner: string | undefined): MenuEntry[] {
  const t = i18n.t;
  const focused = (run: () => unknown) => () => {
    view.focus();
    return run();
  };
  const insert = (placeholder: string) => () => {
    const range = view.state.selection.main;
    view.dispatch({ changes: { from: range.from, to: range.to, insert: placeholder }, selection: { anchor: range.from + placeholder.length }, userEvent: 'input' });
  };
  const entries: MenuEntry[] = [];
  const link = inner !== undefined && options.editProperty ? propertyLink(inner, memory.snapshot) : undefined;
  if (link) {
    const label = `${t(link.create ? 'ws.prop.createTitle' : 'ws.prop.editTitle', { name: link.name })} …`;
    entries.push({ label, testid: 'editor-menu-property', run: () => options.editProperty?.(link.name) }, { label: '', separator: true });
  }
  const scopeLabels = { Project: '', TestSuite: t('scope.testSuite'), TestCase: t('scope.testCase') };
  const properties = memory.snapshot ? insertMenuEntries(memory.snapshot, i18n.locale) : [];
  entries.push({
    label: t('placeholder.insert'),
    testid: 'editor-menu-insert',
    children: () => [
      ...properties.map((p) => ({
        label: p.scope === 'Project' ? p.name : `${p.name} (${scopeLabels[p.scope]})`,
        testid: 'editor-menu-property-entry',
        run: focused(insert(`\${${p.inner}}`)),
      })),
      ...(properties.length > 0 ? [{ label: '', separator: true as const }] : []),
      { label: t('scribe.allSuggestions'), hint: i18n.keys('Mod+Shift+P'), testid: 'editor-menu-all', run: focused(() => askForProperty(view)) },
    ],
  });
  if (options.extractProperty) {
    entries.push({
      label: t('placeholder.extract'),
      hint: i18n.keys('Mod+Shift+V'),
      testid: 'editor-menu-extract',
      disabled: view.state.selection.main.empty,
      run: focused(() => extract(view, options)),
    });
  }
  const empty = view.state.selection.main.empty;
  entries.push(
    { label: '', separator: true },
    { label: t('editor.cut'), hint: i18n.keys('Mod+X'), disabled: empty, run: focused(() => clipboardEntry(view, 'cut')) },
    { label: t('editor.copy'), hint: i18n.keys('Mod+C'), disabled: empty, run: focused(() => clipboardEntry(view, 'copy')) },
    { label: t('editor.paste'), hint: i18n.keys('Mod+V'), run: focused(() => clipboardEntry(view, 'paste')) },
  );
  return entries;
}

// Opens the context menu at a point; `pos` is the document position under it.
async function openMenu(view: EditorView, options: PlaceholderOptions, memory: Memory, engine: PlaceholderEngine, x: number, y: number, pos: number): Promise<void> {
  const [snapshot, at] = await Promise.all([options.snapshot().catch(() => undefined), placeholderAt(view, pos, engine).catch(() => undefined)]);
  if (snapshot) memory.snapshot = snapshot;
  // The placeholder's hover card would lie over the menu it belongs to.
  view.dispatch({ effects: closeHoverTooltips });
  // The editor's menu is reached by keyboard too: its first entry takes the focus.
  menus.show(x, y, menuEntries(view, options, memory, at?.expression), { focus: true });
}

function contextMenu(options: PlaceholderOptions, memory: Memory, engine: PlaceholderEngine): Extension {
  // From the keyboard: at the cursor.
  const atCursor = (view: EditorView): boolean => {
    if (view.state.readOnly) return false;
    const head = view.state.selection.main.head;
    const box = view.coordsAtPos(head) ?? view.contentDOM.getBoundingClientRect();
    void openMenu(view, options, memory, engine, box.left, box.bottom + 2, head);
    return true;
  };
  return [
    EditorView.domEventHandlers({
      contextmenu(event, view) {
        if (view.state.readOnly) return false;
        event.preventDefault();
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head;
        const range = view.state.selection.main;
        // A click outside the selection puts the cursor there, as in other editors.
        if (pos < range.from || pos > range.to) view.dispatch({ selection: EditorSelection.cursor(pos) });
        void openMenu(view, options, memory, engine, event.clientX, event.clientY, pos);
        return true;
      },
    }),
    keymap.of([
      { key: 'Shift-F10', run: atCursor },
      { key: 'ContextMenu', run: atCursor },
    ]),
  ];
}

const theme = EditorView.baseTheme({
  // Backgrounds and borders rather than text decorations: cheaper to draw over long texts.
  '.cm-ph-mark': { backgroundColor: 'rgba(42, 122, 184, 0.12)', borderRadius: '2px' },
  '.cm-ph-missing': { backgroundColor: 'rgba(192, 57, 43, 0.12)', borderBottom: '1px dashed #c0392b' },
  '.cm-ph-hover': { padding: '4px 8px', maxWidth: '480px', font: '12px system-ui, sans-serif' },
  '.cm-ph-hover pre': { margin: '4px 0', whiteSpace: 'pre-wrap', wordBreak: 'break-all', fontFamily: 'monospace' },
  '.cm-ph-link': { border: 'none', background: 'none', color: '#2a7ab8', padding: '0', cursor: 'pointer', textDecoration: 'underline' },
});

export function placeholderAssist(options: PlaceholderOptions): Extension {
  const memory = new Memory();
  const engine = options.engine ?? hostEngine;
  // One source for the editor's life: completion tells sources apart by identity and would
  // query a new one on every update.
  const source = completionSource(options, memory);
  return [
    markField,
    visibleMarks,
    askedField,
    theme,
    markingPlugin(options, memory, engine),
    hover(options, memory, engine),
    contextMenu(options, memory, engine),
    EditorState.languageData.of(() => [{ autocomplete: source }]),
    keymap.of([
      { key: 'Mod-Shift-p', run: askForProperty },
      { key: 'Mod-Shift-v', run: (view) => (view.state.readOnly || !options.extractProperty ? false : (void extract(view, options), true)) },
    ]),
  ];
}
