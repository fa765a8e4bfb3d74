// The buttons on a tree row: each acts on the row's node and leaves the selection alone.
import type { Args } from '../../i18n/catalogue';
import { canDeleteKind } from '../../model/nodes';
import type { Row } from '../../model/treeRows';
import { collectableKinds } from '../../stores/collections.svelte';
import type { ActionIcon } from '../icons';
import type { TreeAction } from '../nodeMenus';

export interface RowButton {
  testid: string;
  icon: ActionIcon;
  title: string;
  run: () => void;
  danger: boolean;
  disabled: boolean;
}

export interface RowButtonDeps {
  t(key: string, args?: Args): string;
  keys(combination: string): string;
  // Inside an IDE a project is not closed from the tree.
  embedded: boolean;
  activeRunId: string | undefined;
  armedId: string | null;
  addTestSuite(projectId: string): void;
  closeProject(projectId: string): unknown;
  newRequest(operationId: string): unknown;
  addTestCase(suiteId: string): void;
  duplicate(id: string): void;
  toggleBoard(id: string): void;
  newRest(serviceId: string): void;
  deleteClick(id: string): void;
  // The shell's own actions (dialogs, mocks, runs).
  action(action: TreeAction, id: string): void;
  error(error: unknown): void;
}

// A run button cancels the run it started; while another run is active it is disabled.
export function runButtonState(id: string, activeId: string | undefined): 'run' | 'cancel' | 'disabled' {
  if (activeId === undefined) return 'run';
  return activeId === id ? 'cancel' : 'disabled';
}

const runKinds: readonly string[] = ['testSuite', 'testCase', 'testStep', 'loadTest'];

export function rowButtons(row: Row, deps: RowButtonDeps): RowButton[] {
  const { id, kind } = row;
  const { t } = deps;
  const list: RowButton[] = [];
  // A failure, thrown or as a rejected promise, becomes an error toast.
  const guard = (work: () => unknown) => () => {
    try {
      const result = work();
      if (result instanceof Promise) result.catch((error) => deps.error(error));
    } catch (error) {
      deps.error(error);
    }
  };
  const add = (testid: string, icon: ActionIcon, title: string, run: () => unknown, danger = false, disabled = false) =>
    list.push({ testid, icon, title, run: guard(run), danger, disabled });
  const act = (action: TreeAction) => () => deps.action(action, id);

  const byKind: Partial<Record<Row['kind'], () => void>> = {
    project: () => {
      add('new-suite', 'add', t('project.newSuite'), () => deps.addTestSuite(id));
      if (!deps.embedded) add('close', 'close', t('tree.closeProject', { key: deps.keys('Mod+W') }), () => deps.closeProject(id));
    },
    operation: () => add('new-request', 'add', t('rest.newRequest'), () => deps.newRequest(id)),
    restResource: () => add('new-request', 'add', t('rest.newRequest'), act('newResourceRequest')),
    interface: () => add('mock', 'mock', t('tree.mockFromWsdl'), act('mockFromWsdl')),
    restService: () => {
      add('mock', 'mock', t('tree.mockFromRest'), act('mockFromRest'));
      add('new-rest', 'add', t('restNew.title'), () => deps.newRest(id));
    },
    mockService: () => {
      if (row.live) add('mock-stop', 'stop', t('tree.mockStop'), act('mockStop'));
      else add('mock-start', 'run', t('tree.mockStart'), act('mockStart'));
      add('add-operation', 'add', t('tree.addOperation'), act('addOperation'));
    },
    mockOperation: () => add('add-response', 'add', t('mockOp.addResponse'), act('addResponse')),
  };
  byKind[kind]?.();

  if (runKinds.includes(kind)) {
    const state = runButtonState(id, deps.activeRunId);
    const cancel = state === 'cancel';
    add('run', cancel ? 'stop' : 'run', t(cancel ? 'tree.runningCancel' : 'step.run'), act('run'), false, state === 'disabled');
  }
  if (kind === 'testSuite') add('new-case', 'add', t('tree.newCase'), () => deps.addTestCase(id));
  if (kind === 'testCase' || kind === 'testStep' || kind === 'request') add('duplicate', 'duplicate', t('common.duplicate'), () => deps.duplicate(id));
  if (kind === 'restRequest') add('duplicate', 'duplicate', t('common.duplicate'), act('duplicateRest'));
  if (collectableKinds.includes(kind)) add('collect', 'collect', t('tree.addToCollection'), act('addToCollection'));
  if (kind === 'request' || kind === 'restRequest') {
    const label = row.pinned ? t('board.remove') : t('board.add');
    add('pin', row.pinned ? 'unpin' : 'pin', `${label} (${deps.keys('Mod+B')})`, () => deps.toggleBoard(id));
  }
  if (canDeleteKind(kind)) {
    const armed = deps.armedId === id;
    add('delete', armed ? 'confirmDelete' : 'delete', armed ? t('tree.clickAgainToRemove') : t('common.remove'), () => deps.deleteClick(id), armed);
  }
  return list;
}
