// The visible rows of the project tree, from the open projects, the expanded set and the filter.
import { restMethodDetail, stepIcons, type Icon } from '../../model/nodes';
import type { NodeKind, Project } from '../../model/records';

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

// Sets an optional field only when it has a value (absent rather than false or empty).
function mark<K extends keyof Row>(row: Row, key: K, value: Row[K] | undefined | false): Row {
  if (value !== undefined && value !== false) row[key] = value as Row[K];
  return row;
}

function makeRow(id: string, parentId: string | null, kind: NodeKind, icon: Icon, label: string, depth: number, hasChildren: boolean, open: boolean): Row {
  return { id, parentId, kind, icon, label, depth, hasChildren, open };
}

export function buildRows(projects: readonly Project[], state: RowState): Row[] {
  const f = state.filter.trim().toLowerCase();
  const filtering = f !== '';
  const matches = (name: string) => !filtering || name.toLowerCase().includes(f);
  const open = (id: string) => filtering || state.expanded.has(id);
  const rows: Row[] = [];

  for (const project of projects) {
    const hasChildren =
      project.interfaces.length + project.restServices.length + project.testSuites.length + project.mockServices.length > 0;
    const projectOpen = open(project.id);
    const projectRow = makeRow(project.id, null, 'project', 'project', project.name, 0, hasChildren, projectOpen && hasChildren);
    mark(projectRow, 'dirty', state.isDirty(project));
    mark(projectRow, 'live', project.mockServices.some((m) => state.mockPort?.(m.id) !== undefined));
    rows.push(projectRow);
    if (!projectOpen) continue;
    const board = new Set(project.board);

    for (const iface of project.interfaces) {
      const kept = filtering
        ? iface.operations.filter((op) => matches(op.name) || op.requests.some((r) => matches(r.name)))
        : iface.operations;
      if (filtering && kept.length === 0) continue;
      const ifaceOpen = open(iface.id);
      const ifaceRow = makeRow(iface.id, project.id, 'interface', 'interface', iface.name, 1, iface.operations.length > 0, ifaceOpen);
      ifaceRow.badge = `SOAP ${iface.soapVersion}`;
      rows.push(ifaceRow);
      if (!ifaceOpen) continue;
      for (const operation of kept) {
        const requests =
          filtering && !matches(operation.name)
            ? operation.requests.filter((r) => matches(r.name))
            : state.expanded.has(operation.id)
              ? operation.requests
              : [];
        rows.push(makeRow(operation.id, iface.id, 'operation', 'operation', operation.name, 2, operation.requests.length > 0, requests.length > 0));
        for (const request of requests)
          rows.push(mark(makeRow(request.id, operation.id, 'request', 'request', request.name, 3, false, false), 'pinned', board.has(request.id)));
      }
    }

    for (const service of project.restServices) {
      const serviceMatches = matches(service.name);
      const kept =
        filtering && !serviceMatches
          ? service.resources.filter(
              (res) =>
                matches(res.name) ||
                matches(res.path) ||
                res.methods.some((m) => matches(m.name) || m.requests.some((r) => matches(r.name))),
            )
          : service.resources;
      if (filtering && !serviceMatches && kept.length === 0) continue;
      const serviceOpen = open(service.id);
      const serviceRow = makeRow(service.id, project.id, 'restService', 'globe', service.name, 1, service.resources.length > 0, serviceOpen && service.resources.length > 0);
      serviceRow.badge = 'REST';
      rows.push(serviceRow);
      if (!serviceOpen) continue;
      for (const resource of kept) {
        const resourceOpen = open(resource.id);
        const hasRequests = resource.methods.some((m) => m.requests.length > 0);
        const label = resource.name === resource.path ? resource.path || '/' : `${resource.name}  ${resource.path}`;
        rows.push(makeRow(resource.id, service.id, 'restResource', 'link', label, 2, hasRequests, resourceOpen && hasRequests));
        if (!resourceOpen) continue;
        for (const method of resource.methods) {
          const requests = filtering && !matches(method.name) ? method.requests.filter((r) => matches(r.name)) : method.requests;
          for (const request of requests) {
            const row = makeRow(request.id, resource.id, 'restRequest', 'request', request.name, 3, false, false);
            row.method = method.method;
            mark(row, 'detail', restMethodDetail(method, request.name));
            rows.push(mark(row, 'pinned', board.has(request.id)));
          }
        }
      }
    }

    for (const suite of project.testSuites) {
      const suiteMatches = matches(suite.name);
      const kept =
        filtering && !suiteMatches ? suite.testCases.filter((c) => matches(c.name) || c.steps.some((s) => matches(s.name))) : suite.testCases;
      if (filtering && !suiteMatches && kept.length === 0) continue;
      const suiteOpen = open(suite.id);
      const suiteRow = makeRow(suite.id, project.id, 'testSuite', 'suite', suite.name, 1, suite.testCases.length > 0, suiteOpen && suite.testCases.length > 0);
      mark(suiteRow, 'status', state.suiteStatus?.(suite.id));
      rows.push(mark(suiteRow, 'disabled', suite.disabled));
      if (!suiteOpen) continue;
      for (const testCase of kept) {
        const c = suiteMatches || matches(testCase.name);
        const onlyMatching = filtering && !c;
        const expanded = state.expanded.has(testCase.id);
        const steps = onlyMatching ? testCase.steps.filter((s) => matches(s.name)) : expanded ? testCase.steps : [];
        const loadTests = onlyMatching ? testCase.loadTests.filter((l) => matches(l.name)) : expanded ? testCase.loadTests : [];
        const caseStatus = state.caseStatus?.(testCase.id);
        const caseRow = makeRow(
          testCase.id,
          suite.id,
          'testCase',
          'testCase',
          testCase.name,
          2,
          testCase.steps.length + testCase.loadTests.length > 0,
          steps.length > 0 || (expanded && testCase.loadTests.length > 0),
        );
        mark(caseRow, 'status', caseStatus === 'pending' ? undefined : caseStatus);
        rows.push(mark(caseRow, 'disabled', testCase.disabled));
        for (const step of steps) {
          const status = state.stepStatus?.(testCase.id, step.id);
          const row = makeRow(step.id, testCase.id, 'testStep', stepIcons[step.type], step.name, 3, false, false);
          row.caseId = testCase.id;
          mark(row, 'status', status === 'pending' ? undefined : status);
          rows.push(mark(row, 'disabled', step.disabled));
        }
        for (const loadTest of loadTests) {
          const row = makeRow(loadTest.id, testCase.id, 'loadTest', 'gauge', loadTest.name, 3, false, false);
          rows.push(mark(row, 'status', state.loadTestRunning?.(loadTest.id) ? 'running' : undefined));
        }
      }
    }

    for (const mock of project.mockServices) {
      const mockMatches = matches(mock.name);
      const kept =
        filtering && !mockMatches
          ? mock.operations.filter((op) => matches(op.name) || op.responses.some((r) => matches(r.name)))
          : mock.operations;
      if (filtering && !mockMatches && kept.length === 0) continue;
      const mockOpen = open(mock.id);
      const port = state.mockPort?.(mock.id);
      const mockRow = makeRow(mock.id, project.id, 'mockService', 'server', mock.name, 1, mock.operations.length > 0, mockOpen && mock.operations.length > 0);
      mockRow.badge = `:${port ?? mock.port}`;
      rows.push(mark(mockRow, 'live', port !== undefined));
      if (!mockOpen) continue;
      for (const operation of kept) {
        const responses =
          filtering && !mockMatches && !matches(operation.name)
            ? operation.responses.filter((r) => matches(r.name))
            : state.expanded.has(operation.id)
              ? operation.responses
              : [];
        rows.push(makeRow(operation.id, mock.id, 'mockOperation', 'operation', operation.name, 2, operation.responses.length > 0, responses.length > 0));
        for (const response of responses) {
          const row = makeRow(response.id, operation.id, 'mockResponse', 'reply', response.name, 3, false, false);
          row.badge = String(response.status);
          rows.push(row);
        }
      }
    }
  }
  return rows;
}

// Kinds the filter field jumps to with Arrow Down or Enter.
export const firstRowKinds: readonly NodeKind[] = ['operation', 'request', 'restMethod', 'restRequest', 'testCase', 'testStep'];

// Deleted with one click; the others need a second click on the armed button.
export const immediateDeleteKinds: readonly NodeKind[] = ['request', 'restRequest', 'testStep', 'loadTest', 'mockResponse'];

export const rowHeight = 26;
export const overscanRows = 8;

// The slice of rows to render for a scroll position.
export function visibleRange(count: number, scrollTop: number, viewHeight: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscanRows);
  const last = Math.min(count, Math.ceil((scrollTop + viewHeight) / rowHeight) + overscanRows);
  return [first, Math.max(first, last)];
}

// The scroll position that shows row `at` fully, moving as little as possible.
export function scrollToShow(at: number, scrollTop: number, viewHeight: number): number {
  const top = at * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewHeight) return top + rowHeight - viewHeight;
  return scrollTop;
}

export function scrollToCenter(at: number, viewHeight: number): number {
  return Math.max(0, at * rowHeight - (viewHeight - rowHeight) / 2);
}

// A run button cancels the run it started; while another run is active it is disabled.
export function runButtonState(id: string, activeId: string | undefined): 'run' | 'cancel' | 'disabled' {
  if (activeId === undefined) return 'run';
  return activeId === id ? 'cancel' : 'disabled';
}
