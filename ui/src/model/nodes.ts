// The index of nodes (id → kind and owner chain), display records and children.
import type {
  LoadTest,
  MockOperation,
  MockResponse,
  MockService,
  NodeKind,
  Project,
  RestMethod,
  RestRequest,
  RestResource,
  RestService,
  SoapInterface,
  SoapOperation,
  SoapRequest,
  StepType,
  TestCase,
  TestStep,
  TestSuite,
} from './records';

export interface NodeRef {
  kind: NodeKind;
  project: Project;
  iface?: SoapInterface;
  operation?: SoapOperation;
  request?: SoapRequest;
  restService?: RestService;
  restResource?: RestResource;
  restMethod?: RestMethod;
  restRequest?: RestRequest;
  suite?: TestSuite;
  testCase?: TestCase;
  step?: TestStep;
  loadTest?: LoadTest;
  mock?: MockService;
  mockOperation?: MockOperation;
  mockResponse?: MockResponse;
}

// The record a reference points at.
export function nodeOf(ref: NodeRef): { id: string; name: string } {
  const byKind: Record<NodeKind, unknown> = {
    project: ref.project,
    interface: ref.iface,
    operation: ref.operation,
    request: ref.request,
    restService: ref.restService,
    restResource: ref.restResource,
    restMethod: ref.restMethod,
    restRequest: ref.restRequest,
    testSuite: ref.suite,
    testCase: ref.testCase,
    testStep: ref.step,
    loadTest: ref.loadTest,
    mockService: ref.mock,
    mockOperation: ref.mockOperation,
    mockResponse: ref.mockResponse,
  };
  return byKind[ref.kind] as { id: string; name: string };
}

// A node's children in the order the tree shows them: a project's interfaces, REST services, test
// suites and mock services; a case's steps before its load tests. REST methods are children of
// their resource here; the tree and the menus hang the methods' requests under the resource.
const children: Record<NodeKind, (ref: NodeRef) => NodeRef[]> = {
  project: (r) => [
    ...r.project.interfaces.map((iface): NodeRef => ({ kind: 'interface', project: r.project, iface })),
    ...r.project.restServices.map((restService): NodeRef => ({ kind: 'restService', project: r.project, restService })),
    ...r.project.testSuites.map((suite): NodeRef => ({ kind: 'testSuite', project: r.project, suite })),
    ...r.project.mockServices.map((mock): NodeRef => ({ kind: 'mockService', project: r.project, mock })),
  ],
  interface: (r) => r.iface!.operations.map((operation) => ({ ...r, kind: 'operation', operation })),
  operation: (r) => r.operation!.requests.map((request) => ({ ...r, kind: 'request', request })),
  request: () => [],
  restService: (r) => r.restService!.resources.map((restResource) => ({ ...r, kind: 'restResource', restResource })),
  restResource: (r) => r.restResource!.methods.map((restMethod) => ({ ...r, kind: 'restMethod', restMethod })),
  restMethod: (r) => r.restMethod!.requests.map((restRequest) => ({ ...r, kind: 'restRequest', restRequest })),
  restRequest: () => [],
  testSuite: (r) => r.suite!.testCases.map((testCase) => ({ ...r, kind: 'testCase', testCase })),
  testCase: (r) => [
    ...r.testCase!.steps.map((step): NodeRef => ({ ...r, kind: 'testStep', step })),
    ...r.testCase!.loadTests.map((loadTest): NodeRef => ({ ...r, kind: 'loadTest', loadTest })),
  ],
  testStep: () => [],
  loadTest: () => [],
  mockService: (r) => r.mock!.operations.map((mockOperation) => ({ ...r, kind: 'mockOperation', mockOperation })),
  mockOperation: (r) => r.mockOperation!.responses.map((mockResponse) => ({ ...r, kind: 'mockResponse', mockResponse })),
  mockResponse: () => [],
};

export function childRefs(ref: NodeRef): NodeRef[] {
  return children[ref.kind](ref);
}

// The children as the tree and the navigation menus list them: a method's requests stand in for it.
export function shownChildRefs(ref: NodeRef): NodeRef[] {
  return childRefs(ref).flatMap((child) => (child.kind === 'restMethod' ? childRefs(child) : [child]));
}

// Visits every node of a project, depth first in tree order (REST methods before their requests).
export function forEachNode(project: Project, visit: (id: string, ref: NodeRef) => void): void {
  const walk = (ref: NodeRef): void => {
    visit(nodeOf(ref).id, ref);
    for (const child of childRefs(ref)) walk(child);
  };
  walk({ kind: 'project', project });
}

// Later records win when two share an id; the map's order is the index order.
export function buildIndex<E>(entries: readonly E[], projectOf: (entry: E) => Project): Map<string, NodeRef & { entry: E }> {
  const index = new Map<string, NodeRef & { entry: E }>();
  for (const entry of entries) {
    forEachNode(projectOf(entry), (id, ref) => {
      if (index.has(id)) index.delete(id);
      const withEntry = ref as NodeRef & { entry: E };
      withEntry.entry = entry;
      index.set(id, withEntry);
    });
  }
  return index;
}

const chainOrder: [NodeKind, keyof NodeRef][] = [
  ['project', 'project'],
  ['interface', 'iface'],
  ['operation', 'operation'],
  ['request', 'request'],
  ['restService', 'restService'],
  ['restResource', 'restResource'],
  ['restMethod', 'restMethod'],
  ['restRequest', 'restRequest'],
  ['testSuite', 'suite'],
  ['testCase', 'testCase'],
  ['testStep', 'step'],
  ['loadTest', 'loadTest'],
  ['mockService', 'mock'],
  ['mockOperation', 'mockOperation'],
  ['mockResponse', 'mockResponse'],
];

// Ids of the owner chain from the project down to the node itself.
export function breadcrumb(ref: NodeRef): string[] {
  const ids: string[] = [];
  for (const [, field] of chainOrder) {
    const record = ref[field] as { id: string } | undefined;
    if (record && typeof record === 'object') ids.push(record.id);
  }
  return ids;
}

export function ownerIds(ref: NodeRef): string[] {
  return breadcrumb(ref).slice(0, -1);
}

export type Icon =
  | 'project'
  | 'interface'
  | 'operation'
  | 'request'
  | 'globe'
  | 'link'
  | 'suite'
  | 'testCase'
  | 'gauge'
  | 'server'
  | 'reply'
  | 'transfer'
  | 'properties'
  | 'clock'
  | 'branch'
  | 'code';

export const stepIcons: Record<StepType, Icon> = {
  request: 'request',
  restRequest: 'globe',
  transfer: 'transfer',
  properties: 'properties',
  delay: 'clock',
  goto: 'branch',
  script: 'code',
};

export interface NodeDisplay {
  id: string;
  label: string;
  icon: Icon;
  kind: NodeKind;
  badge?: string;
  method?: string;
  detail?: string;
  disabled?: boolean;
}

const genericName = /^\s*(request)?\s*\d*\s*$/i;

// The method's own name beside a request with a generic name, when it says more than the HTTP method.
export function restMethodDetail(method: RestMethod, requestName: string): string | undefined {
  if (!genericName.test(requestName)) return undefined;
  const name = method.name.trim();
  return name !== '' && name.toUpperCase() !== method.method.toUpperCase() ? name : undefined;
}

export const resourceLabel = (resource: RestResource) => resource.path || '/';

// The tree names a resource by its name and its path when the two differ.
export const resourceRowLabel = (resource: RestResource) =>
  resource.name === resource.path ? resourceLabel(resource) : `${resource.name}  ${resource.path}`;

// A mock service's badge: the port it listens on, or else the configured one.
export const mockBadge = (port: number) => `:${port}`;

type Display = Omit<NodeDisplay, 'id' | 'kind'>;
const displays: Record<NodeKind, (ref: NodeRef) => Display> = {
  project: (r) => ({ label: r.project.name, icon: 'project' }),
  interface: (r) => ({ label: r.iface!.name, icon: 'interface', badge: `SOAP ${r.iface!.soapVersion}` }),
  operation: (r) => ({ label: r.operation!.name, icon: 'operation' }),
  request: (r) => ({ label: r.request!.name, icon: 'request' }),
  restService: (r) => ({ label: r.restService!.name, icon: 'globe', badge: 'REST' }),
  restResource: (r) => ({ label: resourceLabel(r.restResource!), icon: 'link' }),
  restMethod: (r) => ({ label: r.restMethod!.method, icon: 'operation' }),
  restRequest: (r) => {
    const detail = restMethodDetail(r.restMethod!, r.restRequest!.name);
    return { label: r.restRequest!.name, icon: 'request', method: r.restMethod!.method, ...(detail ? { detail } : {}) };
  },
  testSuite: (r) => ({ label: r.suite!.name, icon: 'suite', ...(r.suite!.disabled ? { disabled: true } : {}) }),
  testCase: (r) => ({ label: r.testCase!.name, icon: 'testCase', ...(r.testCase!.disabled ? { disabled: true } : {}) }),
  testStep: (r) => ({ label: r.step!.name, icon: stepIcons[r.step!.type], ...(r.step!.disabled ? { disabled: true } : {}) }),
  loadTest: (r) => ({ label: r.loadTest!.name, icon: 'gauge' }),
  mockService: (r) => ({ label: r.mock!.name, icon: 'server', badge: mockBadge(r.mock!.port) }),
  mockOperation: (r) => ({ label: r.mockOperation!.name, icon: 'operation' }),
  mockResponse: (r) => ({ label: r.mockResponse!.name, icon: 'reply', badge: String(r.mockResponse!.status) }),
};

export function nodeDisplay(id: string, ref: NodeRef): NodeDisplay {
  return { id, kind: ref.kind, ...displays[ref.kind](ref) };
}

// The labels of a node's owners from its project down: the path that quick open and the IDE show.
export function ownerLabels(index: ReadonlyMap<string, NodeRef>, ref: NodeRef): string[] {
  return ownerIds(ref).flatMap((id) => {
    const owner = index.get(id);
    return owner ? [nodeDisplay(id, owner).label] : [];
  });
}

// Ids of a node's children, as the tree and the navigation menus list them.
export function childIds(ref: NodeRef): string[] {
  return shownChildRefs(ref).map((child) => nodeOf(child).id);
}

// Every node can be renamed except a SOAP operation, whose name is the WSDL's.
export function canRenameKind(kind: NodeKind): boolean {
  return kind !== 'operation';
}

// Every node can be deleted except a project (it is closed) and a SOAP operation (the WSDL's).
export function canDeleteKind(kind: NodeKind): boolean {
  return kind !== 'project' && kind !== 'operation';
}
