// The frame's actions, the window title, the close request and start-up.
import * as hostBindings from '../bridge/host';
import { currentPlatform, type Platform } from '../bridge/platform';
import { i18n, t } from '../i18n/i18n.svelte';
import { appMenu, type ShellAction } from '../views/shell/appMenu';
import { imports } from './imports.svelte';
import { ui as defaultUi, type UiStore } from './ui.svelte';
import { requests } from './requests.svelte';
import { updates } from './updates.svelte';
import { isFirstStart, markExampleShown, openExample, parseExample } from './example';
import { mocks } from './mocks.svelte';
import { view } from './view.svelte';
import { workspace as defaultWorkspace, storageKeys, type Workspace } from './workspace.svelte';

export interface ShellHost {
  inShell: boolean;
  platform: Platform;
  setMenu(menus: hostBindings.Menu[]): Promise<unknown>;
  setTitle(title: string): Promise<unknown>;
  closeWindow(): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

export function defaultShellHost(): ShellHost {
  return {
    inShell: hostBindings.host.inShell,
    platform: currentPlatform(),
    setMenu: hostBindings.shellSetMenu,
    setTitle: hostBindings.shellSetTitle,
    closeWindow: hostBindings.shellCloseWindow,
    listen: (event, handler) => hostBindings.host.listen(event, (envelope) => handler(envelope.payload)),
  };
}

// What the frame's views offer to bridge shortcuts and reveals.
export interface ShellViews {
  reveal(id: string): void;
  focusTree(): void;
  focusSearch(text?: string): void;
  rename(): void;
}

export interface IdeStart {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  on(event: string, handler: (payload: unknown) => void): () => void;
  projectPath?: string;
  view?: string;
  nodeId?: string;
  sidebar?: { singleClickOpen?: boolean; singleClickExpand?: boolean };
}

const nextFrames = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === 'undefined') return resolve();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
  });

export function windowTitle(ws: Workspace): string {
  const entry = ws.selected?.entry;
  if (!entry) return 'Velmora';
  return `${entry.project.name}${entry.dirty ? ' •' : ''} – Velmora`;
}

export class Shell {
  readonly ws: Workspace;
  readonly ui: UiStore;
  readonly host: ShellHost;
  readonly title: string = $derived(this.currentTitle());
  private closing = false;
  views: ShellViews | undefined;
  treeSettings = $state({ singleClickOpen: false, singleClickExpand: false });

  constructor(ws: Workspace = defaultWorkspace, ui: UiStore = defaultUi, host: ShellHost = defaultShellHost()) {
    this.ws = ws;
    this.ui = ui;
    this.host = host;
  }

  private currentTitle(): string {
    return windowTitle(this.ws);
  }

  // Every action runs on its own; a failure becomes an error toast.
  async run(action: ShellAction): Promise<void> {
    try {
      await this.perform(action);
    } catch (error) {
      this.ui.error(error);
    }
  }

  private async perform(action: ShellAction): Promise<void> {
    const ws = this.ws;
    switch (action) {
      case 'newProject':
        ws.newProject();
        return;
      case 'newRest':
        requests.openNewDialog('', ws.selectedId ?? undefined);
        return;
      case 'openProject':
        await ws.openProject();
        return;
      case 'importWsdl':
        imports.openDialog();
        return;
      case 'importSoapUi':
        await imports.importSoapUi();
        return;
      case 'save':
        await ws.saveProject();
        return;
      case 'saveAs':
        await ws.saveProject(undefined, true);
        return;
      // Without tabs (or a tab for the selection), closing the tab closes the current project.
      case 'closeTab':
        if (view.closeCurrent()) return;
        await ws.closeProject();
        return;
      case 'closeProject':
        await ws.closeProject();
        return;
      case 'quit':
        await this.requestClose();
        return;
      case 'settings':
        view.settingsOpen = true;
        return;
      case 'openExample':
        await this.openExample();
        return;
      case 'checkUpdates':
        view.settingsOpen = true;
        await updates.checkNow(false);
        return;
      default:
        this.ui.notify(t('app.notYet', { feature: this.featureName(action) }));
    }
  }

  private featureName(action: ShellAction): string {
    const keys: Partial<Record<ShellAction, string>> = {
      newRest: 'menu.newRestDialog',
      settings: 'menu.settings',
      checkUpdates: 'menu.checkUpdates',
      handbook: 'menu.handbook',
    };
    return t(keys[action] ?? action).replace(/ …$/, '');
  }

  openExample(): Promise<void> {
    return openExample({
      parse: parseExample,
      open: (project) => this.ws.openUnsaved(project),
      startMock: (id) => mocks.start(id),
      error: (error) => this.ui.error(error),
    });
  }

  // The window closes only when nothing unsaved is lost.
  async requestClose(): Promise<boolean> {
    if (this.closing) return false;
    this.closing = true;
    try {
      if (this.ws.hasUnsavedChanges && !(await this.ws.confirmClose(this.ws.projects))) return false;
      await this.host.closeWindow();
      return true;
    } catch (error) {
      this.ui.error(error);
      return false;
    } finally {
      this.closing = false;
    }
  }

  buildMenu(): Promise<unknown> {
    return this.host.setMenu(appMenu(this.host.platform, i18n.t));
  }

  // Desktop start-up: menu (rebuilt on language change), guarded close, title, open projects.
  start(): () => void {
    const removers: (() => void)[] = [];
    if (this.host.inShell) {
      const menu = () => void this.buildMenu().catch((error) => this.ui.error(error));
      menu();
      removers.push(i18n.onChange(menu));
      removers.push(this.host.listen('menu-action', (payload) => void this.run((payload as { action: ShellAction }).action)));
      removers.push(this.host.listen('close-requested', () => void this.requestClose()));
    }
    const stopTitle = $effect.root(() => {
      $effect(() => {
        const title = this.title;
        if (typeof document !== 'undefined') document.title = title;
        if (this.host.inShell) this.host.setTitle(title).catch(() => {});
      });
    });
    removers.push(stopTitle);
    if (typeof window !== 'undefined') {
      // Another window of the application switched an environment.
      const onStorage = (event: StorageEvent) => {
        if (event.key === storageKeys.activeEnvironment) this.ws.reloadActiveEnvironments();
      };
      window.addEventListener('storage', onStorage);
      removers.push(() => window.removeEventListener('storage', onStorage));
      // The IDE's tree-only and single-node views save pending changes when they lose the focus.
      const view = hostBindings.host.ide?.view;
      if (view === 'nav' || view === 'detail') {
        const onBlur = () => void this.ws.flushAutosave();
        window.addEventListener('blur', onBlur);
        removers.push(() => window.removeEventListener('blur', onBlur));
      }
    }
    const ide = hostBindings.host.ide;
    if (ide) removers.push(...this.startInIde(ide));
    else {
      // The very first start shows the example (not under automation, whose sessions each start fresh).
      const storage = this.ws.host.storage;
      const first = this.host.inShell && isFirstStart(storage, storageKeys.openProjects) && !globalThis.navigator?.webdriver;
      if (this.host.inShell) markExampleShown(storage);
      void this.ws
        .restoreOpenProjects()
        .then(() => (first ? this.openExample() : undefined))
        .catch((error) => this.ui.error(error))
        .then(() => (this.host.inShell ? updates.startup() : undefined))
        .catch((error) => this.ui.error(error));
    }
    return () => removers.forEach((remove) => remove());
  }

  // Embedded: bridge events, the bridge's project, then `ui_ready`.
  startInIde(ide: IdeStart): (() => void)[] {
    Object.assign(this.treeSettings, ide.sidebar ?? {});
    const removers = [
      ide.on('reload-project', () => {
        if (ide.projectPath) this.ws.reloadProject(ide.projectPath).catch((error) => this.ui.error(error));
      }),
      ide.on('reveal-node', (payload) => {
        const id = typeof payload === 'string' ? payload : (payload as { nodeId?: string; id?: string } | null)?.nodeId ?? (payload as { id?: string } | null)?.id;
        if (!id || !this.ws.index.has(id)) return;
        this.ws.select(id);
        this.views?.reveal(id);
      }),
      ide.on('sidebar-settings', (payload) => Object.assign(this.treeSettings, payload ?? {})),
      ide.on('shortcut', (payload) => void this.shortcut(ide, String((payload as { action?: string } | null)?.action ?? payload))),
    ];
    void (async () => {
      if (ide.projectPath) {
        try {
          await this.ws.openProject(ide.projectPath);
          if (ide.view === 'detail' && ide.nodeId && this.ws.index.has(ide.nodeId)) this.ws.select(ide.nodeId);
        } catch (error) {
          this.ui.error(error);
        }
      }
      await nextFrames();
      await ide.call('ui_ready', {}).catch(() => {});
    })();
    return removers;
  }

  // Named actions from the IDE; while a question is open only the editing ones pass.
  private async shortcut(ide: IdeStart, action: string): Promise<void> {
    if (this.ui.question && !['selectAll', 'undo', 'redo'].includes(action)) return;
    const selected = this.ws.selectedId;
    try {
      switch (action) {
        case 'save':
          await this.ws.saveProject();
          break;
        case 'saveAs':
          await this.ws.saveProject(undefined, true);
          break;
        case 'importWsdl':
          imports.openDialog();
          break;
        case 'closeTab':
          await ide.call('close_editor', {});
          break;
        case 'board':
          if (selected) this.ws.toggleBoard(selected);
          break;
        case 'reveal':
          if (selected) this.views?.reveal(selected);
          break;
        case 'focusTree':
          this.views?.focusTree();
          break;
        case 'filter':
          this.views?.focusSearch();
          break;
        case 'rename':
          this.views?.rename();
          break;
      }
    } catch (error) {
      this.ui.error(error);
    }
  }
}

export const shell = new Shell();
