// Records as the user creates them in the interface.
import { lookup, type Language } from '../i18n/catalogue';
import { namesOf, newId, requestName, uniqueName } from './names';
import type {
  Assertion,
  AssertionType,
  Collection,
  Environment,
  GotoCondition,
  HeaderEntry,
  HttpMethod,
  LoadTest,
  MockOperation,
  MockResponse,
  MockRule,
  MockService,
  Project,
  PropertyTransfer,
  RestMethod,
  RestParam,
  RestRequest,
  RestResource,
  SoapInterface,
  SoapOperation,
  SoapRequest,
  StepType,
  TestCase,
  TestStep,
  TestSuite,
} from './records';

export const defaultTimeoutMs = 60000;

export const defaultScript =
  '// JavaScript - läuft abgeschottet (kein Netzwerk, keine Dateien), max. 5 s.\n' +
  "// Verfügbar: steps['Name'].response/.json()/.xpath(), project/testSuite/testCase\n" +
  "// .getPropertyValue()/.setPropertyValue(), context.expand('${#Project#x}'), log.info(), assert()\n" +
  "log.info('Hallo')\n";

export function newProject(openNames: Iterable<string>, language: Language): Project {
  return {
    id: newId(),
    name: uniqueName(openNames, lookup(language, 'app.newProject')),
    properties: [],
    interfaces: [],
    definitions: {},
    board: [],
    collections: [],
    restServices: [],
    testSuites: [],
    mockServices: [],
  };
}

export const newHeader = (): HeaderEntry => ({ name: '', value: '', enabled: true });
export const newRestParam = (): RestParam => ({ name: '', value: '', style: 'query' });

export function newEnvironment(project: Project, name: string): Environment {
  const properties = project.properties.filter((p) => p.name !== '').map((p) => ({ ...p }));
  return { id: newId(), name, properties };
}

export function newCollection(name: string): Collection {
  return { id: newId(), name, items: [] };
}

// `body` is the sample generated from the description when there is one.
export function newSoapRequest(iface: SoapInterface, operation: SoapOperation, body?: string, proposal = 'Request'): SoapRequest {
  const first = operation.requests[0];
  return {
    id: newId(),
    name: requestName(operation.requests, proposal),
    endpoint: first?.endpoint ?? iface.endpoints[0] ?? '',
    body: body ?? first?.body ?? '',
    headers: [],
    timeoutMs: defaultTimeoutMs,
  };
}

const bodyMethods: readonly HttpMethod[] = ['POST', 'PUT', 'PATCH'];

export function newRestRequest(resource: RestResource, method: RestMethod, endpoint: string, proposal = 'Request'): RestRequest {
  return {
    id: newId(),
    name: requestName(method.requests, proposal),
    endpoint,
    params: [...resource.params, ...method.params].map((p) => ({ ...p })),
    headers: [],
    mediaType: bodyMethods.includes(method.method) ? 'application/json' : '',
    body: '',
    timeoutMs: defaultTimeoutMs,
  };
}

export function newRestMethod(method: HttpMethod): RestMethod {
  return { id: newId(), name: method, method, params: [], requests: [] };
}

export function newTestCase(suite: TestSuite, language: Language): TestCase {
  return {
    id: newId(),
    name: uniqueName(namesOf(suite.testCases), lookup(language, 'scope.testCase')),
    abortOnError: true,
    properties: [],
    steps: [],
    loadTests: [],
  };
}

// A new suite comes with its first test case.
export function newTestSuite(project: Project, language: Language): TestSuite {
  const suite: TestSuite = {
    id: newId(),
    name: uniqueName(namesOf(project.testSuites), lookup(language, 'scope.testSuite')),
    properties: [],
    testCases: [],
  };
  suite.testCases.push(newTestCase(suite, language));
  return suite;
}

export function newLoadTest(testCase: TestCase, language: Language): LoadTest {
  return {
    id: newId(),
    name: uniqueName(namesOf(testCase.loadTests), lookup(language, 'name.loadTest')),
    threads: 5,
    limitType: 'time',
    limit: 60,
    rampUpSec: 0,
    delayMs: 0,
  };
}

const assertionFields: Partial<Record<AssertionType, () => Partial<Assertion>>> = {
  contains: () => ({ token: '', ignoreCase: false, useRegex: false }),
  notContains: () => ({ token: '', ignoreCase: false, useRegex: false }),
  xpath: () => ({ path: '', expected: '', allowWildcards: false }),
  jsonPath: () => ({ path: '$.', expected: '', allowWildcards: false }),
  jsonPathExists: () => ({ path: '$.', expected: 'true' }),
  jsonPathCount: () => ({ path: '$.', expected: '1' }),
  httpStatus: () => ({ codes: '200' }),
  invalidHttpStatus: () => ({ codes: '500' }),
  sla: () => ({ maxMs: 1000 }),
  wssValid: () => ({ certFile: '' }),
};

export function newAssertion(type: AssertionType, language: Language, name = lookup(language, `assertion.type.${type}`)): Assertion {
  return { type, name, ...(assertionFields[type]?.() ?? {}) };
}

// Adds the contract assertion to every REST request step that has a stored description and
// none yet: the steps of `testCase`, or every step made from `serviceId`. Returns how many.
export function addContractAssertions(project: Project, scope: { testCase: TestCase } | { serviceId: string }, language: Language): number {
  const described = new Set(project.restServices.filter((s) => s.definitionUrl && project.definitions[s.definitionUrl]?.length).map((s) => s.id));
  const cases = 'testCase' in scope ? [scope.testCase] : project.testSuites.flatMap((suite) => suite.testCases);
  let added = 0;
  for (const testCase of cases)
    for (const step of testCase.steps) {
      if (step.type !== 'restRequest' || !described.has(step.serviceId)) continue;
      if ('serviceId' in scope && step.serviceId !== scope.serviceId) continue;
      if (step.assertions.some((a) => a.type === 'contract')) continue;
      step.assertions.push(newAssertion('contract', language));
      added++;
    }
  return added;
}

// The request a request step is built from, with its owners.
export type StepSource =
  | { kind: 'soap'; iface: SoapInterface; operation: SoapOperation; request: SoapRequest }
  | { kind: 'rest'; serviceId: string; resource: RestResource; method: RestMethod; request: RestRequest };

function requestStep(id: string, source: StepSource, language: Language): TestStep {
  if (source.kind === 'soap') {
    const { iface, operation, request } = source;
    const name = request.name === 'Request 1' ? operation.name : request.name;
    return {
      id,
      name,
      type: 'request',
      interfaceId: iface.id,
      operationId: operation.id,
      request: { ...plain(request), id, name },
      assertions: [newAssertion('soapResponse', language, 'SOAP-Response'), newAssertion('notSoapFault', language)],
    };
  }
  const { serviceId, resource, method, request } = source;
  const name = request.name.startsWith('Request ') ? `${method.method} ${resource.name}` : request.name;
  return {
    id,
    name,
    type: 'restRequest',
    serviceId,
    resourceId: resource.id,
    method: method.method,
    path: resource.path,
    request: { ...plain(request), id, name },
    assertions: [{ ...newAssertion('httpStatus', language, 'HTTP-Status'), codes: '200' }],
  };
}

const otherSteps: Record<Exclude<StepType, 'request' | 'restRequest'>, (id: string, name: string) => TestStep> = {
  transfer: (id, name) => ({ id, name, type: 'transfer', transfers: [] }),
  properties: (id, name) => ({ id, name, type: 'properties', properties: [] }),
  delay: (id, name) => ({ id, name, type: 'delay', delayMs: 1000 }),
  goto: (id, name) => ({ id, name, type: 'goto', conditions: [] }),
  script: (id, name) => ({ id, name, type: 'script', language: 'javascript', script: defaultScript }),
};

// A new step named uniquely in the case; request steps need a chosen request (a REST one makes a REST step).
export function newStep(testCase: TestCase, type: StepType, language: Language, source?: StepSource): TestStep | undefined {
  const id = newId();
  let step: TestStep;
  if (type === 'request' || type === 'restRequest') {
    if (!source) return undefined;
    step = requestStep(id, source, language);
  } else {
    step = otherSteps[type](id, lookup(language, `step.type.${type}`));
  }
  step.name = uniqueName(namesOf(testCase.steps), step.name);
  if (step.type === 'request' || step.type === 'restRequest') step.request.name = step.name;
  return step;
}

// Inserts after `afterId`, or at the end when it is absent or unknown.
export function insertStep(testCase: TestCase, step: TestStep, afterId?: string): void {
  const at = afterId === undefined ? -1 : testCase.steps.findIndex((s) => s.id === afterId);
  if (at < 0) testCase.steps.push(step);
  else testCase.steps.splice(at + 1, 0, step);
}

export function newTransfer(step: { transfers: PropertyTransfer[] }, testCase: TestCase): PropertyTransfer {
  const requestStep = testCase.steps.find((s) => s.type === 'request' || s.type === 'restRequest');
  return {
    name: `Transfer ${step.transfers.length + 1}`,
    source: requestStep
      ? { step: requestStep.name, property: 'Response', path: '' }
      : { step: '#TestCase#', property: '', path: '' },
    target: { step: '#TestCase#', property: '', path: '' },
    setNullOnMissingSource: true,
    ignoreEmpty: false,
    transferToAll: false,
  };
}

export function newGotoCondition(step: { conditions: GotoCondition[] }, language: Language): GotoCondition {
  return { name: lookup(language, 'step.goto.conditionName', { n: step.conditions.length + 1 }), expression: '', targetStep: '' };
}

export function newMockService(project: Project, proposal: string): MockService {
  const used = new Set(project.mockServices.map((m) => m.port));
  let port = 8088;
  while (used.has(port) && port < 65535) port++;
  return {
    id: newId(),
    name: uniqueName(namesOf(project.mockServices), proposal),
    port,
    path: '/mock',
    operations: [],
  };
}

export function newMockOperation(mock: MockService, proposal: string, kind: 'soap' | 'rest'): MockOperation {
  return {
    id: newId(),
    name: uniqueName(namesOf(mock.operations), proposal),
    kind,
    dispatch: 'sequence',
    rules: [],
    expression: '',
    script: '',
    defaultResponse: '',
    responses: [],
  };
}

// A copy of `copyOf`, or an empty response named after the count.
export function newMockResponse(operation: MockOperation, language: Language, copyOf?: MockResponse): MockResponse {
  const names = namesOf(operation.responses);
  if (copyOf) {
    return { ...plain(copyOf), id: newId(), name: uniqueName(names, lookup(language, 'common.copyName', { name: copyOf.name })) };
  }
  return {
    id: newId(),
    name: uniqueName(names, `Response ${operation.responses.length + 1}`),
    status: 200,
    mediaType: operation.responses[0]?.mediaType ?? '',
    delayMs: 0,
    headers: [],
    body: '',
  };
}

export function newMockRule(operation: MockOperation, language: Language): MockRule {
  return {
    name: lookup(language, 'mockOp.ruleName', { n: operation.rules.length + 1 }),
    source: 'body',
    expression: '',
    value: '',
    response: operation.responses[0]?.name ?? '',
  };
}

// structuredClone refuses reactive proxies; take a plain snapshot first.
export function plain<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}
