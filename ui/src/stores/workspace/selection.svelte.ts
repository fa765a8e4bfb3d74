// The tree's state: the selected node and the expanded ones. In an IDE the IDE keeps it between
// sessions (`tree_state_get`/`tree_state_set`).
import { SvelteSet } from 'svelte/reactivity';
import { ownerIds } from '../../model/nodes';
import type { Workspace } from '../workspace.svelte';
import type { NodeEntry } from './openProject.svelte';

export class Selection {
  private readonly ws: Workspace;
  selectedId = $state<string | null>(null);
  expanded = new SvelteSet<string>();
  readonly selected: NodeEntry | undefined = $derived(this.lookUp(this.selectedId));
  // While a project's stored state is read, nothing is sent back.
  private restoring = false;

  constructor(ws: Workspace) {
    this.ws = ws;
  }

  private lookUp(id: string | null): NodeEntry | undefined {
    return id === null ? undefined : this.ws.index.get(id);
  }

  select(id: string | null): void {
    if (this.selectedId === id) return;
    this.selectedId = id;
    this.send();
  }

  toggle(id: string, open?: boolean): void {
    const wanted = open ?? !this.expanded.has(id);
    if (wanted === this.expanded.has(id)) return;
    if (wanted) this.expanded.add(id);
    else this.expanded.delete(id);
    this.send();
  }

  // Expands every owner of a node.
  expandOwners(id: string): void {
    const ref = this.ws.index.get(id);
    if (!ref) return;
    for (const owner of ownerIds(ref)) this.expanded.add(owner);
    this.send();
  }

  // Runs `open` (which adds a project); in an IDE the stored state is read first, before anything
  // of the new project is sent back.
  async openWithStoredState(open: () => void): Promise<void> {
    if (!this.ws.inIde) return open();
    this.restoring = true;
    try {
      open();
      await this.restore();
    } finally {
      this.restoring = false;
    }
  }

  private send(): void {
    const ide = this.ws.host.ide;
    if (!ide || ide.view === 'detail' || this.restoring || this.ws.projects.length === 0) return;
    const state = JSON.stringify({ expanded: [...this.expanded], selected: this.selectedId });
    ide.call('tree_state_set', { state }).catch(() => {});
  }

  private async restore(): Promise<void> {
    const ide = this.ws.host.ide;
    if (!ide) return;
    try {
      const text = await ide.call('tree_state_get', {});
      if (typeof text !== 'string') return;
      const state = JSON.parse(text) as { expanded?: unknown; selected?: unknown };
      if (Array.isArray(state.expanded))
        for (const id of state.expanded) if (typeof id === 'string' && this.ws.index.has(id)) this.expanded.add(id);
      if (typeof state.selected === 'string' && this.ws.index.has(state.selected)) this.select(state.selected);
    } catch {
      // No stored state: the tree starts as opened.
    }
  }
}
