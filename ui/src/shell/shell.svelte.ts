// The frame's actions, the window title, the close request and start-up.
import type { EventName } from '../bridge/engineApi';
import * as hostBindings from '../bridge/host';
import { currentPlatform, type Platform } from '../bridge/platform';
import { i18n, t } from '../i18n/i18n.svelte';
import { modifierNames } from '../i18n/keyLabels';
import { appMenu, type ShellAction } from './appMenu';
import { imports } from '../stores/imports.svelte';
import { ui as defaultUi, type UiStore } from '../stores/ui.svelte';
import { requests } from '../stores/requests.svelte';
import { updates } from '../stores/updates.svelte';
import { isFirstStart, markExampleShown, openExample, parseExample } from '../stores/example';
import { mocks } from '../stores/mocks.svelte';
import { view } from '../stores/view.svelte';
import type { IdeBridge } from '../bridge/ide';
import { IdeSession, handbookUrl } from './ideSession.svelte';
import { pressEditorKey } from './editorKeys';
import { runKeyAction } from './shellKeys';
import type { TreeSettings } from './tree/treeControl.svelte';
import { workspace as defaultWorkspace, storageKeys, type Workspace } from '../stores/workspace.svelte';

export interface ShellHost {
  inShell: boolean;
  // The embedding IDE's bridge, when there is one.
  ide?: IdeBridge;
  platform: Platform;
  setMenu(menus: hostBindings.Menu[], modifierNames: hostBindings.ModifierNames): Promise<unknown>;
  setTitle(title: string): Promise<unknown>;
  closeWindow(): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
  listen(event: EventName, handler: (payload: unknown) => void): () => void;
}

export function defaultShellHost(): ShellHost {
  return {
    inShell: hostBindings.host.inShell,
    ide: hostBindings.host.ide,
    platform: currentPlatform(),
    setMenu: hostBindings.shellSetMenu,
    setTitle: hostBindings.shellSetTitle,
    closeWindow: hostBindings.shellCloseWindow,
    openUrl: hostBindings.shellOpenUrl,
    listen: (event, handler) => hostBindings.host.listen(event, (envelope) => handler(envelope.payload)),
  };
}

// What the frame's views offer to bridge shortcuts and reveals.
export interface ShellViews {
  reveal(id: string): void;
  focusTree(): void;
  focusSearch(text?: string): void;
  // Inline renaming in the tree; the selection by default.
  rename(id?: string): void;
  // The text selected in the focused field or editor.
  selectedText(): string;
}

export function windowTitle(ws: Workspace): string {
  const entry = ws.selection.selected?.entry;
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
  treeSettings: TreeSettings = $state({ singleClickOpen: false, singleClickExpand: false });
  // Embedded: the interface stays hidden until the IDE has been told it is ready.
  starting = $state(false);
  ide: IdeSession | undefined;

  constructor(ws: Workspace = defaultWorkspace, ui: UiStore = defaultUi, host: ShellHost = defaultShellHost()) {
    this.ws = ws;
    this.ui = ui;
    this.host = host;
    this.starting = host.ide !== undefined;
  }

  // The IDE's view of this page: `full`, `nav` (tree only) or `detail` (one node only).
  get ideView(): string | undefined {
    return this.host.ide ? (this.host.ide.view ?? 'full') : undefined;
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
    const ide = this.host.ide;
    // The IDE creates, opens and imports projects itself, and opens the manual.
    const ideCommands: Partial<Record<ShellAction, [string, Record<string, unknown>]>> = {
      newProject: ['new_project', {}],
      openProject: ['open_project', {}],
      importSoapUi: ['import_soapui', {}],
      handbook: ['open_url', { url: handbookUrl }],
    };
    const routed = ideCommands[action];
    if (ide && routed) {
      await ide.call(...routed);
      return;
    }
    if (ide && action === 'importWsdl' && this.ide) return this.ide.importDescription();
    switch (action) {
      case 'newProject':
        ws.files.newProject();
        return;
      case 'newRest':
        requests.openNewDialog('', ws.selection.selectedId ?? undefined);
        return;
      case 'openProject':
        await ws.files.open();
        return;
      case 'importWsdl':
        imports.openDialog();
        return;
      case 'importSoapUi':
        await imports.importSoapUi();
        return;
      case 'save':
        await ws.files.save();
        return;
      case 'saveAs':
        await ws.files.save(undefined, true);
        return;
      // Without tabs (or a tab for the selection), closing the tab closes the current project.
      case 'closeTab':
        if (view.closeCurrent()) return;
        await ws.files.close();
        return;
      case 'closeProject':
        await ws.files.close();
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
      case 'handbook':
        await this.host.openUrl(handbookUrl);
        return;
      case 'checkUpdates':
        view.settingsOpen = true;
        await updates.checkNow(false);
        return;
      default:
        this.ui.notify(t('app.notYet', { feature: this.featureName(action) }));
    }
  }

  // A project menu's import: the IDE's tree-only view asks the IDE for the location.
  async importInto(projectId: string): Promise<void> {
    if (this.ide && this.ideView === 'nav') {
      this.ws.selection.select(projectId);
      await this.ide.importDescription();
      return;
    }
    imports.openDialog(projectId);
  }

  // Renaming happens in the tree: a collapsed sidebar opens first (the tree is drawn again then).
  rename(id: string): void {
    this.ws.selection.select(id);
    if (!view.sidebarCollapsed) {
      this.views?.rename(id);
      return;
    }
    view.setSidebarCollapsed(false);
    requestAnimationFrame(() => this.views?.rename(id));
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
      open: (project) => this.ws.files.openUnsaved(project).project,
      startMock: (id) => mocks.launch(id),
      moved: (project) => this.ws.refresh(project.id),
      error: (error) => this.ui.error(error),
    });
  }

  // The window closes only when nothing unsaved is lost.
  async requestClose(): Promise<boolean> {
    if (this.closing) return false;
    this.closing = true;
    try {
      if (this.ws.files.hasUnsavedChanges && !(await this.ws.files.confirmClose(this.ws.projects))) return false;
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
    // The key labels beside the items follow the interface language, not the system locale.
    return this.host.setMenu(appMenu(this.host.platform, i18n.t), modifierNames(i18n.language));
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
        if (event.key === storageKeys.activeEnvironment) this.ws.environments.reload();
      };
      window.addEventListener('storage', onStorage);
      removers.push(() => window.removeEventListener('storage', onStorage));
      // The IDE's tree-only and single-node views save pending changes when they lose the focus.
      const view = this.host.ide?.view;
      if (view === 'nav' || view === 'detail') {
        const onBlur = () => void this.ws.files.flushAutosave();
        window.addEventListener('blur', onBlur);
        removers.push(() => window.removeEventListener('blur', onBlur));
      }
    }
    const ide = this.host.ide;
    if (ide) removers.push(this.startInIde(ide));
    else {
      // The very first start shows the example (not under automation, whose sessions each start fresh).
      const storage = this.ws.host.storage;
      const first = this.host.inShell && isFirstStart(storage, storageKeys.openProjects) && !globalThis.navigator?.webdriver;
      if (this.host.inShell) markExampleShown(storage);
      // Mock services, the projects of the last session, then updates; a failing step is a toast.
      void (async () => {
        await mocks.init().catch((error) => this.ui.error(error));
        await this.ws.files
          .restoreOpen()
          .then(() => (first ? this.openExample() : undefined))
          .catch((error) => this.ui.error(error));
        if (this.host.inShell) await updates.startup().catch((error) => this.ui.error(error));
      })();
    }
    return () => removers.forEach((remove) => remove());
  }

  // Embedded: bridge events and named actions, the bridge's project, `ui_ready`, the mocks.
  startInIde(bridge: IdeBridge): () => void {
    const views = () => this.views;
    this.ide = new IdeSession(bridge, {
      ws: this.ws,
      ui: this.ui,
      treeSettings: this.treeSettings,
      keyAction: (action) =>
        runKeyAction(action, { view, ws: this.ws, views: views(), selectedText: () => views()?.selectedText() ?? '' }),
      editorKey: (action) => pressEditorKey(action, this.host.platform),
      reveal: (id) => views()?.reveal(id),
      rename: () => views()?.rename(),
      newRest: () => void this.run('newRest'),
      closeCurrentTab: () => view.showTabs && view.closeCurrent(),
      openImportDialog: () => imports.openDialog(),
      importSoapUi: (file, target) => imports.importSoapUi(file, target),
      importLocation: (location, auth, apply) => imports.importLocation(location, auth, apply),
      startMocks: () => mocks.init(),
      selectedText: () => views()?.selectedText() ?? '',
      ready: () => (this.starting = false),
    });
    return this.ide.start();
  }
}

export const shell = new Shell();
