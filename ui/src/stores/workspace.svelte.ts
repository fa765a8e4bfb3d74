// The open projects: files, index, selection, expansion, board and the editing operations.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import * as hostBindings from '../bridge/host';
import type { FileFilter } from '../bridge/host';
import { i18n, t } from '../i18n/i18n.svelte';
import * as create from '../model/create';
import * as edit from '../model/edit';
import { buildIndex, ownerIds, type NodeRef } from '../model/nodes';
import type { DefinitionFile, Project, RestRequest, SoapInterface, SoapRequest, StepType, TestCase, TestStep } from '../model/records';
import { browserStorage, isStringList, isStringMap, readJson, writeJson, type KeyValueStorage } from './storage';
import { errorText, ui as defaultUi, type UiStore } from './ui.svelte';

// One open project. The records are plain objects (fast for large projects); every change goes
// through `changed`, which bumps `revision` so the index and the views rebuild.
export class OpenProject {
  project: Project = $state.raw({} as Project);
  path = $state<string | null>(null);
  dirty = $state(false);
  revision = $state(0);

  constructor(project: Project, path: string | null, dirty: boolean) {
    this.project = project;
    this.path = path;
    this.dirty = dirty;
  }
}

export type NodeEntry = NodeRef & { entry: OpenProject };

export interface BoardEntry {
  entry: OpenProject;
  request: SoapRequest | RestRequest;
  context: string;
  title: string;
}

// What the workspace needs from outside; the defaults talk to the real host.
export interface WorkspaceHost {
  readProject(path: string): Promise<Project>;
  writeProject(path: string, project: Project): Promise<unknown>;
  openDialog(filters: FileFilter[]): Promise<string | null>;
  saveDialog(defaultPath: string | null, filters: FileFilter[]): Promise<string | null>;
  sampleMessage(url: string, operation: string, kind: 'request', bindingName?: string, definitions?: DefinitionFile[], projectId?: string): Promise<string>;
  storage: KeyValueStorage | undefined;
  // Present when embedded in an IDE.
  ide?: { call(command: string, args: Record<string, unknown>): Promise<unknown>; view?: string };
}

export function defaultHost(): WorkspaceHost {
  const ide = hostBindings.host.ide;
  return {
    readProject: hostBindings.projectRead,
    writeProject: hostBindings.projectWrite,
    openDialog: hostBindings.openFileDialog,
    saveDialog: hostBindings.saveFileDialog,
    sampleMessage: hostBindings.sampleMessage,
    storage: browserStorage(),
    ide: ide ? { call: (command, args) => hostBindings.callBridge(command, args), view: ide.view } : undefined,
  };
}

export const storageKeys = {
  openProjects: 'velmora.openProjects',
  activeEnvironment: 'velmora.activeEnvironment',
  boardCollapsed: 'velmora.boardCollapsed',
  collectionsCollapsed: 'velmora.collectionsCollapsed',
  collectionsClosed: 'velmora.collectionsClosed',
} as const;

export const autosaveDelayMs = 300;

const velmoraFilters = (extensions: string[]): FileFilter[] => [{ name: t('file.filterVelmora'), extensions }];

// The proposed file name of a project: unsafe characters to "-", trimmed, ".velmora.yaml".
export function defaultFileName(name: string): string {
  const base = name.replace(/[\\/:*?"<>|]+/g, '-').trim();
  return `${base || t('scope.project')}.velmora.yaml`;
}

export function withProjectExtension(path: string): string {
  return path.endsWith('.yaml') || path.endsWith('.yml') ? path : `${path}.velmora.yaml`;
}

interface Watch {
  timer?: ReturnType<typeof setTimeout>;
  generation: number;
}

// Reading the revision makes a derived value depend on every change of the project.
const projectOf = (entry: OpenProject): Project => (entry.revision, entry.project);

export class Workspace {
  projects = $state<OpenProject[]>([]);
  selectedId = $state<string | null>(null);
  expanded = new SvelteSet<string>();
  responses = new SvelteMap<string, unknown>();
  // Parsed service descriptions by interface id (in memory only).
  parsed = new Map<string, unknown>();
  activeEnvironments = $state<Record<string, string>>({});
  // True while the projects of the last session are reopened, one after the other.
  restoringProjects = $state(false);

  readonly index: Map<string, NodeEntry> = $derived(buildIndex(this.projects, projectOf));
  // Changes with every change of any open project (for views that read the plain records).
  readonly version: number = $derived(this.projects.reduce((sum, entry) => sum + entry.revision, this.projects.length));
  readonly selected: NodeEntry | undefined = $derived(this.selectedId === null ? undefined : this.index.get(this.selectedId));
  readonly hasUnsavedChanges: boolean = $derived(this.projects.some((entry) => entry.dirty));
  readonly board: BoardEntry[] = $derived(this.projects.flatMap((entry) => boardEntries(entry, this.index)));

  private watches = new Map<OpenProject, Watch>();
  private restoring = false;
  private stepListeners = new Set<(caseId: string) => void>();
  readonly host: WorkspaceHost;

  constructor(
    host: Partial<WorkspaceHost> = {},
    readonly ui: UiStore = defaultUi,
  ) {
    this.host = { ...defaultHost(), ...host };
    this.activeEnvironments = readJson(this.host.storage, storageKeys.activeEnvironment, {}, isStringMap);
  }

  get inIde(): boolean {
    return this.host.ide !== undefined;
  }

  entryOf(id: string | null | undefined): OpenProject | undefined {
    return id == null ? undefined : this.index.get(id)?.entry;
  }

  // ---- open projects -------------------------------------------------------------------

  private addOpen(project: Project, path: string | null, dirty: boolean): OpenProject {
    const entry = new OpenProject(project, path, dirty);
    this.projects.push(entry);
    this.watches.set(entry, { generation: 0 });
    this.expanded.add(project.id);
    this.select(project.id);
    this.storeOpenPaths();
    return entry;
  }

  // A project that comes as text rather than from a file (the bundled example); saving asks for a
  // place. Already open: selected instead of opened twice.
  openUnsaved(project: Project): OpenProject {
    const open = this.projects.find((entry) => entry.project.id === project.id);
    if (open) {
      this.select(project.id);
      return open;
    }
    return this.addOpen(project, null, false);
  }

  private unwatch(entry: OpenProject): void {
    const watch = this.watches.get(entry);
    if (watch?.timer) clearTimeout(watch.timer);
    this.watches.delete(entry);
    for (const iface of entry.project.interfaces) this.parsed.delete(iface.id);
  }

  // Every change below a project ends here: dirty, index rebuilt, autosave in an IDE.
  changed(entry: OpenProject): void {
    entry.revision++;
    entry.dirty = true;
    if (this.inIde) this.scheduleAutosave(entry);
  }

  // A change in place that is not the user's edit (the example's mocks moved to free ports while
  // it opened): views follow, the project stays as clean as it was.
  refresh(id: string): void {
    const entry = this.entryOf(id);
    if (entry) entry.revision++;
  }

  // Views that change a node's fields in place report it here.
  touch(id: string): void {
    const entry = this.entryOf(id);
    if (entry) this.changed(entry);
  }

  newProject(): OpenProject {
    const project = create.newProject(this.projects.map((e) => e.project.name), i18n.language);
    return this.addOpen(project, null, true);
  }

  // A project made by an import: opened without a path, so it counts as unsaved.
  openImported(project: Project): OpenProject {
    return this.addOpen(project, null, true);
  }

  async openProject(path?: string): Promise<boolean> {
    const chosen = path ?? (await this.host.openDialog(velmoraFilters(['yaml', 'yml'])));
    if (!chosen) return false;
    const open = this.projects.find((e) => e.path === chosen);
    if (open) {
      this.select(open.project.id);
      return true;
    }
    const project = await this.host.readProject(chosen);
    if (this.index.has(project.id)) throw new Error(t('ws.alreadyOpen', { name: project.name }));
    // In an IDE the stored tree state is fetched before anything of this project is sent back.
    this.restoring = this.inIde;
    try {
      this.addOpen(project, chosen, false);
      if (this.inIde) await this.restoreTreeState();
    } finally {
      this.restoring = false;
    }
    return true;
  }

  async saveProject(entry: OpenProject | undefined = this.selected?.entry, saveAs = false): Promise<boolean> {
    if (!entry) return false;
    let path = entry.path;
    if (!path || saveAs) {
      const chosen = await this.host.saveDialog(path ?? defaultFileName(entry.project.name), velmoraFilters(['yaml']));
      if (!chosen) return false;
      path = withProjectExtension(chosen);
    }
    // An edit made while the file is written did not reach it: the project stays unsaved.
    const revision = entry.revision;
    await this.host.writeProject(path, entry.project);
    entry.path = path;
    if (entry.revision === revision) entry.dirty = false;
    this.storeOpenPaths();
    this.ui.notify(t('ws.saved', { name: entry.project.name }));
    return true;
  }

  async confirmClose(entries: readonly OpenProject[]): Promise<boolean> {
    for (const entry of entries) {
      if (!entry.dirty) continue;
      const answer = await this.ui.ask({
        title: t('ws.unsaved.title', { name: entry.project.name }),
        message: t('ws.unsaved.message'),
        buttons: [
          { value: 'save', label: t('menu.save'), style: 'primary' },
          { value: 'discard', label: t('ws.dontSave'), style: 'danger' },
          { value: 'cancel', label: t('common.cancel') },
        ],
      });
      // Only an explicit "don't save" drops the changes; any other answer keeps the project open.
      if (answer === 'save') {
        if (!(await this.saveProject(entry))) return false;
      } else if (answer !== 'discard') return false;
    }
    return true;
  }

  async closeProject(entry: OpenProject | undefined = this.selected?.entry): Promise<boolean> {
    if (!entry || !(await this.confirmClose([entry]))) return false;
    const at = this.projects.indexOf(entry);
    if (at < 0) return false;
    const selectionHere = this.selectedId === null || this.selected?.entry === entry;
    this.unwatch(entry);
    this.projects.splice(at, 1);
    if (selectionHere) this.select((this.projects[at] ?? this.projects[this.projects.length - 1])?.project.id ?? null);
    this.storeOpenPaths();
    return true;
  }

  async restoreOpenProjects(): Promise<void> {
    const paths = readJson<string[]>(this.host.storage, storageKeys.openProjects, [], isStringList);
    this.restoringProjects = true;
    try {
      for (const path of paths) {
        try {
          await this.openProject(path);
        } catch (error) {
          this.ui.notify(t('ws.openFailed', { path, error: errorText(error) }), 'error');
        }
      }
    } finally {
      this.restoringProjects = false;
    }
    this.storeOpenPaths();
  }

  async reloadProject(path: string): Promise<void> {
    const old = this.projects.find((e) => e.path === path);
    if (!old) {
      await this.openProject(path);
      return;
    }
    const project = await this.host.readProject(path);
    const expanded = [...this.expanded];
    const selected = this.selectedId;
    this.unwatch(old);
    this.projects.splice(this.projects.indexOf(old), 1);
    this.addOpen(project, path, false);
    const kept = expanded.filter((id) => this.index.has(id));
    this.expanded.clear();
    for (const id of [...kept, project.id]) this.expanded.add(id);
    this.select(selected !== null && this.index.has(selected) ? selected : project.id);
  }

  targetProject(): OpenProject {
    return this.selected?.entry ?? this.projects[0] ?? this.newProject();
  }

  private storeOpenPaths(): void {
    const paths = this.projects.flatMap((e) => (e.path ? [e.path] : []));
    writeJson(this.host.storage, storageKeys.openProjects, paths);
  }

  // ---- autosave (IDE only) ---------------------------------------------------------------

  private scheduleAutosave(entry: OpenProject): void {
    const watch = this.watches.get(entry);
    if (!watch || !entry.path) return;
    if (watch.timer) clearTimeout(watch.timer);
    const generation = ++watch.generation;
    watch.timer = setTimeout(() => {
      watch.timer = undefined;
      void this.autosave(entry, generation);
    }, autosaveDelayMs);
  }

  private async autosave(entry: OpenProject, generation: number): Promise<void> {
    const watch = this.watches.get(entry);
    if (!watch || !this.projects.includes(entry) || !entry.path) return;
    try {
      await this.host.writeProject(entry.path, entry.project);
      // A newer change restarted the timer: that one clears the flag.
      if (watch.generation === generation && !watch.timer) entry.dirty = false;
    } catch (error) {
      this.ui.error(error);
    }
  }

  async flushAutosave(): Promise<void> {
    const pending: Promise<void>[] = [];
    for (const [entry, watch] of this.watches) {
      if (!watch.timer) continue;
      clearTimeout(watch.timer);
      watch.timer = undefined;
      pending.push(this.autosave(entry, watch.generation));
    }
    await Promise.all(pending);
  }

  // ---- tree state ------------------------------------------------------------------------

  select(id: string | null): void {
    if (this.selectedId === id) return;
    this.selectedId = id;
    this.sendTreeState();
  }

  toggle(id: string, open?: boolean): void {
    const wanted = open ?? !this.expanded.has(id);
    if (wanted === this.expanded.has(id)) return;
    if (wanted) this.expanded.add(id);
    else this.expanded.delete(id);
    this.sendTreeState();
  }

  // Expands every owner of a node.
  expandOwners(id: string): void {
    const ref = this.index.get(id);
    if (!ref) return;
    for (const owner of ownerIds(ref)) this.expanded.add(owner);
    this.sendTreeState();
  }

  private sendTreeState(): void {
    const ide = this.host.ide;
    if (!ide || ide.view === 'detail' || this.restoring || this.projects.length === 0) return;
    const state = JSON.stringify({ expanded: [...this.expanded], selected: this.selectedId });
    ide.call('tree_state_set', { state }).catch(() => {});
  }

  private async restoreTreeState(): Promise<void> {
    const ide = this.host.ide;
    if (!ide) return;
    try {
      const text = await ide.call('tree_state_get', {});
      if (typeof text !== 'string') return;
      const state = JSON.parse(text) as { expanded?: unknown; selected?: unknown };
      if (Array.isArray(state.expanded))
        for (const id of state.expanded) if (typeof id === 'string' && this.index.has(id)) this.expanded.add(id);
      if (typeof state.selected === 'string' && this.index.has(state.selected)) this.select(state.selected);
    } catch {
      // No stored state: the tree starts as opened.
    }
  }

  // ---- board -----------------------------------------------------------------------------

  isOnBoard(id: string): boolean {
    return this.index.get(id)?.project.board.includes(id) ?? false;
  }

  toggleBoard(id: string, on?: boolean): void {
    const ref = this.index.get(id);
    if (ref && edit.toggleBoard(ref, id, on)) this.changed(ref.entry);
  }

  moveOnBoard(id: string, beforeId?: string): void {
    const ref = this.index.get(id);
    if (ref && edit.moveOnBoard(ref.project, id, beforeId)) this.changed(ref.entry);
  }

  // ---- environments ----------------------------------------------------------------------

  activeEnvironment(project: Project): string | undefined {
    const id = this.activeEnvironments[project.id];
    return project.environments?.some((e) => e.id === id) ? id : undefined;
  }

  setActiveEnvironment(projectId: string, environmentId: string | null): void {
    const next = { ...this.activeEnvironments };
    if (environmentId) next[projectId] = environmentId;
    else delete next[projectId];
    this.activeEnvironments = next;
    writeJson(this.host.storage, storageKeys.activeEnvironment, next);
  }

  // Another window changed the stored map.
  reloadActiveEnvironments(): void {
    this.activeEnvironments = readJson(this.host.storage, storageKeys.activeEnvironment, {}, isStringMap);
  }

  deleteEnvironment(projectId: string, environmentId: string): void {
    const ref = this.index.get(projectId);
    if (!ref || !edit.deleteEnvironment(ref.project, environmentId)) return;
    if (this.activeEnvironments[projectId] === environmentId) this.setActiveEnvironment(projectId, null);
    this.changed(ref.entry);
  }

  // ---- node operations -------------------------------------------------------------------

  private node(id: string): NodeEntry {
    const ref = this.index.get(id);
    if (!ref) throw new Error(`unknown node ${id}`);
    return ref;
  }

  // `body` is the generated sample when the caller has one.
  addRequest(operationId: string, body?: string): SoapRequest {
    const ref = this.node(operationId);
    const operation = ref.operation!;
    operation.requests.push(create.newSoapRequest(ref.iface!, operation, body));
    const request = operation.requests[operation.requests.length - 1]!;
    this.changed(ref.entry);
    this.toggle(operationId, true);
    this.select(request.id);
    return request;
  }

  // A new request from the tree, its menu or the operation's view: a fresh sample of the
  // description; without one (no description, or it cannot be read) the operation's first
  // request's body, else empty.
  async newRequest(operationId: string): Promise<SoapRequest | undefined> {
    const ref = this.index.get(operationId);
    if (!ref?.iface || !ref.operation) return undefined;
    const body = await this.freshSample(ref.project, ref.iface, ref.operation.name);
    // The operation may have been deleted while the sample was written.
    return this.index.get(operationId)?.operation ? this.addRequest(operationId, body) : undefined;
  }

  // Only from the stored documents: without them the engine would fetch the description over the
  // network (no credentials, long time-out) just to add a request.
  private async freshSample(project: Project, iface: SoapInterface, operation: string): Promise<string | undefined> {
    const stored = project.definitions[iface.definitionUrl];
    if (!iface.definitionUrl || !stored?.length) return undefined;
    try {
      return await this.host.sampleMessage(iface.definitionUrl, operation, 'request', iface.bindingName, stored, project.id);
    } catch {
      return undefined;
    }
  }

  duplicateRequest(id: string): void {
    const ref = this.node(id);
    if (ref.kind !== 'request') return;
    const copy = edit.duplicateSoapRequest(ref.operation!.requests, ref.request!, i18n.language);
    this.changed(ref.entry);
    this.select(copy.id);
  }

  rename(id: string, name: string): boolean {
    const ref = this.index.get(id);
    if (!ref || !edit.renameNode(ref, name)) return false;
    this.changed(ref.entry);
    return true;
  }

  deleteNode(id: string): boolean {
    const ref = this.index.get(id);
    if (!ref) return false;
    const deletion = edit.deleteNode(ref);
    if (!deletion) return false;
    for (const requestId of deletion.requestIds) this.responses.delete(requestId);
    for (const ifaceId of deletion.interfaceIds) this.parsed.delete(ifaceId);
    this.changed(ref.entry);
    this.select(deletion.select ?? null);
    return true;
  }

  addTestSuite(projectId: string): void {
    const ref = this.node(projectId);
    const suite = create.newTestSuite(ref.project, i18n.language);
    ref.project.testSuites.push(suite);
    this.changed(ref.entry);
    this.toggle(projectId, true);
    this.toggle(suite.id, true);
    this.select(suite.testCases[0]!.id);
  }

  addTestCase(suiteId: string): void {
    const ref = this.node(suiteId);
    const testCase = create.newTestCase(ref.suite!, i18n.language);
    ref.suite!.testCases.push(testCase);
    this.changed(ref.entry);
    this.toggle(suiteId, true);
    this.select(testCase.id);
  }

  duplicate(id: string): void {
    const ref = this.node(id);
    if (ref.kind === 'request') return this.duplicateRequest(id);
    if (ref.kind === 'testStep') {
      const copy = this.changeSteps(ref.testCase!.id, (testCase) => edit.duplicateStep(testCase, ref.step!, i18n.language));
      if (copy) this.select(copy.id);
      return;
    }
    let copyId: string | undefined;
    if (ref.kind === 'testCase') copyId = edit.duplicateTestCase(ref.suite!, ref.testCase!, i18n.language).id;
    else if (ref.kind === 'mockResponse') copyId = edit.duplicateMockResponse(ref.mockOperation!, ref.mockResponse!, i18n.language).id;
    if (!copyId) return;
    this.changed(ref.entry);
    this.select(copyId);
  }

  // ---- the steps of a test case ----------------------------------------------------------

  // Told the id of every case whose step list changed (its results no longer fit).
  onStepsChanged(listener: (caseId: string) => void): () => void {
    this.stepListeners.add(listener);
    return () => this.stepListeners.delete(listener);
  }

  // The one way a case's step list changes (insert, move, copy): `change` edits the case and
  // returns what it did, or false/undefined for nothing; then the project counts as changed,
  // the case is expanded and the listeners drop its results.
  changeSteps<T>(caseId: string, change: (testCase: TestCase) => T | false | undefined): T | undefined {
    const ref = this.index.get(caseId);
    if (ref?.kind !== 'testCase' || !ref.testCase) return undefined;
    const done = change(ref.testCase);
    if (done === false || done === undefined) return undefined;
    this.changed(ref.entry);
    this.toggle(caseId, true);
    for (const listener of this.stepListeners) listener(caseId);
    return done;
  }

  // A new step of the type (a request step copies `requestId`'s request; a REST request id makes
  // it a REST request step), after `afterId` or at the end.
  addStep(caseId: string, type: StepType, options: { requestId?: string; afterId?: string } = {}): TestStep | undefined {
    const source = options.requestId ? this.stepSource(options.requestId) : undefined;
    const kind = (type === 'request' || type === 'restRequest') && source ? (source.kind === 'rest' ? 'restRequest' : 'request') : type;
    return this.changeSteps(caseId, (testCase) => {
      const step = create.newStep(testCase, kind, i18n.language, source);
      if (step) create.insertStep(testCase, step, options.afterId);
      return step;
    });
  }

  private stepSource(requestId: string): create.StepSource | undefined {
    const ref = this.index.get(requestId);
    if (ref?.kind === 'request') return { kind: 'soap', iface: ref.iface!, operation: ref.operation!, request: ref.request! };
    if (ref?.kind === 'restRequest')
      return { kind: 'rest', serviceId: ref.restService!.id, resource: ref.restResource!, method: ref.restMethod!, request: ref.restRequest! };
    return undefined;
  }

  // By one position up or down.
  moveStepBy(stepId: string, offset: -1 | 1): boolean {
    const caseId = this.index.get(stepId)?.testCase?.id;
    return caseId !== undefined && this.changeSteps(caseId, (testCase) => edit.moveStepBy(testCase, stepId, offset)) === true;
  }

  // Drag reordering: before or after another step of the same case.
  moveStep(stepId: string, targetId: string, after: boolean): boolean {
    const ref = this.index.get(stepId);
    const target = this.index.get(targetId);
    if (!ref || !target || ref.kind !== 'testStep' || target.testCase !== ref.testCase) return false;
    return this.changeSteps(ref.testCase!.id, (testCase) => edit.moveStepTo(testCase, stepId, targetId, after)) === true;
  }

  moveRestRequestToMethod(id: string, method: Parameters<typeof edit.moveRestRequestToMethod>[1]): void {
    const ref = this.node(id);
    if (ref.kind !== 'restRequest') return;
    if (edit.moveRestRequestToMethod(ref, method)) this.changed(ref.entry);
  }
}

function boardEntries(entry: OpenProject, index: Map<string, NodeEntry>): BoardEntry[] {
  const out: BoardEntry[] = [];
  // A file may list an id twice; the request is on the board once.
  for (const id of new Set(entry.project.board)) {
    const ref = index.get(id);
    if (!ref || ref.entry !== entry) continue;
    if (ref.kind === 'request') {
      const context = ref.operation!.name;
      out.push({ entry, request: ref.request!, context, title: `${ref.iface!.name} › ${context} › ${ref.request!.name}` });
    } else if (ref.kind === 'restRequest') {
      const context = `${ref.restMethod!.method} ${ref.restResource!.path || '/'}`;
      out.push({ entry, request: ref.restRequest!, context, title: `${ref.restService!.name} › ${context} › ${ref.restRequest!.name}` });
    }
  }
  return out;
}

export const workspace = new Workspace();
