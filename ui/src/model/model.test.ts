import { describe, expect, it } from 'vitest';
import { newAssertion, newMockResponse, newMockService, newProject, newRestRequest, newSoapRequest, newStep, newTestSuite, newTransfer, insertStep } from './create';
import {
  deleteEnvironment,
  deleteNode,
  duplicateSoapRequest,
  duplicateStep,
  duplicateTestCase,
  moveOnBoard,
  moveRestRequestToMethod,
  moveStepBy,
  moveStepTo,
  renameNode,
  toggleBoard,
} from './edit';
import { sampleProject, soapRequest } from './fixtures.test-util';
import { copyName, requestName, uniqueName } from './names';
import { buildIndex, childIds, nodeDisplay, ownerLabels, type NodeRef } from './nodes';
import type { Project, TestStep } from './records';

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function refOf(project: Project, id: string): NodeRef {
  const ref = buildIndex([project], (p) => p).get(id);
  if (!ref) throw new Error(`no node ${id}`);
  return ref;
}

describe('names', () => {
  it.each([
    [[], 'Mock service', 'Mock service'],
    [['Mock service'], 'Mock service', 'Mock service 2'],
    [['Mock service', 'Mock service 2'], 'Mock service', 'Mock service 3'],
    [['Mock service', 'Mock service 3'], 'Mock service', 'Mock service 2'],
    [['A 2'], 'A', 'A'],
  ])('uniqueName(%j, %s) = %s', (taken, proposal, expected) => {
    expect(uniqueName(taken, proposal)).toBe(expected);
  });

  it.each([
    [['Request 1', 'Request 3'], 'Request', 'Request 4'],
    [[], 'Request', 'Request 1'],
    [['Request 2'], 'Request', 'Request 3'],
    [['Custom'], 'Custom', 'Custom 2'],
  ])('requestName(%j, %s) = %s', (names, proposal, expected) => {
    expect(requestName(names.map((name) => ({ name })), proposal)).toBe(expected);
  });

  it('copy names are unique', () => {
    expect(copyName('A', [{ name: 'A' }, { name: 'A copy' }], 'en')).toBe('A copy 2');
  });

  it('three new projects count up', () => {
    const names: string[] = [];
    for (let i = 0; i < 3; i++) names.push(newProject(names, 'en').name);
    expect(names).toEqual(['New project', 'New project 2', 'New project 3']);
  });
});

describe('new records', () => {
  it('a project has a v4 id and empty lists, no optional fields', () => {
    const p = newProject([], 'en');
    expect(p.id).toMatch(uuid);
    expect(p).toEqual({
      id: p.id,
      name: 'New project',
      properties: [],
      interfaces: [],
      definitions: {},
      board: [],
      collections: [],
      restServices: [],
      testSuites: [],
      mockServices: [],
    });
  });

  it('a SOAP request takes endpoint and body from the first request, else the interface', () => {
    const p = sampleProject();
    const iface = p.interfaces[0]!;
    const op = iface.operations[0]!;
    op.requests[0]!.body = '<first/>';
    const request = newSoapRequest(iface, op);
    expect(request).toMatchObject({ name: 'Request 4', endpoint: 'http://svc/r1', body: '<first/>', timeoutMs: 60000, headers: [] });
    expect(request.auth).toBeUndefined();
    const empty = { ...op, requests: [] };
    expect(newSoapRequest(iface, empty, '<sample/>')).toMatchObject({ name: 'Request 1', endpoint: 'http://svc/orders', body: '<sample/>' });
  });

  it.each([
    ['POST', 'application/json'],
    ['PATCH', 'application/json'],
    ['GET', ''],
    ['DELETE', ''],
  ] as const)('a REST %s request gets media type %j and copies of the params', (method, mediaType) => {
    const resource = sampleProject().restServices[0]!.resources[0]!;
    const record = { id: 'm', name: method, method, params: [{ name: 'x', value: '1', style: 'header' as const }], requests: [] };
    const request = newRestRequest(resource, record, 'http://e');
    expect(request.mediaType).toBe(mediaType);
    expect(request.params.map((p) => p.name)).toEqual(['limit', 'x']);
    expect(request.params[0]).not.toBe(resource.params[0]);
  });

  it('a suite comes with its first case, names unique', () => {
    const p = newProject([], 'en');
    p.testSuites.push(newTestSuite(p, 'en'));
    const second = newTestSuite(p, 'en');
    expect(second.name).toBe('Test suite 2');
    expect(second.testCases.map((c) => [c.name, c.abortOnError])).toEqual([['Test case', true]]);
  });

  it('default names are in the language asked for, whatever the page shows', () => {
    const p = newProject(['Neues Projekt'], 'de');
    const suite = newTestSuite(p, 'de');
    expect([p.name, suite.name, suite.testCases[0]!.name, newStep(suite.testCases[0]!, 'delay', 'de')!.name]).toEqual(['Neues Projekt 2', 'Testsuite', 'Testfall', 'Pause']);
    expect(copyName('A', [], 'de')).toBe('A Kopie');
  });

  it('steps: types, unique names, insertion after a step', () => {
    const p = sampleProject();
    const tc = p.testSuites[0]!.testCases[0]!;
    const delay = newStep(tc, 'delay', 'en')!;
    expect(delay).toMatchObject({ type: 'delay', name: 'Delay', delayMs: 1000 });
    insertStep(tc, delay, 'st1');
    expect(tc.steps.map((s) => s.id).slice(0, 2)).toEqual(['st1', delay.id]);
    expect(newStep(tc, 'delay', 'en')!.name).toBe('Delay 2');
    expect(newStep(tc, 'script', 'en')).toMatchObject({ language: 'javascript', name: 'Script' });
    expect(newStep(tc, 'request', 'en')).toBeUndefined();
  });

  it('a request step copies the request under the step id with two assertions', () => {
    const p = sampleProject();
    const tc = p.testSuites[0]!.testCases[0]!;
    const iface = p.interfaces[0]!;
    const op = iface.operations[0]!;
    const step = newStep(tc, 'request', 'en', { kind: 'soap', iface, operation: op, request: op.requests[0]! }) as Extract<TestStep, { type: 'request' }>;
    expect(step.name).toBe('GetOrder');
    expect(step.request.id).toBe(step.id);
    expect(step.request.name).toBe('GetOrder');
    expect(step.assertions.map((a) => [a.type, a.name])).toEqual([
      ['soapResponse', 'SOAP-Response'],
      ['notSoapFault', 'Not SOAP Fault'],
    ]);
    const rs = p.restServices[0]!;
    const res = rs.resources[0]!;
    const m = res.methods[0]!;
    const rest = newStep(tc, 'request', 'en', { kind: 'rest', serviceId: rs.id, resource: res, method: m, request: m.requests[0]! });
    expect(rest).toMatchObject({ type: 'restRequest', name: 'GET pets', path: '/pets', method: 'GET' });
  });

  it.each([
    ['contains', 'Contains', { token: '', ignoreCase: false, useRegex: false }],
    ['jsonPathCount', 'JSONPath Count', { path: '$.', expected: '1' }],
    ['sla', 'Response SLA', { maxMs: 1000 }],
    ['soapFault', 'SOAP Fault', {}],
  ] as const)('assertion %s', (type, name, fields) => {
    expect(newAssertion(type, 'en')).toEqual({ type, name, ...fields });
  });

  it('a transfer reads from the first request step', () => {
    const tc = sampleProject().testSuites[0]!.testCases[0]!;
    const step = tc.steps[1] as Extract<TestStep, { type: 'transfer' }>;
    expect(newTransfer(step, tc)).toMatchObject({ name: 'Transfer 2', source: { step: 'Login', property: 'Response' }, setNullOnMissingSource: true });
    expect(newTransfer({ transfers: [] }, { ...tc, steps: [] }).source).toEqual({ step: '#TestCase#', property: '', path: '' });
  });

  it('mock services take the next free port; responses copy or count', () => {
    const p = sampleProject();
    p.mockServices.push({ ...p.mockServices[0]!, id: 'ms2', port: 8089 });
    expect(newMockService(p, 'Mock')).toMatchObject({ name: 'Mock 2', port: 8090, path: '/mock' });
    const op = p.mockServices[0]!.operations[0]!;
    expect(newMockResponse(op, 'en')).toMatchObject({ name: 'Response 3', mediaType: 'text/xml', status: 200 });
    const copy = newMockResponse(op, 'en', op.responses[1]);
    expect(copy).toMatchObject({ name: 'Response 2 copy', status: 500 });
    expect(copy.id).not.toBe('mr2');
  });
});

describe('rename', () => {
  it('a step rename updates transfers, goto targets and placeholders in the case', () => {
    const p = sampleProject();
    expect(renameNode(refOf(p, 'st1'), '  Auth ')).toBe(true);
    const steps = p.testSuites[0]!.testCases[0]!.steps;
    const [login, move, order, jump] = steps as [TestStep, TestStep, TestStep, TestStep];
    expect(login.name).toBe('Auth');
    expect(login.type === 'request' && login.request.name).toBe('Auth');
    expect(move.type === 'transfer' && move.transfers[0]!.source.step).toBe('Auth');
    expect(order.type === 'request' && order.request.body).toBe('<t>${Auth#Response}</t> ${Login} ${Other#Response}');
    expect(jump.type === 'goto' && jump.conditions[0]!.targetStep).toBe('Auth');
  });

  it('a step renamed to a sibling name becomes unique', () => {
    const p = sampleProject();
    renameNode(refOf(p, 'st2'), 'Login');
    expect(p.testSuites[0]!.testCases[0]!.steps[1]!.name).toBe('Login 2');
  });

  it('a mock response rename keeps it the default and in rules', () => {
    const p = sampleProject();
    renameNode(refOf(p, 'mr1'), 'OK');
    const op = p.mockServices[0]!.operations[0]!;
    expect([op.defaultResponse, op.rules[0]!.response, op.responses[0]!.name]).toEqual(['OK', 'OK', 'OK']);
    renameNode(refOf(p, 'mr2'), 'OK');
    expect(op.responses[1]!.name).toBe('OK 2');
  });

  it.each([
    ['op1', 'X', false],
    ['r1', '   ', false],
    ['r1', 'Request 2', true],
    ['p1', 'Shop 2', true],
  ])('rename %s to %j changes: %s', (id, name, changed) => {
    const p = sampleProject();
    expect(renameNode(refOf(p, id), name)).toBe(changed);
  });

  it('other nodes take the name as is (no uniqueness)', () => {
    const p = sampleProject();
    renameNode(refOf(p, 'r1'), 'Request 2');
    expect(p.interfaces[0]!.operations[0]!.requests.map((r) => r.name)).toEqual(['Request 2', 'Request 2', 'Request 3']);
  });
});

describe('delete', () => {
  it.each([
    ['r2', 'r3', ['r2']],
    ['r3', 'r2', ['r3']],
    ['r4', 'op2', ['r4']],
    ['rr1', 'm1', ['rr1']],
    ['m1', 'res1', ['rr1']],
    ['res1', 'rs1', ['rr1']],
    ['rs1', 'p1', ['rr1']],
    ['if1', 'p1', ['r1', 'r2', 'r3', 'r4']],
    ['lt1', 'tc1', []],
    ['mr1', 'mr2', []],
    ['mr2', 'mr1', []],
    ['mo1', 'ms1', []],
    ['ms1', 'p1', []],
    ['s1', 'p1', []],
    ['tc1', 's1', []],
    ['st4', 'st3', ['st4']],
    ['st1', 'st2', ['st1']],
  ])('deleting %s selects %s and drops %j', (id, select, requestIds) => {
    const p = sampleProject();
    const result = deleteNode(refOf(p, id))!;
    expect(result.select).toBe(select);
    expect(result.requestIds).toEqual(requestIds);
    expect(buildIndex([p], (x) => x).has(id)).toBe(false);
    // Collections keep their items; the board loses deleted requests.
    expect(p.collections[0]!.items).toEqual(['r2', 'gone']);
    for (const gone of requestIds) expect(p.board).not.toContain(gone);
  });

  it('projects and operations are not deleted', () => {
    const p = sampleProject();
    expect(deleteNode(refOf(p, 'p1'))).toBeUndefined();
    expect(deleteNode(refOf(p, 'op1'))).toBeUndefined();
  });

  it('an interface keeps the definitions another interface uses', () => {
    const p = sampleProject();
    p.interfaces.push({ ...p.interfaces[0]!, id: 'if2', operations: [] });
    deleteNode(refOf(p, 'if2'));
    expect(Object.keys(p.definitions)).toEqual(['http://svc/orders?wsdl']);
    deleteNode(refOf(p, 'if1'));
    expect(p.definitions).toEqual({});
  });

  it('deleting the last environment removes the field', () => {
    const p = sampleProject();
    p.environments = [{ id: 'e1', name: 'Test', properties: [] }];
    expect(deleteEnvironment(p, 'e1')).toBe(true);
    expect('environments' in p).toBe(false);
  });
});

describe('duplicate', () => {
  it('a SOAP request copy goes right after it with a copy name', () => {
    const p = sampleProject();
    const op = p.interfaces[0]!.operations[0]!;
    const copy = duplicateSoapRequest(op.requests, op.requests[0]!, 'en');
    expect(op.requests.map((r) => r.name)).toEqual(['Request 1', 'Request 1 copy', 'Request 2', 'Request 3']);
    expect(copy.id).toMatch(uuid);
    expect('auth' in copy).toBe(false);
  });

  it('a step copy gets a new id shared by its request', () => {
    const tc = sampleProject().testSuites[0]!.testCases[0]!;
    const copy = duplicateStep(tc, tc.steps[0]!, 'en');
    expect(tc.steps[1]).toBe(copy);
    expect(copy.type === 'request' && [copy.request.id, copy.request.name]).toEqual([copy.id, 'Login copy']);
  });

  it('a case copy has new ids everywhere', () => {
    const suite = sampleProject().testSuites[0]!;
    const copy = duplicateTestCase(suite, suite.testCases[0]!, 'en');
    expect(suite.testCases.map((c) => c.name)).toEqual(['Case', 'Case copy']);
    const original = new Set(['st1', 'st2', 'st3', 'st4', 'lt1', 'tc1']);
    for (const id of [copy.id, ...copy.steps.map((s) => s.id), ...copy.loadTests.map((l) => l.id)]) expect(original.has(id)).toBe(false);
    const first = copy.steps[0]!;
    expect(first.type === 'request' && first.request.id).toBe(first.id);
  });
});

describe('move and reorder', () => {
  it('moving a REST request creates the method record when missing', () => {
    const p = sampleProject();
    const resource = p.restServices[0]!.resources[0]!;
    resource.methods.push({ id: 'm2', name: 'POST', method: 'POST', params: [], requests: [{ ...soapRequestLike(), id: 'rr9', name: 'Request 1' }] });
    const target = moveRestRequestToMethod(refOf(p, 'rr1'), 'POST')!;
    expect(target.id).toBe('m2');
    expect(target.requests.map((r) => r.name)).toEqual(['Request 1', 'Request 1 2']);
    const created = moveRestRequestToMethod(refOf(p, 'rr1'), 'PUT')!;
    expect(created).toMatchObject({ name: 'PUT', method: 'PUT', params: [] });
    expect(created.requests.map((r) => r.id)).toEqual(['rr1']);
  });

  it.each([
    ['st1', -1, ['st1', 'st2', 'st3', 'st4']],
    ['st1', 1, ['st2', 'st1', 'st3', 'st4']],
    ['st4', 1, ['st1', 'st2', 'st3', 'st4']],
  ] as const)('moveStepBy(%s, %d)', (id, delta, order) => {
    const tc = sampleProject().testSuites[0]!.testCases[0]!;
    moveStepBy(tc, id, delta);
    expect(tc.steps.map((s) => s.id)).toEqual(order);
  });

  it.each([
    ['st3', 'st1', false, ['st3', 'st1', 'st2', 'st4']],
    ['st1', 'st3', true, ['st2', 'st3', 'st1', 'st4']],
    ['st1', 'st4', true, ['st2', 'st3', 'st4', 'st1']],
    ['st1', 'nope', true, ['st1', 'st2', 'st3', 'st4']],
  ] as const)('moveStepTo(%s, %s, after=%s)', (id, target, after, order) => {
    const tc = sampleProject().testSuites[0]!.testCases[0]!;
    moveStepTo(tc, id, target, after);
    expect(tc.steps.map((s) => s.id)).toEqual(order);
  });
});

function soapRequestLike() {
  const r = soapRequest('x', 'x');
  return { ...r, params: [], mediaType: '' };
}

describe('board', () => {
  it('only requests toggle; moving puts an entry before another or at the end', () => {
    const p = sampleProject();
    expect(toggleBoard(refOf(p, 'st1'), 'st1')).toBe(false);
    expect(toggleBoard(refOf(p, 'r1'), 'r1')).toBe(true);
    expect(p.board).toEqual(['r2', 'rr1', 'r1']);
    moveOnBoard(p, 'r1', 'r2');
    expect(p.board).toEqual(['r1', 'r2', 'rr1']);
    moveOnBoard(p, 'r1', 'not-there');
    expect(p.board).toEqual(['r2', 'rr1', 'r1']);
    expect(moveOnBoard(p, 'zz', 'r1')).toBe(false);
    toggleBoard(refOf(p, 'r1'), 'r1', false);
    expect(p.board).toEqual(['r2', 'rr1']);
  });
});

describe('index and display', () => {
  it('is filled in tree order (REST methods before their requests); later duplicates win', () => {
    const p = sampleProject();
    const order = [...buildIndex([p], (x) => x).keys()];
    expect(order).toEqual(['p1', 'if1', 'op1', 'r1', 'r2', 'r3', 'op2', 'r4', 'rs1', 'res1', 'm1', 'rr1', 's1', 'tc1', 'st1', 'st2', 'st3', 'st4', 'lt1', 'ms1', 'mo1', 'mr1', 'mr2']);
    const other = sampleProject('p2');
    other.name = 'Other';
    const both = buildIndex([p, other], (x) => x);
    expect(both.get('r1')!.project.name).toBe('Other');
  });

  it('display records', () => {
    const p = sampleProject();
    p.restServices[0]!.resources[0]!.methods[0]!.name = 'List pets';
    expect(nodeDisplay('if1', refOf(p, 'if1'))).toMatchObject({ label: 'OrderBinding', badge: 'SOAP 1.1', icon: 'interface' });
    expect(nodeDisplay('rr1', refOf(p, 'rr1'))).toMatchObject({ label: 'Request 1', method: 'GET', detail: 'List pets' });
    expect(nodeDisplay('res1', refOf(p, 'res1')).label).toBe('/pets');
    expect(nodeDisplay('ms1', refOf(p, 'ms1')).badge).toBe(':8088');
    expect(nodeDisplay('st4', refOf(p, 'st4')).icon).toBe('branch');
    expect(childIds(refOf(p, 'tc1'))).toEqual(['st1', 'st2', 'st3', 'st4', 'lt1']);
    expect(childIds(refOf(p, 'p1'))).toEqual(['if1', 'rs1', 's1', 'ms1']);
    const index = buildIndex([p], (x) => x);
    expect(ownerLabels(index, index.get('rr1')!)).toEqual(['Shop', 'Pets', '/pets', 'GET']);
    expect(ownerLabels(index, index.get('p1')!)).toEqual([]);
  });
});
