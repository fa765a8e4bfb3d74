// Opening, saving and closing project files, the list of files to reopen, and the autosave an
// IDE asks for.
import type { FileFilter } from '../../bridge/host';
import { i18n, t } from '../../i18n/i18n.svelte';
import * as create from '../../model/create';
import type { Project } from '../../model/records';
import { isStringList, readJson, writeJson } from '../storage';
import { errorText } from '../ui.svelte';
import type { Workspace } from '../workspace.svelte';
import { storageKeys } from './host';
import { OpenProject } from './openProject.svelte';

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

export class ProjectFiles {
  private readonly ws: Workspace;
  // True while the projects of the last session are reopened, one after the other.
  restoring = $state(false);
  readonly hasUnsavedChanges: boolean = $derived(this.anyDirty());
  private watches = new Map<OpenProject, Watch>();

  constructor(ws: Workspace) {
    this.ws = ws;
  }

  private anyDirty(): boolean {
    return this.ws.projects.some((entry) => entry.dirty);
  }

  private addOpen(project: Project, path: string | null, dirty: boolean): OpenProject {
    const entry = new OpenProject(project, path, dirty);
    this.ws.projects.push(entry);
    this.watches.set(entry, { generation: 0 });
    this.ws.selection.expanded.add(project.id);
    this.ws.selection.select(project.id);
    this.storeOpenPaths();
    return entry;
  }

  // A project that comes as text rather than from a file (the bundled example); saving asks for a
  // place. Already open: selected instead of opened twice.
  openUnsaved(project: Project): OpenProject {
    const open = this.ws.projects.find((entry) => entry.project.id === project.id);
    if (open) {
      this.ws.selection.select(project.id);
      return open;
    }
    return this.addOpen(project, null, false);
  }

  private unwatch(entry: OpenProject): void {
    const watch = this.watches.get(entry);
    if (watch?.timer) clearTimeout(watch.timer);
    this.watches.delete(entry);
    for (const iface of entry.project.interfaces) this.ws.parsed.delete(iface.id);
  }

  newProject(): OpenProject {
    const project = create.newProject(this.ws.projects.map((e) => e.project.name), i18n.language);
    return this.addOpen(project, null, true);
  }

  // A project made by an import: opened without a path, so it counts as unsaved.
  openImported(project: Project): OpenProject {
    return this.addOpen(project, null, true);
  }

  async open(path?: string): Promise<boolean> {
    const chosen = path ?? (await this.ws.host.openDialog(velmoraFilters(['yaml', 'yml'])));
    if (!chosen) return false;
    const open = this.ws.projects.find((e) => e.path === chosen);
    if (open) {
      this.ws.selection.select(open.project.id);
      return true;
    }
    const project = await this.ws.host.readProject(chosen);
    if (this.ws.index.has(project.id)) throw new Error(t('ws.alreadyOpen', { name: project.name }));
    await this.ws.selection.openWithStoredState(() => void this.addOpen(project, chosen, false));
    return true;
  }

  async save(entry: OpenProject | undefined = this.ws.selection.selected?.entry, saveAs = false): Promise<boolean> {
    if (!entry) return false;
    let path = entry.path;
    if (!path || saveAs) {
      const chosen = await this.ws.host.saveDialog(path ?? defaultFileName(entry.project.name), velmoraFilters(['yaml']));
      if (!chosen) return false;
      path = withProjectExtension(chosen);
    }
    // An edit made while the file is written did not reach it: the project stays unsaved.
    const revision = entry.revision;
    await this.ws.host.writeProject(path, entry.project);
    entry.path = path;
    if (entry.revision === revision) entry.dirty = false;
    this.storeOpenPaths();
    this.ws.ui.notify(t('ws.saved', { name: entry.project.name }));
    return true;
  }

  async confirmClose(entries: readonly OpenProject[]): Promise<boolean> {
    for (const entry of entries) {
      if (!entry.dirty) continue;
      const answer = await this.ws.ui.ask({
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
        if (!(await this.save(entry))) return false;
      } else if (answer !== 'discard') return false;
    }
    return true;
  }

  async close(entry: OpenProject | undefined = this.ws.selection.selected?.entry): Promise<boolean> {
    if (!entry || !(await this.confirmClose([entry]))) return false;
    const projects = this.ws.projects;
    const at = projects.indexOf(entry);
    if (at < 0) return false;
    const selection = this.ws.selection;
    const selectionHere = selection.selectedId === null || selection.selected?.entry === entry;
    this.unwatch(entry);
    projects.splice(at, 1);
    if (selectionHere) selection.select((projects[at] ?? projects[projects.length - 1])?.project.id ?? null);
    this.storeOpenPaths();
    return true;
  }

  async restoreOpen(): Promise<void> {
    const paths = readJson<string[]>(this.ws.host.storage, storageKeys.openProjects, [], isStringList);
    this.restoring = true;
    try {
      for (const path of paths) {
        try {
          await this.open(path);
        } catch (error) {
          this.ws.ui.notify(t('ws.openFailed', { path, error: errorText(error) }), 'error');
        }
      }
    } finally {
      this.restoring = false;
    }
    this.storeOpenPaths();
  }

  async reload(path: string): Promise<void> {
    const old = this.ws.projects.find((e) => e.path === path);
    if (!old) {
      await this.open(path);
      return;
    }
    const project = await this.ws.host.readProject(path);
    const { expanded, selectedId } = this.ws.selection;
    const kept = [...expanded];
    this.unwatch(old);
    this.ws.projects.splice(this.ws.projects.indexOf(old), 1);
    this.addOpen(project, path, false);
    const stillThere = kept.filter((id) => this.ws.index.has(id));
    expanded.clear();
    for (const id of [...stillThere, project.id]) expanded.add(id);
    this.ws.selection.select(selectedId !== null && this.ws.index.has(selectedId) ? selectedId : project.id);
  }

  // Where new records go: the selected project, else the first, else a new one.
  target(): OpenProject {
    return this.ws.selection.selected?.entry ?? this.ws.projects[0] ?? this.newProject();
  }

  private storeOpenPaths(): void {
    const paths = this.ws.projects.flatMap((e) => (e.path ? [e.path] : []));
    writeJson(this.ws.host.storage, storageKeys.openProjects, paths);
  }

  // ---- autosave (IDE only) ---------------------------------------------------------------

  scheduleAutosave(entry: OpenProject): void {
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
    if (!watch || !this.ws.projects.includes(entry) || !entry.path) return;
    try {
      await this.ws.host.writeProject(entry.path, entry.project);
      // A newer change restarted the timer: that one clears the flag.
      if (watch.generation === generation && !watch.timer) entry.dirty = false;
    } catch (error) {
      this.ws.ui.error(error);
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
}
