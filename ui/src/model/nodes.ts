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

// Visits every node of a project in index order.
export function forEachNode(project: Project, visit: (id: string, ref: NodeRef) => void): void {
  visit(project.id, { kind: 'project', project });
  for (const iface of project.interfaces) {
    visit(iface.id, { kind: 'interface', project, iface });
    for (const operation of iface.operations) {
      visit(operation.id, { kind: 'operation', project, iface, operation });
      for (const request of operation.requests) visit(request.id, { kind: 'request', project, iface, operation, request });
    }
  }
  for (const restService of project.restServices) {
    visit(restService.id, { kind: 'restService', project, restService });
    for (const restResource of restService.resources) {
      visit(restResource.id, { kind: 'restResource', project, restService, restResource });
      for (const restMethod of restResource.methods) {
        visit(restMethod.id, { kind: 'restMethod', project, restService, restResource, restMethod });
        for (const restRequest of restMethod.requests)
          visit(restRequest.id, { kind: 'restRequest', project, restService, restResource, restMethod, restRequest });
      }
    }
  }
  for (const mock of project.mockServices) {
    visit(mock.id, { kind: 'mockService', project, mock });
    for (const mockOperation of mock.operations) {
      visit(mockOperation.id, { kind: 'mockOperation', project, mock, mockOperation });
      for (const mockResponse of mockOperation.responses)
        visit(mockResponse.id, { kind: 'mockResponse', project, mock, mockOperation, mockResponse });
    }
  }
  for (const suite of project.testSuites) {
    visit(suite.id, { kind: 'testSuite', project, suite });
    for (const testCase of suite.testCases) {
      visit(testCase.id, { kind: 'testCase', project, suite, testCase });
      for (const step of testCase.steps) visit(step.id, { kind: 'testStep', project, suite, testCase, step });
      for (const loadTest of testCase.loadTests) visit(loadTest.id, { kind: 'loadTest', project, suite, testCase, loadTest });
    }
  }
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
  mockService: (r) => ({ label: r.mock!.name, icon: 'server', badge: `:${r.mock!.port}` }),
  mockOperation: (r) => ({ label: r.mockOperation!.name, icon: 'operation' }),
  mockResponse: (r) => ({ label: r.mockResponse!.name, icon: 'reply', badge: String(r.mockResponse!.status) }),
};

export function nodeDisplay(id: string, ref: NodeRef): NodeDisplay {
  return { id, kind: ref.kind, ...displays[ref.kind](ref) };
}

// Ids of a node's children, as the navigation menus list them.
export function childIds(ref: NodeRef): string[] {
  const ids = (list: readonly { id: string }[] | undefined) => (list ?? []).map((x) => x.id);
  switch (ref.kind) {
    case 'project': {
      const p = ref.project;
      return [...ids(p.interfaces), ...ids(p.restServices), ...ids(p.testSuites), ...ids(p.mockServices)];
    }
    case 'interface':
      return ids(ref.iface!.operations);
    case 'operation':
      return ids(ref.operation!.requests);
    case 'restService':
      return ids(ref.restService!.resources);
    case 'restResource':
      return ref.restResource!.methods.flatMap((m) => ids(m.requests));
    case 'restMethod':
      return ids(ref.restMethod!.requests);
    case 'testSuite':
      return ids(ref.suite!.testCases);
    case 'testCase':
      return [...ids(ref.testCase!.steps), ...ids(ref.testCase!.loadTests)];
    case 'mockService':
      return ids(ref.mock!.operations);
    case 'mockOperation':
      return ids(ref.mockOperation!.responses);
    default:
      return [];
  }
}

// Every node can be renamed except a SOAP operation, whose name is the WSDL's.
export function canRenameKind(kind: NodeKind): boolean {
  return kind !== 'operation';
}
