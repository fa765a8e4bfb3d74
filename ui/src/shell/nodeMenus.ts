// Context menus of the nodes (tree, breadcrumb, rail): the kind's own entries, collecting, then
// new project and new collection.
import { i18n, plural, t } from '../i18n/i18n.svelte';
import * as create from '../model/create';
import { canRenameKind } from '../model/nodes';
import type { NodeKind, StepType } from '../model/records';
import { collectableKinds } from '../stores/collections.svelte';
import type { MenuEntry } from '../stores/menus.svelte';
import { ui } from '../stores/ui.svelte';
import { unchanged, type NodeEntry, type Workspace } from '../stores/workspace.svelte';
import type { ShellAction } from './appMenu';

// What the tree starts from a row's buttons and menus; the shell carries it out.
export type TreeAction =
  | 'run'
  | 'mockStart'
  | 'mockStop'
  | 'mockFromWsdl'
  | 'mockFromRest'
  | 'mockNew'
  | 'addOperation'
  | 'addSoapOperation'
  | 'addResponse'
  | 'newResourceRequest'
  | 'duplicateRest'
  | 'addToCollection';
type MenuTreeAction = Exclude<TreeAction, 'run' | 'mockStart' | 'mockStop'>;

// What the menus start outside the workspace.
export interface NodeMenuActions {
  run(action: ShellAction): void;
  newRest(endpoint: string): void;
  // The import dialog for WSDL / OpenAPI into the given project.
  importInto(projectId: string): void;
  tree(action: MenuTreeAction, id: string): void;
  newCollection(): void;
  // Only the tree's menu renames (the first entry, for kinds that can be renamed).
  rename?(id: string): void;
  renameKey?: string;
}

const addableSteps: Exclude<StepType, 'request' | 'restRequest'>[] = ['transfer', 'properties', 'delay', 'goto', 'script'];

function stepEntries(ws: Workspace, ref: NodeEntry): MenuEntry[] {
  const testCase = ref.testCase!;
  const after = ref.kind === 'testStep' ? ref.step!.id : undefined;
  return addableSteps.map((type) => {
    const name = t(`step.type.${type}`);
    return {
      label: after ? t('menu.stepAfter', { type: name }) : name,
      run: () => {
        const step = ws.steps.add(testCase.id, type, after ? { afterId: after } : {});
        if (step) ws.selection.select(step.id);
      },
    };
  });
}

// "Add contract assertions": to the REST steps of a test case, or to every step of a REST
// service; says how many it added.
function contractEntry(ws: Workspace, ref: NodeEntry, scope: Parameters<typeof create.addContractAssertions>[1]): MenuEntry {
  return {
    label: t('contract.add'),
    run: () => {
      const added = ws.edit(ref.project.id, ({ project }) => create.addContractAssertions(project, scope, i18n.language) || unchanged) ?? 0;
      ui.notify(plural('contract.added', added));
    },
  };
}

type OwnEntries = (ws: Workspace, ref: NodeEntry, id: string, actions: NodeMenuActions) => MenuEntry[];

const ownEntries: Partial<Record<NodeKind, OwnEntries>> = {
  project: (ws, ref, id, actions) => [
    { label: t('menu.newRest'), run: () => actions.newRest('') },
    { label: t('menu.importWsdl'), run: () => actions.importInto(ref.project.id) },
    { label: t('project.newSuite'), run: () => ws.nodes.addTestSuite(id) },
    { label: t('project.newMock'), run: () => actions.tree('mockNew', id) },
  ],
  interface: (_ws, _ref, id, actions) => [{ label: t('menu.mockFromWsdl'), run: () => actions.tree('mockFromWsdl', id) }],
  operation: (ws, _ref, id) => [{ label: t('rest.newRequest'), run: () => void ws.nodes.newRequest(id) }],
  request: (ws, _ref, id) => [{ label: t('common.duplicate'), run: () => ws.nodes.duplicate(id) }],
  restService: (ws, ref, id, actions) => [
    { label: t('menu.newRest'), run: () => actions.newRest(ref.restService!.endpoints[0] ?? '') },
    { label: t('tree.mockFromRest'), run: () => actions.tree('mockFromRest', id) },
    contractEntry(ws, ref, { serviceId: id }),
  ],
  restResource: (_ws, _ref, id, actions) => [{ label: t('menu.newRequestDots'), run: () => actions.tree('newResourceRequest', id) }],
  restRequest: (_ws, _ref, id, actions) => [{ label: t('menu.duplicateDots'), run: () => actions.tree('duplicateRest', id) }],
  testSuite: (ws, _ref, id) => [{ label: t('tree.newCase'), run: () => ws.nodes.addTestCase(id) }],
  testCase: (ws, ref, id) => [
    ...stepEntries(ws, ref),
    {
      label: t('menu.newLoadTest'),
      run: () => {
        const loadTest = create.newLoadTest(ref.testCase!, i18n.language);
        ws.edit(id, ({ testCase }) => testCase!.loadTests.push(loadTest));
        ws.selection.select(loadTest.id);
      },
    },
    { label: t('common.duplicate'), run: () => ws.nodes.duplicate(id) },
    contractEntry(ws, ref, { testCase: ref.testCase! }),
  ],
  testStep: (ws, ref, id) => [...stepEntries(ws, ref), { label: t('common.duplicate'), run: () => ws.nodes.duplicate(id) }],
  // The same store operations as the mock views' buttons, so what they make is complete.
  mockService: (_ws, _ref, id, actions) => [
    { label: t('menu.newRestOperation'), run: () => actions.tree('addOperation', id) },
    { label: t('menu.newSoapOperation'), run: () => actions.tree('addSoapOperation', id) },
  ],
  mockOperation: (_ws, _ref, id, actions) => [{ label: t('menu.newResponse'), run: () => actions.tree('addResponse', id) }],
};

export function nodeMenuEntries(ws: Workspace, id: string, actions: NodeMenuActions): MenuEntry[] {
  const ref = ws.index.get(id);
  if (!ref) return [];
  const entries: MenuEntry[] = [];
  if (actions.rename && actions.renameKey && canRenameKind(ref.kind)) entries.push({ label: `${t('common.rename')} (${actions.renameKey})`, run: () => actions.rename?.(id) });
  entries.push(...(ownEntries[ref.kind]?.(ws, ref, id, actions) ?? []));
  if (collectableKinds.includes(ref.kind)) entries.push({ label: t('menu.addToCollection'), run: () => actions.tree('addToCollection', id) });
  entries.push(
    { label: '', separator: true },
    { label: t('app.newProject'), run: () => actions.run('newProject') },
    { label: t('menu.newCollection'), run: () => actions.newCollection() },
  );
  return entries;
}
