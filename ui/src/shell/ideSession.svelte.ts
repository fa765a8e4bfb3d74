// The page embedded in an IDE: start-up through the bridge, the bridge's events and named
// actions, and the IDE's own tree fed in the `nav` view.
import type { IdeBridge } from '../bridge/ide';
import { t } from '../i18n/i18n.svelte';
import { nodeDisplay, nodeOf, ownerLabels, type NodeRef } from '../model/nodes';
import type { AuthSettings } from '../model/records';
import type { UiStore } from '../stores/ui.svelte';
import type { KeyAction } from '../stores/viewModel';
import type { Workspace } from '../stores/workspace.svelte';
import type { TreeSettings } from './tree/treeControl.svelte';

// The record the IDE's tree and editor tabs are built from.
export interface IdeNode {
  id: string;
  name: string;
  method: string | null;
  kind: string;
  path: string[];
}

export interface IdeWorkspace {
  readonly index: Map<string, NodeRef>;
  readonly projects: readonly unknown[];
  readonly selection: Pick<Workspace['selection'], 'selectedId' | 'select'>;
  readonly files: Pick<Workspace['files'], 'open' | 'reload' | 'save'>;
  readonly nodes: Pick<Workspace['nodes'], 'rename'>;
  readonly board: Pick<Workspace['board'], 'toggle'>;
}

export interface IdeDeps {
  ws: IdeWorkspace;
  ui: UiStore;
  treeSettings: TreeSettings;
  // The shell's keyboard actions (history, tabs, quick open, reveal, focus …); false: not handled.
  keyAction(action: KeyAction): boolean;
  // Editing keys for the focused editor or field, and Mod+Enter for the shown view.
  editorKey(action: EditorAction): void;
  reveal(id: string): void;
  rename(): void;
  newRest(): void;
  closeCurrentTab(): boolean;
  openImportDialog(): void;
  importSoapUi(file: string, target: string): Promise<unknown>;
  importLocation(location: string, auth: AuthSettings | undefined, apply: boolean): Promise<void>;
  startMocks(): Promise<void>;
  selectedText(): string;
  ready(): void;
  frames?: () => Promise<void>;
  quietMs?: number;
}

export type EditorAction = 'send' | 'selectAll' | 'undo' | 'redo' | 'format' | 'insertProperty' | 'extractProperty' | 'jumpToStart';

const editorActions = new Set<string>(['send', 'selectAll', 'undo', 'redo', 'format', 'insertProperty', 'extractProperty', 'jumpToStart']);
const keyActions = new Set<string>(['back', 'forward', 'reveal', 'previousTab', 'nextTab', 'quickOpen', 'filter', 'focusTree', 'focusEditor']);
// While a question is open only these reach the page.
const passWhileAsking = new Set(['selectAll', 'undo', 'redo']);

// On the product site, inside the address scope the desktop program may open.
export const handbookUrl = 'https://velmora.dev/handbook';

const twoFrames = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === 'undefined') return resolve();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
  });

export function ideNode(index: Map<string, NodeRef>, id: string): IdeNode | undefined {
  const ref = index.get(id);
  if (!ref) return undefined;
  const display = nodeDisplay(id, ref);
  const path = ownerLabels(index, ref).slice(1);
  return { id, name: display.label, method: display.method ?? null, kind: ref.kind, path };
}

export const ideNodes = (index: Map<string, NodeRef>): IdeNode[] =>
  [...index.keys()].flatMap((id) => ideNode(index, id) ?? []);

const payloadAction = (payload: unknown): string =>
  typeof payload === 'string' ? payload : String((payload as { action?: unknown } | null)?.action ?? '');

const payloadNode = (payload: unknown): string | undefined => {
  if (typeof payload === 'string') return payload;
  const record = payload as { nodeId?: unknown; id?: unknown } | null;
  const id = record?.nodeId ?? record?.id;
  return typeof id === 'string' ? id : undefined;
};

export class IdeSession {
  private readonly removers: (() => void)[] = [];
  private nodesTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    readonly bridge: IdeBridge,
    private readonly deps: IdeDeps,
  ) {}

  get view(): string {
    return this.bridge.view ?? 'full';
  }

  start(): () => void {
    Object.assign(this.deps.treeSettings, this.bridge.sidebar ?? {});
    const on = (event: string, handler: (payload: unknown) => void) => this.removers.push(this.bridge.on(event, handler));
    on('shortcut', (payload) => void this.shortcut(payloadAction(payload)));
    on('reload-project', () => {
      const path = this.bridge.projectPath;
      if (path) this.deps.ws.files.reload(path).catch((error) => this.deps.ui.error(error));
    });
    on('reveal-node', (payload) => this.revealNode(payloadNode(payload)));
    on('sidebar-settings', (payload) => Object.assign(this.deps.treeSettings, settingsOf(payload)));
    if (this.view === 'nav') this.watchNodes();
    void this.startUp();
    return () => this.stop();
  }

  private stop(): void {
    clearTimeout(this.nodesTimer);
    this.removers.splice(0).forEach((remove) => remove());
  }

  // The bridge's project (imported first when asked), then `ui_ready`, then the mock services.
  private async startUp(): Promise<void> {
    const { projectPath, importFrom, nodeId } = this.bridge;
    try {
      if (projectPath && importFrom) await this.deps.importSoapUi(importFrom, projectPath);
      else if (projectPath) {
        await this.deps.ws.files.open(projectPath);
        if (this.view === 'detail' && nodeId && this.deps.ws.index.has(nodeId)) this.deps.ws.selection.select(nodeId);
      }
    } catch (error) {
      this.deps.ui.error(error);
    }
    await (this.deps.frames ?? twoFrames)();
    // The page shows once the IDE has been told, whether or not (or when) it answers.
    void this.bridge.call('ui_ready', {}).catch(() => {});
    this.deps.ready();
    await this.deps.startMocks().catch((error) => this.deps.ui.error(error));
  }

  // `sidebar_nodes` after each change of the index, once it has been quiet for a while.
  private watchNodes(): void {
    const stop = $effect.root(() => {
      $effect(() => {
        const nodes = ideNodes(this.deps.ws.index);
        clearTimeout(this.nodesTimer);
        this.nodesTimer = setTimeout(() => {
          this.bridge.call('sidebar_nodes', { nodes }).catch(() => {});
        }, this.deps.quietMs ?? 300);
      });
    });
    this.removers.push(stop);
  }

  private revealNode(id: string | undefined): void {
    if (!id || !this.deps.ws.index.has(id)) return;
    this.deps.ws.selection.select(id);
    this.deps.reveal(id);
  }

  // Opening a node in the `nav` view opens it in the IDE.
  openNode(id: string, preview: boolean): void {
    const node = ideNode(this.deps.ws.index, id);
    if (!node) return;
    this.bridge.call('open_node', { ...node, preview }).catch((error) => this.deps.ui.error(error));
  }

  // A named action from the IDE's keyboard handling.
  async shortcut(action: string): Promise<void> {
    if (this.deps.ui.question && !passWhileAsking.has(action)) return;
    try {
      await this.perform(action);
    } catch (error) {
      this.deps.ui.error(error);
    }
  }

  private async perform(action: string): Promise<void> {
    const { ws } = this.deps;
    if (editorActions.has(action)) return this.deps.editorKey(action as EditorAction);
    if (keyActions.has(action)) {
      this.deps.keyAction(action as KeyAction);
      return;
    }
    const selected = ws.selection.selectedId;
    const actions: Record<string, () => unknown> = {
      save: () => ws.files.save(),
      saveAs: () => ws.files.save(undefined, true),
      importWsdl: () => this.importDescription(),
      newRest: () => this.deps.newRest(),
      board: () => selected && ws.board.toggle(selected),
      findInFiles: () => this.bridge.call('find_in_files', { text: this.deps.selectedText() }),
      closeTab: () => (this.deps.closeCurrentTab() ? undefined : this.bridge.call('close_editor', {})),
      rename: () => (this.view === 'detail' ? this.renameDetailNode() : this.deps.rename()),
    };
    await actions[action]?.();
  }

  // In the `nav` view the IDE asks for the description; elsewhere the page's own dialog.
  async importDescription(): Promise<void> {
    if (this.view !== 'nav') return this.deps.openImportDialog();
    const answer = (await this.bridge.call('import_dialog', {})) as { location?: unknown; auth?: AuthSettings; apply?: unknown } | null;
    if (!answer || typeof answer.location !== 'string' || answer.location.trim() === '') return;
    await this.deps.importLocation(answer.location, answer.auth, answer.apply !== false);
  }

  // The `detail` view has no tree: the IDE asks for the new name of its node.
  private async renameDetailNode(): Promise<void> {
    const id = this.bridge.nodeId;
    const ref = id ? this.deps.ws.index.get(id) : undefined;
    if (!id || !ref || ref.kind === 'operation') return;
    // The name itself: a resource's or a method's label is its path or HTTP method.
    const value = nodeOf(ref).name;
    const name = await this.bridge.call('input_dialog', { title: t('common.rename'), value });
    if (typeof name === 'string' && name.trim() !== '' && name !== value) this.deps.ws.nodes.rename(id, name);
  }
}

function settingsOf(payload: unknown): Partial<{ singleClickOpen: boolean; singleClickExpand: boolean }> {
  const record = (payload ?? {}) as Record<string, unknown>;
  const settings: Partial<{ singleClickOpen: boolean; singleClickExpand: boolean }> = {};
  for (const key of ['singleClickOpen', 'singleClickExpand'] as const)
    if (typeof record[key] === 'boolean') settings[key] = record[key];
  return settings;
}
