// The visible rows of the project tree, from the open projects, the expanded set and the filter.
import { nodeDisplay, stepIcons, restMethodDetail, type Icon, type NodeRef } from '../../model/nodes';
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

const optional = <K extends keyof Row>(key: K, value: Row[K] | undefined | false): Partial<Row> =>
  value === undefined || value === false ? {} : ({ [key]: value } as Partial<Row>);

export function buildRows(projects: readonly Project[], state: RowState): Row[] {
  const f = state.filter.trim().toLowerCase();
  const filtering = f !== '';
  const matches = (name: string) => !filtering || name.toLowerCase().includes(f);
  const open = (id: string) => filtering || state.expanded.has(id);
  const rows: Row[] = [];
  const push = (row: Row) => rows.push(row);
  const base = (id: string, ref: NodeRef, parentId: string | null, depth: number) => {
    const d = nodeDisplay(id, ref);
    return { id, parentId, kind: d.kind, icon: d.icon, label: d.label, depth, ...optional('badge', d.badge), ...optional('disabled', d.disabled) };
  };

  for (const project of projects) {
    const hasChildren =
      project.interfaces.length + project.restServices.length + project.testSuites.length + project.mockServices.length > 0;
    const projectOpen = open(project.id);
    push({
      ...base(project.id, { kind: 'project', project }, null, 0),
      hasChildren,
      open: projectOpen && hasChildren,
      ...optional('dirty', state.isDirty(project)),
      ...optional('live', project.mockServices.some((m) => state.mockPort?.(m.id) !== undefined)),
    });
    if (!projectOpen) continue;
    const board = new Set(project.board);

    for (const iface of project.interfaces) {
      const kept = iface.operations.filter((op) => !filtering || matches(op.name) || op.requests.some((r) => matches(r.name)));
      if (filtering && kept.length === 0) continue;
      const ifaceOpen = open(iface.id);
      push({ ...base(iface.id, { kind: 'interface', project, iface }, project.id, 1), hasChildren: iface.operations.length > 0, open: ifaceOpen });
      if (!ifaceOpen) continue;
      for (const operation of kept) {
        const requests =
          filtering && !matches(operation.name)
            ? operation.requests.filter((r) => matches(r.name))
            : state.expanded.has(operation.id)
              ? operation.requests
              : [];
        push({
          ...base(operation.id, { kind: 'operation', project, iface, operation }, iface.id, 2),
          hasChildren: operation.requests.length > 0,
          open: requests.length > 0,
        });
        for (const request of requests)
          push({
            ...base(request.id, { kind: 'request', project, iface, operation, request }, operation.id, 3),
            hasChildren: false,
            open: false,
            ...optional('pinned', board.has(request.id)),
          });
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
      push({
        ...base(service.id, { kind: 'restService', project, restService: service }, project.id, 1),
        hasChildren: service.resources.length > 0,
        open: serviceOpen && service.resources.length > 0,
      });
      if (!serviceOpen) continue;
      for (const resource of kept) {
        const resourceOpen = open(resource.id);
        const hasRequests = resource.methods.some((m) => m.requests.length > 0);
        const label = resource.name === resource.path ? resource.path || '/' : `${resource.name}  ${resource.path}`;
        push({
          ...base(resource.id, { kind: 'restResource', project, restService: service, restResource: resource }, service.id, 2),
          label,
          hasChildren: hasRequests,
          open: resourceOpen && hasRequests,
        });
        if (!resourceOpen) continue;
        for (const method of resource.methods) {
          const requests = filtering && !matches(method.name) ? method.requests.filter((r) => matches(r.name)) : method.requests;
          for (const request of requests) {
            const detail = restMethodDetail(method, request.name);
            push({
              id: request.id,
              parentId: resource.id,
              kind: 'restRequest',
              icon: 'request',
              label: request.name,
              depth: 3,
              hasChildren: false,
              open: false,
              method: method.method,
              ...optional('detail', detail),
              ...optional('pinned', board.has(request.id)),
            });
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
      push({
        ...base(suite.id, { kind: 'testSuite', project, suite }, project.id, 1),
        hasChildren: suite.testCases.length > 0,
        open: suiteOpen && suite.testCases.length > 0,
        ...optional('status', state.suiteStatus?.(suite.id)),
      });
      if (!suiteOpen) continue;
      for (const testCase of kept) {
        const c = suiteMatches || matches(testCase.name);
        const both = filtering && !c;
        const expanded = state.expanded.has(testCase.id);
        const steps = both ? testCase.steps.filter((s) => matches(s.name)) : expanded ? testCase.steps : [];
        const loadTests = both ? testCase.loadTests.filter((l) => matches(l.name)) : expanded ? testCase.loadTests : [];
        const caseStatus = state.caseStatus?.(testCase.id);
        push({
          ...base(testCase.id, { kind: 'testCase', project, suite, testCase }, suite.id, 2),
          hasChildren: testCase.steps.length + testCase.loadTests.length > 0,
          open: steps.length > 0 || (expanded && testCase.loadTests.length > 0),
          ...optional('status', caseStatus === 'pending' ? undefined : caseStatus),
        });
        for (const step of steps) {
          const status = state.stepStatus?.(testCase.id, step.id);
          push({
            id: step.id,
            parentId: testCase.id,
            kind: 'testStep',
            icon: stepIcons[step.type],
            label: step.name,
            depth: 3,
            hasChildren: false,
            open: false,
            caseId: testCase.id,
            ...optional('status', status === 'pending' ? undefined : status),
            ...optional('disabled', step.disabled),
          });
        }
        for (const loadTest of loadTests)
          push({
            ...base(loadTest.id, { kind: 'loadTest', project, suite, testCase, loadTest }, testCase.id, 3),
            hasChildren: false,
            open: false,
            ...optional('status', state.loadTestRunning?.(loadTest.id) ? 'running' : undefined),
          });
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
      push({
        ...base(mock.id, { kind: 'mockService', project, mock }, project.id, 1),
        badge: `:${port ?? mock.port}`,
        hasChildren: mock.operations.length > 0,
        open: mockOpen && mock.operations.length > 0,
        ...optional('live', port !== undefined),
      });
      if (!mockOpen) continue;
      for (const operation of kept) {
        const responses =
          filtering && !mockMatches && !matches(operation.name)
            ? operation.responses.filter((r) => matches(r.name))
            : state.expanded.has(operation.id)
              ? operation.responses
              : [];
        push({
          ...base(operation.id, { kind: 'mockOperation', project, mock, mockOperation: operation }, mock.id, 2),
          hasChildren: operation.responses.length > 0,
          open: responses.length > 0,
        });
        for (const response of responses)
          push({
            ...base(response.id, { kind: 'mockResponse', project, mock, mockOperation: operation, mockResponse: response }, operation.id, 3),
            hasChildren: false,
            open: false,
          });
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
