// What the shell's keyboard actions do; false lets the key pass to the page.
import type { KeyAction } from '../stores/viewModel';
import type { ViewStore } from '../stores/view.svelte';
import type { ShellViews } from './shell.svelte';

export interface KeyContext {
  view: ViewStore;
  ws: {
    selection: { readonly selectedId: string | null; select(id: string): void };
    board: { readonly entries: readonly { request: { id: string } }[]; toggle(id: string): void };
  };
  views: ShellViews | undefined;
  selectedText(): string;
}

function focusEditor(): boolean {
  const editor = document.querySelector<HTMLElement>('.main .cm-content, .main textarea, .main input');
  editor?.focus();
  return editor !== null;
}

function reveal(context: KeyContext): void {
  const id = context.ws.selection.selectedId;
  if (id === null) return;
  context.view.setSidebarCollapsed(false);
  requestAnimationFrame(() => context.views?.reveal(id));
}

const handlers: Partial<Record<KeyAction, (context: KeyContext) => boolean | void>> = {
  nextTab: (c) => c.view.cycle(1),
  previousTab: (c) => c.view.cycle(-1),
  reveal,
  back: (c) => c.view.go(-1),
  forward: (c) => c.view.go(1),
  quickOpen: (c) => c.view.openQuick(c.selectedText()),
  board: (c) => {
    if (c.ws.selection.selectedId === null) return false;
    c.ws.board.toggle(c.ws.selection.selectedId);
  },
  filter: (c) => c.views?.focusSearch(c.selectedText() || undefined),
  focusTree: (c) => c.views?.focusTree(),
  focusEditor: () => focusEditor(),
};

export function runKeyAction(action: KeyAction, context: KeyContext): boolean {
  const entry = /^boardEntry([1-9])$/.exec(action)?.[1];
  if (entry) {
    const target = context.ws.board.entries[Number(entry) - 1];
    if (target) context.ws.selection.select(target.request.id);
    return true;
  }
  const handler = handlers[action];
  if (!handler) return false;
  return handler(context) !== false;
}
