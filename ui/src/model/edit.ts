// The editing rules on the records; pure functions that change the records in place.
import type { Language } from '../i18n/catalogue';
import { newMockResponse, newRestMethod, plain } from './create';
import { copyName, newId, uniqueName } from './names';
import { canRenameKind, type NodeRef } from './nodes';
import type { HttpMethod, MockOperation, MockResponse, Project, RestMethod, RestRequest, SoapRequest, TestCase, TestStep, TestSuite } from './records';

// ---- duplicate -------------------------------------------------------------------------

function insertAfter<T extends { id: string }>(list: T[], id: string, item: T): void {
  const at = list.findIndex((x) => x.id === id);
  list.splice(at < 0 ? list.length : at + 1, 0, item);
}

function copyOf<T extends { id: string; name: string }>(list: T[], original: T, language: Language): T {
  return { ...plain(original), id: newId(), name: copyName(original.name, list, language) };
}

export function duplicateSoapRequest(requests: SoapRequest[], original: SoapRequest, language: Language): SoapRequest {
  const copy = copyOf(requests, original, language);
  insertAfter(requests, original.id, copy);
  return copy;
}

export function duplicateRestRequest(requests: RestRequest[], original: RestRequest, language: Language): RestRequest {
  const copy = copyOf(requests, original, language);
  insertAfter(requests, original.id, copy);
  return copy;
}

// A request step's request shares the step's id and name.
function alignRequest(step: TestStep): TestStep {
  if (step.type === 'request' || step.type === 'restRequest') {
    step.request.id = step.id;
    step.request.name = step.name;
  }
  return step;
}

export function duplicateStep(testCase: TestCase, original: TestStep, language: Language): TestStep {
  const copy = alignRequest(copyOf(testCase.steps, original, language));
  insertAfter(testCase.steps, original.id, copy);
  return copy;
}

export function duplicateTestCase(suite: TestSuite, original: TestCase, language: Language): TestCase {
  const copy = copyOf(suite.testCases, original, language);
  for (const step of copy.steps) {
    step.id = newId();
    alignRequest(step);
  }
  for (const loadTest of copy.loadTests) loadTest.id = newId();
  insertAfter(suite.testCases, original.id, copy);
  return copy;
}

export function duplicateMockResponse(operation: MockOperation, original: MockResponse, language: Language): MockResponse {
  const copy = newMockResponse(operation, language, original);
  insertAfter(operation.responses, original.id, copy);
  return copy;
}

// ---- rename ----------------------------------------------------------------------------

function replaceStepPlaceholders(text: string, from: string, to: string): string {
  return text.split('${' + from + '#').join('${' + to + '#');
}

function renameStep(testCase: TestCase, step: TestStep, proposal: string): void {
  const others = testCase.steps.filter((s) => s !== step).map((s) => s.name);
  const name = uniqueName(others, proposal);
  const old = step.name;
  if (name === old) return;
  step.name = name;
  if (step.type === 'request' || step.type === 'restRequest') step.request.name = name;
  const swap = (text: string) => replaceStepPlaceholders(text, old, name);
  for (const other of testCase.steps) {
    if (other.type === 'transfer') {
      for (const transfer of other.transfers) {
        if (transfer.source.step === old) transfer.source.step = name;
        if (transfer.target.step === old) transfer.target.step = name;
      }
    } else if (other.type === 'goto') {
      for (const condition of other.conditions) if (condition.targetStep === old) condition.targetStep = name;
    } else if (other.type === 'request' || other.type === 'restRequest') {
      const request = other.request;
      request.body = swap(request.body);
      request.endpoint = swap(request.endpoint);
      for (const header of request.headers) header.value = swap(header.value);
      if (other.type === 'restRequest') for (const param of other.request.params) param.value = swap(param.value);
    }
  }
}

function renameMockResponse(operation: MockOperation, response: MockResponse, proposal: string): void {
  const others = operation.responses.filter((r) => r !== response).map((r) => r.name);
  const name = uniqueName(others, proposal);
  const old = response.name;
  if (name === old) return;
  response.name = name;
  if (operation.defaultResponse === old) operation.defaultResponse = name;
  for (const rule of operation.rules) if (rule.response === old) rule.response = name;
}

// Returns whether anything changed. Blank names and SOAP operations are left alone.
export function renameNode(ref: NodeRef, rawName: string): boolean {
  const name = rawName.trim();
  if (name === '' || !canRenameKind(ref.kind)) return false;
  if (ref.kind === 'testStep') {
    const before = ref.step!.name;
    renameStep(ref.testCase!, ref.step!, name);
    return ref.step!.name !== before;
  }
  if (ref.kind === 'mockResponse') {
    const before = ref.mockResponse!.name;
    renameMockResponse(ref.mockOperation!, ref.mockResponse!, name);
    return ref.mockResponse!.name !== before;
  }
  const record = recordOf(ref);
  if (record.name === name) return false;
  record.name = name;
  return true;
}

function recordOf(ref: NodeRef): { id: string; name: string } {
  const record =
    ref.mockResponse ?? ref.mockOperation ?? ref.mock ?? ref.loadTest ?? ref.step ?? ref.testCase ?? ref.suite ??
    ref.restRequest ?? ref.restMethod ?? ref.restResource ?? ref.restService ?? ref.request ?? ref.operation ??
    ref.iface ?? ref.project;
  return record;
}

// ---- delete ----------------------------------------------------------------------------

export interface Deletion {
  // Ids of SOAP and REST requests and steps that went away (their exchanges are dropped).
  requestIds: string[];
  // Interfaces that went away (their parsed descriptions are dropped).
  interfaceIds: string[];
  // The node to select afterwards.
  select: string | undefined;
}

// Removes the item with `id`; the neighbour now at its place, else the last, else `fallback`.
function removeFrom<T extends { id: string }>(list: T[], id: string, fallback: string): string {
  const at = list.findIndex((x) => x.id === id);
  if (at >= 0) list.splice(at, 1);
  return (list[at] ?? list[list.length - 1])?.id ?? fallback;
}

function dropFromBoard(project: Project, ids: string[]): void {
  if (ids.length === 0) return;
  const gone = new Set(ids);
  const kept = project.board.filter((id) => !gone.has(id));
  if (kept.length !== project.board.length) project.board.splice(0, project.board.length, ...kept);
}

const requestsOfMethod = (m: RestMethod) => m.requests.map((r) => r.id);

// A stored description goes with the last interface or REST service that was read from it.
function dropUnusedDefinition(project: Project, url: string): void {
  const used = project.interfaces.some((i) => i.definitionUrl === url) || project.restServices.some((s) => s.definitionUrl === url);
  if (!used) delete project.definitions[url];
}

// Deletes the node with everything below it. Projects and SOAP operations are not deleted.
export function deleteNode(ref: NodeRef): Deletion | undefined {
  const p = ref.project;
  const done = (select: string | undefined, requestIds: string[] = [], interfaceIds: string[] = []): Deletion => {
    dropFromBoard(p, requestIds);
    return { requestIds, interfaceIds, select };
  };
  switch (ref.kind) {
    case 'request':
      return done(removeFrom(ref.operation!.requests, ref.request!.id, ref.operation!.id), [ref.request!.id]);
    case 'restRequest':
      return done(removeFrom(ref.restMethod!.requests, ref.restRequest!.id, ref.restMethod!.id), [ref.restRequest!.id]);
    case 'interface': {
      const iface = ref.iface!;
      const ids = iface.operations.flatMap((o) => o.requests.map((r) => r.id));
      removeFrom(p.interfaces, iface.id, p.id);
      dropUnusedDefinition(p, iface.definitionUrl);
      return done(p.id, ids, [iface.id]);
    }
    case 'restMethod':
      removeFrom(ref.restResource!.methods, ref.restMethod!.id, '');
      return done(ref.restResource!.id, requestsOfMethod(ref.restMethod!));
    case 'restResource':
      removeFrom(ref.restService!.resources, ref.restResource!.id, '');
      return done(ref.restService!.id, ref.restResource!.methods.flatMap(requestsOfMethod));
    case 'restService':
      removeFrom(p.restServices, ref.restService!.id, '');
      if (ref.restService!.definitionUrl) dropUnusedDefinition(p, ref.restService!.definitionUrl);
      return done(p.id, ref.restService!.resources.flatMap((r) => r.methods.flatMap(requestsOfMethod)));
    case 'loadTest':
      removeFrom(ref.testCase!.loadTests, ref.loadTest!.id, '');
      return done(ref.testCase!.id);
    case 'mockResponse':
      return done(removeFrom(ref.mockOperation!.responses, ref.mockResponse!.id, ref.mockOperation!.id));
    case 'mockOperation':
      removeFrom(ref.mock!.operations, ref.mockOperation!.id, '');
      return done(ref.mock!.id);
    case 'mockService':
      removeFrom(p.mockServices, ref.mock!.id, '');
      return done(p.id);
    case 'testSuite':
      return done(removeFrom(p.testSuites, ref.suite!.id, p.id));
    case 'testCase':
      return done(removeFrom(ref.suite!.testCases, ref.testCase!.id, ref.suite!.id));
    case 'testStep':
      return done(removeFrom(ref.testCase!.steps, ref.step!.id, ref.testCase!.id), [ref.step!.id]);
    default:
      return undefined;
  }
}

// ---- move and reorder ------------------------------------------------------------------

// Moves a REST request to the method record of `target` in the same resource (created when missing).
export function moveRestRequestToMethod(ref: NodeRef, target: HttpMethod): RestMethod | undefined {
  const resource = ref.restResource!;
  const from = ref.restMethod!;
  const request = ref.restRequest!;
  let to = resource.methods.find((m) => m.method === target);
  if (to === from) return from;
  if (!to) {
    to = newRestMethod(target);
    resource.methods.push(to);
    to = resource.methods[resource.methods.length - 1]!;
  }
  const at = from.requests.findIndex((r) => r.id === request.id);
  if (at < 0) return undefined;
  const [moved] = from.requests.splice(at, 1);
  moved!.name = uniqueName(
    to.requests.map((r) => r.name),
    moved!.name,
  );
  to.requests.push(moved!);
  return to;
}

// Up (−1) or down (+1) by one place, clamped at the ends.
export function moveStepBy(testCase: TestCase, stepId: string, delta: -1 | 1): boolean {
  const from = testCase.steps.findIndex((s) => s.id === stepId);
  if (from < 0) return false;
  const to = Math.max(0, Math.min(testCase.steps.length - 1, from + delta));
  if (to === from) return false;
  const [step] = testCase.steps.splice(from, 1);
  testCase.steps.splice(to, 0, step!);
  return true;
}

// Before or after another step of the same case.
export function moveStepTo(testCase: TestCase, stepId: string, targetId: string, after: boolean): boolean {
  if (stepId === targetId) return false;
  const from = testCase.steps.findIndex((s) => s.id === stepId);
  if (from < 0 || !testCase.steps.some((s) => s.id === targetId)) return false;
  const [step] = testCase.steps.splice(from, 1);
  const target = testCase.steps.findIndex((s) => s.id === targetId);
  testCase.steps.splice(after ? target + 1 : target, 0, step!);
  return from !== testCase.steps.indexOf(step!);
}

// ---- board -----------------------------------------------------------------------------

export function toggleBoard(ref: NodeRef, id: string, on?: boolean): boolean {
  if (ref.kind !== 'request' && ref.kind !== 'restRequest') return false;
  const board = ref.project.board;
  const present = board.includes(id);
  const wanted = on ?? !present;
  if (wanted === present) return false;
  if (wanted) board.push(id);
  else dropFromBoard(ref.project, [id]);
  return true;
}

export function moveOnBoard(project: Project, id: string, beforeId?: string): boolean {
  const board = project.board;
  const from = board.indexOf(id);
  if (from < 0 || id === beforeId) return false;
  board.splice(from, 1);
  const at = beforeId === undefined ? -1 : board.indexOf(beforeId);
  board.splice(at < 0 ? board.length : at, 0, id);
  return true;
}

// ---- environments ----------------------------------------------------------------------

// Deleting the last environment removes the field.
export function deleteEnvironment(project: Project, id: string): boolean {
  const list = project.environments;
  const at = list?.findIndex((e) => e.id === id) ?? -1;
  if (!list || at < 0) return false;
  list.splice(at, 1);
  if (list.length === 0) delete project.environments;
  return true;
}

// ---- fields ----------------------------------------------------------------------------

// An optional text field: an empty value takes the field out, so the file keeps no empty keys.
export function setOptionalText<K extends string>(record: { [P in K]?: string }, field: K, value: string): void {
  if (value === '') delete record[field];
  else record[field] = value;
}

// Switched off is `disabled: true`; switched on leaves no key (the default).
export function setDisabled(record: { disabled?: boolean }, disabled: boolean): void {
  if (disabled) record.disabled = true;
  else delete record.disabled;
}
