// What the node menus and the tree's row buttons start: one place for the tree, the breadcrumb
// and the rail.
import { host } from '../bridge/host';
import { i18n, t } from '../i18n/i18n.svelte';
import { collections } from '../stores/collections.svelte';
import { menus } from '../stores/menus.svelte';
import { mocks } from '../stores/mocks.svelte';
import { requests } from '../stores/requests.svelte';
import { shell } from './shell.svelte';
import { tests } from '../stores/tests.svelte';
import { ui } from '../stores/ui.svelte';
import { workspace as ws } from '../stores/workspace.svelte';
import type { ShellAction } from './appMenu';
import { nodeMenuEntries, type TreeAction } from './nodeMenus';

const failed = (error: unknown) => ui.error(error);

function run(action: ShellAction): void {
  void shell.run(action);
}

// "New REST request …" of a node: the dialog starts with the given address.
export function newRest(address: string, nodeId: string): void {
  requests.openNewDialog(address, nodeId);
}

function newCollection(): void {
  ui.prompt({
    title: t('collections.new'),
    message: t('collections.newMessage'),
    label: t('collections.name'),
    value: '',
    confirm: t('restNew.create'),
  })
    .then((name) => name?.trim() && collections.create(name.trim()))
    .catch(failed);
}

async function addToCollection(id: string): Promise<void> {
  const list = collections.forNode(id);
  const values = await ui.form({
    title: t('collections.addTitle'),
    message: t('collections.addMessage'),
    fields: [
      {
        key: 'collection',
        label: t('collections.field'),
        value: list[0]?.id ?? 'new',
        options: [...list.map((c) => ({ value: c.id, label: c.name })), { value: 'new', label: t('menu.newCollection') }],
      },
      { key: 'name', label: t('collections.newName'), value: '', visible: (v) => v['collection'] === 'new' },
    ],
    // The same word in both languages.
    confirm: 'Aufnehmen',
  });
  if (!values) return;
  if (values['collection'] === 'new') {
    const name = (values['name'] ?? '').trim();
    if (name === '') return;
    collections.create(name, id);
  } else {
    collections.add(values['collection'] ?? '', id);
  }
  ui.notify(t('collections.added'));
}

const treeActions: Record<TreeAction, (id: string) => unknown> = {
  run: (id) => tests.runNode(id),
  addToCollection,
  newResourceRequest: (id) => requests.newResourceRequest(id),
  duplicateRest: (id) => requests.duplicateRest(id),
  mockStart: (id) => mocks.start(id),
  mockStop: (id) => mocks.stop(id),
  mockFromWsdl: (id) => mocks.createFromInterface(id),
  mockFromRest: (id) => mocks.createFromRestService(id),
  mockNew: (id) => mocks.createEmpty(id),
  addOperation: (id) => mocks.addOperation(id, 'rest'),
  addSoapOperation: (id) => mocks.addOperation(id, 'soap'),
  addResponse: (id) => mocks.addResponse(id),
};

// A row button or menu entry; a failure becomes an error toast.
export function treeAction(action: TreeAction, id: string): void {
  try {
    Promise.resolve(treeActions[action](id)).catch(failed);
  } catch (error) {
    failed(error);
  }
}

// The context menu of a node; only the tree's offers renaming.
export function showNodeMenu(id: string, event: MouseEvent, inTree = false): void {
  event.preventDefault();
  const entries = nodeMenuEntries(ws, id, {
    run,
    newRest: (endpoint) => newRest(endpoint, id),
    importInto: (projectId) => void shell.importInto(projectId).catch(failed),
    tree: treeAction,
    newCollection,
    ...(inTree ? { rename: (nodeId: string) => shell.rename(nodeId), renameKey: i18n.keys(host.inIde ? 'Shift+F6' : 'F2') } : {}),
  });
  menus.show(event.clientX, event.clientY, entries);
}
