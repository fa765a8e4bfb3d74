// What the project tree keeps itself: the filter text, the row being renamed, the row armed for
// deletion and the row highlighted after a reveal; and the tree's rules for selecting, renaming
// and deleting. Expansion and selection live in the workspace.
import { canRenameKind, nodeOf, type NodeRef } from '../../model/nodes';
import { immediateDeleteKinds, type Row } from '../../model/treeRows';

export interface TreeWorkspace {
  readonly index: ReadonlyMap<string, NodeRef>;
  readonly selection: {
    readonly selectedId: string | null;
    readonly expanded: ReadonlySet<string>;
    select(id: string | null): void;
    toggle(id: string, open?: boolean): void;
  };
  readonly nodes: { rename(id: string, name: string): unknown };
}

export interface TreeControlDeps {
  // Deletes a node (a step after asking when others name it).
  remove(id: string): Promise<unknown>;
  error(error: unknown): void;
}

// In the IDE's tree-only view (`nav`) clicks may open and fold; elsewhere they select.
export interface ClickSettings {
  navView: boolean;
  singleClickOpen: boolean;
  singleClickExpand: boolean;
}

// The IDE's sidebar settings for those clicks (`sidebar-settings`).
export type TreeSettings = Omit<ClickSettings, 'navView'>;

export type OpenNode = (id: string, preview: boolean) => void;

export const armMs = 3000;
export const highlightMs = 1200;

export class TreeControl {
  filter = $state('');
  editingId = $state<string | null>(null);
  editText = $state('');
  armedId = $state<string | null>(null);
  highlightId = $state<string | null>(null);
  private armTimer: ReturnType<typeof setTimeout> | undefined;
  private highlightTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly ws: TreeWorkspace,
    private readonly deps: TreeControlDeps,
  ) {}

  // An operation (or REST method) with exactly one request selects that request.
  selectRow(id: string): void {
    const ref = this.ws.index.get(id);
    const only =
      ref?.kind === 'operation' ? ref.operation!.requests : ref?.kind === 'restMethod' ? ref.restMethod!.requests : undefined;
    if (only && only.length === 1) {
      this.ws.selection.toggle(id, true);
      this.ws.selection.select(only[0]!.id);
    } else {
      this.ws.selection.select(id);
    }
  }

  click(row: Row, settings: ClickSettings, open: OpenNode): void {
    if (settings.navView && row.hasChildren && settings.singleClickExpand) {
      this.ws.selection.toggle(row.id);
      // Folded by this click: an operation with one request stays folded (no request chosen).
      if (!this.ws.selection.expanded.has(row.id)) return this.ws.selection.select(row.id);
    }
    if (settings.navView && !row.hasChildren && settings.singleClickOpen) {
      this.ws.selection.select(row.id);
      return open(row.id, true);
    }
    this.selectRow(row.id);
  }

  // In `nav` a double click opens or folds; elsewhere it renames.
  doubleClick(row: Row, navView: boolean, open: OpenNode, rename: (id: string) => void): void {
    if (navView && !row.hasChildren) open(row.id, false);
    else if (navView) this.ws.selection.toggle(row.id);
    else rename(row.id);
  }

  canRename(id: string): boolean {
    const kind = this.ws.index.get(id)?.kind;
    return kind !== undefined && canRenameKind(kind);
  }

  // The field starts with the name itself, not the label (a resource shows its path too).
  startRename(id: string): void {
    const ref = this.ws.index.get(id);
    if (!ref || !this.canRename(id)) return;
    this.editText = nodeOf(ref).name;
    this.editingId = id;
  }

  commitRename(): void {
    const id = this.editingId;
    this.editingId = null;
    if (id !== null) this.ws.nodes.rename(id, this.editText);
  }

  cancelRename(): void {
    this.editingId = null;
  }

  // Leaves are deleted at once; other kinds need a second click within the arming time.
  deleteClick(id: string): void {
    const kind = this.ws.index.get(id)?.kind;
    if ((kind !== undefined && immediateDeleteKinds.includes(kind)) || this.armedId === id) {
      this.disarm();
      this.remove(id);
      return;
    }
    this.armedId = id;
    clearTimeout(this.armTimer);
    this.armTimer = setTimeout(() => this.disarm(), armMs);
  }

  remove(id: string): void {
    this.deps.remove(id).catch((error) => this.deps.error(error));
  }

  disarm(): void {
    this.armedId = null;
    clearTimeout(this.armTimer);
  }

  highlight(id: string): void {
    this.highlightId = id;
    clearTimeout(this.highlightTimer);
    this.highlightTimer = setTimeout(() => (this.highlightId = null), highlightMs);
  }

  dispose(): void {
    clearTimeout(this.armTimer);
    clearTimeout(this.highlightTimer);
  }
}
