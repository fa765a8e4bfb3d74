import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import type { Menu } from '../bridge/host';
import { Shell, type ShellHost } from './shell.svelte';
import { UiStore } from '../stores/ui.svelte';
import { Workspace } from '../stores/workspace.svelte';

i18n.setLanguage('en');

function setup() {
  const handlers = new Map<string, (payload: unknown) => void>();
  const host: ShellHost = {
    inShell: true,
    platform: 'linux',
    setMenu: vi.fn(async () => null),
    setTitle: vi.fn(async () => null),
    closeWindow: vi.fn(async () => null),
    openUrl: vi.fn(async () => null),
    listen: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  const ui = new UiStore();
  const ws = new Workspace(
    {
      storage: undefined,
      readProject: async () => {
        throw new Error('none');
      },
      writeProject: async () => null,
      openDialog: async () => null,
      saveDialog: async () => null,
    },
    ui,
  );
  const shell = new Shell(ws, ui, host);
  return { shell, ws, ui, host, handlers };
}

async function until(check: () => boolean) {
  for (let i = 0; i < 50 && !check(); i++) await Promise.resolve();
}

describe('shell', () => {
  it('the title names the selected project and its unsaved state', () => {
    const { shell, ws } = setup();
    expect(shell.title).toBe('Velmora');
    const entry = ws.files.newProject();
    expect(shell.title).toBe('New project • – Velmora');
    entry.dirty = false;
    expect(shell.title).toBe('New project – Velmora');
    ws.selection.select(null);
    expect(shell.title).toBe('Velmora');
  });

  it('start builds the menu, sets the title, and rebuilds the menu on language change', () => {
    const { shell, ws, host } = setup();
    const stop = shell.start();
    flushSync();
    expect(host.setMenu).toHaveBeenCalledTimes(1);
    expect(vi.mocked(host.setMenu).mock.lastCall?.[1]).toEqual({ ctrl: 'Ctrl', shift: 'Shift', alt: 'Alt' });
    const menus = (call: number) => vi.mocked(host.setMenu).mock.calls[call]![0] as Menu[];
    const titles = (call: number) => menus(call).map((menu) => menu.title);
    const firstItem = (call: number) => menus(call)[0]!.items[0];
    expect(titles(0)).toEqual(['File', 'Edit', 'Window', 'Help']);
    expect(firstItem(0)).toEqual({ action: 'newProject', label: 'New Project', accelerator: 'CmdOrCtrl+N' });
    ws.files.newProject();
    flushSync();
    expect(host.setTitle).toHaveBeenLastCalledWith('New project • – Velmora');
    i18n.setLanguage('de');
    expect(host.setMenu).toHaveBeenCalledTimes(2);
    expect(vi.mocked(host.setMenu).mock.lastCall?.[1]).toEqual({ ctrl: 'Strg', shift: 'Umschalt', alt: 'Alt' });
    expect(titles(1)).toEqual(['Ablage', 'Bearbeiten', 'Fenster', 'Hilfe']);
    expect(firstItem(1)).toEqual({ action: 'newProject', label: 'Neues Projekt', accelerator: 'CmdOrCtrl+N' });
    i18n.setLanguage('en');
    stop();
  });

  it('a close request without unsaved changes closes at once', async () => {
    const { shell, host, handlers } = setup();
    shell.start();
    handlers.get('close-requested')!({});
    await until(() => vi.mocked(host.closeWindow).mock.calls.length > 0);
    expect(host.closeWindow).toHaveBeenCalledTimes(1);
  });

  it('with unsaved changes the question decides; quit from the menu takes the same path', async () => {
    const { shell, ws, ui, host, handlers } = setup();
    shell.start();
    ws.files.newProject();
    handlers.get('menu-action')!({ action: 'quit' });
    await until(() => ui.question !== null);
    expect(ui.question!.title).toBe('Save changes to “New project”?');
    ui.answer('cancel');
    await until(() => false);
    expect(host.closeWindow).not.toHaveBeenCalled();
    handlers.get('close-requested')!({});
    await until(() => ui.question !== null);
    ui.answer('discard');
    await until(() => vi.mocked(host.closeWindow).mock.calls.length > 0);
    expect(host.closeWindow).toHaveBeenCalledTimes(1);
  });

  it('menu actions reach the workspace; failures become error toasts', async () => {
    const { shell, ws, ui } = setup();
    await shell.run('newProject');
    expect(ws.projects).toHaveLength(1);
    ws.files.save = async () => {
      throw new Error('Schreiben fehlgeschlagen');
    };
    await shell.run('save');
    expect(ui.toasts.map((t) => [t.kind, t.text])).toEqual([['error', 'Schreiben fehlgeschlagen']]);
  });
});

describe('embedded in an IDE', () => {
  it('opens the bridge project, selects the detail node, answers bridge events and reports ui_ready', async () => {
    const { sampleProject } = await import('../model/fixtures.test-util');
    const handlers = new Map<string, (payload: unknown) => void>();
    const calls: string[] = [];
    let reads = 0;
    const ui = new UiStore();
    const ws = new Workspace(
      {
        storage: undefined,
        readProject: async () => {
          reads++;
          return sampleProject();
        },
        writeProject: async () => null,
        openDialog: async () => null,
        saveDialog: async () => null,
        ide: { call: async () => null, view: 'detail' },
      },
      ui,
    );
    const shell = new Shell(ws, ui, { ...setup().host, inShell: false });
    const revealed: string[] = [];
    shell.views = { reveal: (id) => revealed.push(id), focusTree: () => {}, focusSearch: () => {}, rename: () => {}, selectedText: () => '' };
    shell.startInIde({
      call: async (command) => {
        calls.push(command);
        return null;
      },
      on: (event, handler) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
      projectPath: '/p.velmora.yaml',
      view: 'detail',
      nodeId: 'r2',
      sidebar: { singleClickOpen: true },
    });
    await until(() => calls.includes('ui_ready'));
    expect(ws.projects.map((e) => e.path)).toEqual(['/p.velmora.yaml']);
    expect(ws.selection.selectedId).toBe('r2');
    expect(shell.treeSettings).toEqual({ singleClickOpen: true, singleClickExpand: false });

    handlers.get('sidebar-settings')!({ singleClickExpand: true });
    expect(shell.treeSettings.singleClickExpand).toBe(true);
    handlers.get('reveal-node')!({ nodeId: 'st1' });
    expect([ws.selection.selectedId, revealed]).toEqual(['st1', ['st1']]);
    handlers.get('reload-project')!({});
    await until(() => reads === 2);
    expect(reads).toBe(2);
    handlers.get('shortcut')!('closeTab');
    await until(() => calls.includes('close_editor'));
    expect(calls).toContain('close_editor');
  });
});

describe('shell actions inside an IDE', () => {
  it('new, open, SoapUI import and the manual go to the bridge; nothing opens in the page', async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const base = setup();
    const ide = {
      call: async (command: string, args: Record<string, unknown>) => void calls.push([command, args]),
      on: () => () => {},
    };
    const shell = new Shell(base.ws, base.ui, { ...base.host, inShell: false, ide });
    for (const action of ['newProject', 'openProject', 'importSoapUi', 'handbook'] as const) await shell.run(action);
    expect(calls.map(([name]) => name)).toEqual(['new_project', 'open_project', 'import_soapui', 'open_url']);
    expect(calls[3]![1]['url']).toBe('https://velmora.dev/handbook');
    expect(base.ws.projects).toHaveLength(0);
    expect(shell.starting).toBe(true);
    expect(new Shell(base.ws, base.ui, base.host).starting).toBe(false);
  });

  it('the manual opens on the product site in the desktop window', async () => {
    const { shell, host } = setup();
    await shell.run('handbook');
    expect(host.openUrl).toHaveBeenCalledWith('https://velmora.dev/handbook');
  });
});

describe('node actions of the shell', () => {
  it("a project's import asks the IDE in the tree-only view and opens the page's dialog elsewhere", async () => {
    const { imports } = await import('../stores/imports.svelte');
    const base = setup();
    base.ws.files.newProject();
    const projectId = base.ws.projects[0]!.project.id;
    const nav = new Shell(base.ws, base.ui, { ...base.host, inShell: false, ide: { call: async () => null, on: () => () => {}, view: 'nav' } });
    const importDescription = vi.fn(async () => {});
    nav.ide = { importDescription } as unknown as NonNullable<Shell['ide']>;
    await nav.importInto(projectId);
    expect(importDescription).toHaveBeenCalledTimes(1);
    expect(imports.open).toBe(false);

    await base.shell.importInto(projectId);
    expect(imports.open).toBe(true);
    imports.closeDialog();
  });

  it('renaming from outside the tree expands a collapsed sidebar first', async () => {
    const { view } = await import('../stores/view.svelte');
    const base = setup();
    base.ws.files.newProject();
    const id = base.ws.projects[0]!.project.id;
    const renamed: (string | undefined)[] = [];
    base.shell.views = { reveal: () => {}, focusTree: () => {}, focusSearch: () => {}, rename: (node) => renamed.push(node), selectedText: () => '' };
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: () => void) => frames.push(frame));
    try {
      view.setSidebarCollapsed(true);
      base.shell.rename(id);
      expect([view.sidebarCollapsed, renamed]).toEqual([false, []]);
      frames.forEach((frame) => frame());
      expect(renamed).toEqual([id]);
      expect(base.ws.selection.selectedId).toBe(id);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
