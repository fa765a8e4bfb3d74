// Navigation menus over the node tree: a node's children, each opening its own children.
import { childIds, nodeDisplay } from '../model/nodes';
import type { MenuEntry } from '../stores/menus.svelte';
import type { NodeEntry } from '../stores/workspace.svelte';

export interface NavigationWorkspace {
  readonly index: ReadonlyMap<string, NodeEntry>;
  readonly selection: { select(id: string | null): void };
}

function entryFor(ws: NavigationWorkspace, id: string): MenuEntry | undefined {
  const ref = ws.index.get(id);
  if (!ref) return undefined;
  const display = nodeDisplay(id, ref);
  const label = [display.method, display.label].filter(Boolean).join(' ');
  const children = childIds(ref);
  return {
    label,
    run: () => ws.selection.select(id),
    ...(display.badge ? { hint: display.badge } : {}),
    ...(children.length > 0 ? { children: () => navigationEntries(ws, id) } : {}),
  };
}

export function navigationEntries(ws: NavigationWorkspace, id: string): MenuEntry[] {
  const ref = ws.index.get(id);
  if (!ref) return [];
  return childIds(ref)
    .map((child) => entryFor(ws, child))
    .filter((entry): entry is MenuEntry => entry !== undefined);
}
