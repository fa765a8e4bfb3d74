import { describe, expect, it, vi } from 'vitest';
import { i18n, t } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import { Workspace } from '../stores/workspace.svelte';
import { nodeMenuEntries, type NodeMenuActions } from './nodeMenus';

i18n.setLanguage('en');

describe('the project menu', () => {
  it('lists the project entries and imports into the project it was opened on', async () => {
    const ws = new Workspace({ readProject: async () => sampleProject(), storage: undefined });
    await ws.files.open('/shop.velmora.yaml');
    const project = ws.projects[0]!.project;
    ws.files.newProject(); // selected now: the menu still belongs to the first project
    const actions: NodeMenuActions = { run: vi.fn(), newRest: vi.fn(), importInto: vi.fn(), tree: vi.fn(), newCollection: vi.fn() };
    const entries = nodeMenuEntries(ws, project.id, actions);
    expect(entries.map((e) => (e.separator ? '-' : e.label))).toEqual([
      t('menu.newRest'),
      t('menu.importWsdl'),
      t('project.newSuite'),
      t('project.newMock'),
      '-',
      t('app.newProject'),
      t('menu.newCollection'),
    ]);
    entries[1]!.run?.();
    expect(actions.importInto).toHaveBeenCalledWith(project.id);
    expect(actions.run).not.toHaveBeenCalled();
  });

  it('offers renaming (first, with its key) only on kinds that can be renamed', async () => {
    const ws = new Workspace({ readProject: async () => sampleProject(), storage: undefined });
    await ws.files.open('/shop.velmora.yaml');
    const actions: NodeMenuActions = { run: vi.fn(), newRest: vi.fn(), importInto: vi.fn(), tree: vi.fn(), newCollection: vi.fn(), rename: vi.fn(), renameKey: 'F2' };
    const first = (id: string) => nodeMenuEntries(ws, id, actions)[0]!.label;
    expect(first('op1')).toBe(t('rest.newRequest'));
    expect(first('r1')).toBe(`${t('common.rename')} (F2)`);
    nodeMenuEntries(ws, 'm1', actions)[0]!.run?.();
    expect(actions.rename).toHaveBeenCalledWith('m1');
    expect(nodeMenuEntries(ws, 'r1', { ...actions, rename: undefined })[0]!.label).toBe(t('common.duplicate'));
  });
});
