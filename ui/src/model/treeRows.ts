// The visible rows of the project tree, from the open projects, the expanded set and the filter.
// Order, labels and badges come from `nodes.ts`; this file adds what only the tree shows.
import { childRefs, mockBadge, nodeDisplay, nodeOf, resourceRowLabel, shownChildRefs, type Icon, type NodeRef } from './nodes';
import { projectLive } from './nodeStatus';
import type { NodeKind, Project } from './records';

export type RowStatus = 'running' | 'passed' | 'failed' | 'skipped' | 'cancelled' | 'pending' | 'ok' | 'warn' | 'bad';

export interface Row {
  id: string;
  parentId: string | null;
  kind: NodeKind;
  icon: Icon;
  label: string;
  depth: number;
  hasChildren: boolean;
  open: boolean;
  badge?: string;
  method?: string;
  detail?: string;
  dirty?: boolean;
  live?: boolean;
  status?: RowStatus;
  disabled?: boolean;
  pinned?: boolean;
  // Step rows: the case they belong to (drag reordering stays inside it).
  caseId?: string;
}

// Run and mock state comes from stores that are not part of the workspace.
export interface RowState {
  expanded: ReadonlySet<string>;
  filter: string;
  isDirty(project: Project): boolean;
  mockPort?(mockId: string): number | undefined;
  suiteStatus?(suiteId: string): RowStatus | undefined;
  caseStatus?(caseId: string): RowStatus | undefined;
  stepStatus?(caseId: string, stepId: string): RowStatus | undefined;
  loadTestRunning?(loadTestId: string): boolean;
}

// Kinds the filter field jumps to with Arrow Down or Enter.
export const firstRowKinds: readonly NodeKind[] = ['operation', 'request', 'restMethod', 'restRequest', 'testCase', 'testStep'];

// Deleted with one click; the others need a second click on the armed button.
export const immediateDeleteKinds: readonly NodeKind[] = ['request', 'restRequest', 'testStep', 'loadTest', 'mockResponse'];

interface Walk {
  filter: string;
  state: RowState;
  board: ReadonlySet<string>;
  rows: Row[];
}

const filtering = (w: Walk) => w.filter !== '';

// The texts the filter looks at: a project's and an interface's own names do not count, a
// resource's path does.
const ownTexts: Partial<Record<NodeKind, (ref: NodeRef) => string[]>> = {
  project: () => [],
  interface: () => [],
  restResource: (r) => [r.restResource!.name, r.restResource!.path],
};

function ownMatch(ref: NodeRef, w: Walk): boolean {
  const texts = ownTexts[ref.kind]?.(ref) ?? [nodeOf(ref).name];
  return texts.some((text) => text.toLowerCase().includes(w.filter));
}

// While filtering, a node stays when it or something below it matches; a case stays for its
// steps, not for its load tests.
function holdsMatch(ref: NodeRef, w: Walk): boolean {
  return ownMatch(ref, w) || childRefs(ref).some((child) => child.kind !== 'loadTest' && holdsMatch(child, w));
}

const shownStatus = (status: RowStatus | undefined) => (status === 'pending' ? undefined : status);

// What the tree adds to a node's display record.
const treeMarks: Partial<Record<NodeKind, (ref: NodeRef, w: Walk) => Partial<Row>>> = {
  project: (r, w) => ({
    dirty: w.state.isDirty(r.project),
    live: projectLive(r.project, (id) => w.state.mockPort?.(id) !== undefined),
  }),
  restResource: (r) => ({ label: resourceRowLabel(r.restResource!) }),
  request: (r, w) => ({ pinned: w.board.has(r.request!.id) }),
  restRequest: (r, w) => ({ pinned: w.board.has(r.restRequest!.id) }),
  testSuite: (r, w) => ({ status: w.state.suiteStatus?.(r.suite!.id) }),
  testCase: (r, w) => ({ status: shownStatus(w.state.caseStatus?.(r.testCase!.id)) }),
  testStep: (r, w) => ({ status: shownStatus(w.state.stepStatus?.(r.testCase!.id, r.step!.id)), caseId: r.testCase!.id }),
  loadTest: (r, w) => ({ status: w.state.loadTestRunning?.(r.loadTest!.id) ? 'running' : undefined }),
  mockService: (r, w) => {
    const port = w.state.mockPort?.(r.mock!.id);
    return port === undefined ? {} : { badge: mockBadge(port), live: true };
  },
};

// Optional fields are set only when they have a value (absent rather than false or empty).
function addMarks(row: Row, marks: Partial<Row>): Row {
  for (const [key, value] of Object.entries(marks)) if (value !== undefined && value !== false) Object.assign(row, { [key]: value });
  return row;
}

function pushRow(ref: NodeRef, parentId: string | null, depth: number, hasChildren: boolean, open: boolean, w: Walk): string {
  const { id, icon, label, kind, badge, method, detail, disabled } = nodeDisplay(nodeOf(ref).id, ref);
  const row: Row = { id, parentId, kind, icon, label, depth, hasChildren, open };
  addMarks(row, { badge, method, detail, disabled, ...treeMarks[kind]?.(ref, w) });
  w.rows.push(row);
  return id;
}

// Kinds whose children are leaves: shown when expanded, or while filtering the matching ones
// unless the holder (or an owner) matches. A REST method has no row of its own; its requests
// stand under the resource, and only its own name covers them.
const holders: ReadonlySet<NodeKind> = new Set(['operation', 'testCase', 'mockOperation', 'restMethod']);

function addNode(ref: NodeRef, parentId: string | null, depth: number, ownerCovers: boolean, w: Walk): void {
  const covers = (ref.kind !== 'restMethod' && ownerCovers) || (filtering(w) && ownMatch(ref, w));
  if (holders.has(ref.kind)) return addHolder(ref, parentId, depth, covers, w);
  const hasChildren = shownChildRefs(ref).length > 0;
  const showing = filtering(w) || w.state.expanded.has(nodeOf(ref).id);
  const id = pushRow(ref, parentId, depth, hasChildren, showing && hasChildren, w);
  if (!showing) return;
  for (const child of childRefs(ref))
    if (!filtering(w) || covers || holdsMatch(child, w)) addNode(child, id, depth + 1, covers, w);
}

function addHolder(ref: NodeRef, parentId: string | null, depth: number, covers: boolean, w: Walk): void {
  const all = childRefs(ref);
  const method = ref.kind === 'restMethod';
  const shown =
    filtering(w) && !covers ? all.filter((child) => ownMatch(child, w)) : method || w.state.expanded.has(nodeOf(ref).id) ? all : [];
  const id = method ? parentId : pushRow(ref, parentId, depth, all.length > 0, shown.length > 0, w);
  const leafDepth = method ? depth : depth + 1;
  for (const leaf of shown) pushRow(leaf, id, leafDepth, false, false, w);
}

export function buildRows(projects: readonly Project[], state: RowState): Row[] {
  const rows: Row[] = [];
  const filter = state.filter.trim().toLowerCase();
  for (const project of projects) addNode({ kind: 'project', project }, null, 0, false, { filter, state, board: new Set(project.board), rows });
  return rows;
}
