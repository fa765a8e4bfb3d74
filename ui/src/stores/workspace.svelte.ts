// The open projects: their records and index, and the one entry for changing them. The concerns
// around them are parts of the workspace, each in `workspace/`: files and autosave, the tree's
// selection, the board, the active environments, node and step operations.
import { SvelteMap } from 'svelte/reactivity';
import { buildIndex } from '../model/nodes';
import type { Project } from '../model/records';
import { ui as defaultUi, type UiStore } from './ui.svelte';
import { Board } from './workspace/board.svelte';
import { unchanged } from './workspace/change';
import { Environments } from './workspace/environments.svelte';
import { ProjectFiles } from './workspace/files.svelte';
import { defaultHost, type WorkspaceHost } from './workspace/host';
import { NodeOperations } from './workspace/nodes.svelte';
import type { NodeEntry, OpenProject } from './workspace/openProject.svelte';
import { Selection } from './workspace/selection.svelte';
import { StepOperations } from './workspace/steps.svelte';

export type { BoardEntry } from './workspace/board.svelte';
export { unchanged, type Edit } from './workspace/change';
export { autosaveDelayMs, defaultFileName, withProjectExtension } from './workspace/files.svelte';
export { defaultHost, storageKeys, type WorkspaceHost } from './workspace/host';
export { OpenProject, type NodeEntry } from './workspace/openProject.svelte';


// Reading the revision makes a derived value depend on every change of the project.
const projectOf = (entry: OpenProject): Project => (entry.revision, entry.project);

export class Workspace {
  projects = $state<OpenProject[]>([]);
  responses = new SvelteMap<string, unknown>();
  // Parsed service descriptions by interface id (in memory only).
  parsed = new Map<string, unknown>();

  readonly index: Map<string, NodeEntry> = $derived(buildIndex(this.projects, projectOf));
  // Changes with every change of any open project (for views that read the plain records).
  readonly version: number = $derived(this.projects.reduce((sum, entry) => sum + entry.revision, this.projects.length));

  readonly host: WorkspaceHost;
  readonly selection: Selection;
  readonly files: ProjectFiles;
  readonly board: Board;
  readonly environments: Environments;
  readonly nodes: NodeOperations;
  readonly steps: StepOperations;

  constructor(
    host: Partial<WorkspaceHost> = {},
    readonly ui: UiStore = defaultUi,
  ) {
    this.host = { ...defaultHost(), ...host };
    this.selection = new Selection(this);
    this.files = new ProjectFiles(this);
    this.board = new Board(this);
    this.environments = new Environments(this);
    this.nodes = new NodeOperations(this);
    this.steps = new StepOperations(this);
  }

  get inIde(): boolean {
    return this.host.ide !== undefined;
  }

  entryOf(id: string | null | undefined): OpenProject | undefined {
    return id == null ? undefined : this.index.get(id)?.entry;
  }

  node(id: string): NodeEntry {
    const ref = this.index.get(id);
    if (!ref) throw new Error(`unknown node ${id}`);
    return ref;
  }

  // The one way a person's change reaches the records (from a view or a store operation it
  // calls): `change` edits the records of node `id` in place (it gets the node's index entry)
  // and returns `unchanged` when it changed nothing; otherwise the project counts as changed.
  // This is where undo and checks of an edit belong. Gives back what the change returned
  // (undefined when the node is gone: then the change does not run).
  edit<T>(id: string, change: (node: NodeEntry) => T | typeof unchanged): T | undefined {
    const ref = this.index.get(id);
    if (!ref) return undefined;
    const done = change(ref);
    if (done === unchanged) return undefined;
    this.changed(ref.entry);
    return done;
  }

  // Every change below a project ends here: dirty, index rebuilt, autosave in an IDE. Called
  // directly only by the workspace's parts and for what no person typed (a run's property writes).
  changed(entry: OpenProject): void {
    entry.revision++;
    entry.dirty = true;
    if (this.inIde) this.files.scheduleAutosave(entry);
  }

  // A change in place that is not the user's edit (the example's mocks moved to free ports while
  // it opened): views follow, the project stays as clean as it was.
  refresh(id: string): void {
    const entry = this.entryOf(id);
    if (entry) entry.revision++;
  }
}

export const workspace = new Workspace();
