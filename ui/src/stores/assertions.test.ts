import { describe, expect, it } from 'vitest';
import type { AssertionContext, AssertionResult } from '../bridge/assertions';
import type { Exchange } from '../bridge/exchange';
import { i18n } from '../i18n/i18n.svelte';
import { restRequest, sampleProject } from '../model/fixtures.test-util';
import type { Assertion, Project } from '../model/records';
import { AssertionsStore, assertionTypes, type AssertionsHost } from './assertions.svelte';
import { UiStore } from './ui.svelte';
import { Workspace } from './workspace.svelte';

i18n.setLanguage('en');

const exchange = (body: string): Exchange => ({
  fault: null,
  unresolved: [],
  expansionErrors: [],
  response: { status: 200, statusText: 'OK', headers: [], body, timeMs: 5, size: body.length },
});

function projectWithRestStep(): Project {
  const project = sampleProject();
  project.testSuites[0]!.testCases[0]!.steps.push({
    id: 'rst',
    name: 'Rest',
    type: 'restRequest',
    serviceId: 'rs1',
    resourceId: 'res1',
    method: 'GET',
    path: '/x',
    request: restRequest('rst', 'Rest'),
    assertions: [],
  });
  return project;
}

// A fake engine: each assertion passes when its name contains "ok"; the calls are recorded.
async function setup(extra: Partial<AssertionsHost> = {}) {
  const ws = new Workspace({ readProject: async () => projectWithRestStep(), storage: undefined });
  await ws.openProject('/shop.velmora.yaml');
  const ui = new UiStore();
  const calls: { exchange: Exchange; assertion: Assertion; context: AssertionContext }[] = [];
  const host: Partial<AssertionsHost> = {
    evaluate: async (exchange, assertion, context): Promise<AssertionResult> => {
      calls.push({ exchange, assertion: structuredClone(assertion), context });
      const ok = assertion.name.includes('ok');
      return { name: assertion.name, type: assertion.type, status: ok ? 'passed' : 'failed', message: ok ? 'fine' : 'bad' };
    },
    snapshot: async () => ({ scopes: { TestCase: { id: '7' } }, system: {}, env: {} }),
    runStep: async () => ({ steps: [{ stepId: 'st1', exchange: exchange('<ran/>') }] }),
    ...extra,
  };
  const store = new AssertionsStore(ws, host, ui);
  return { ws, ui, store, calls };
}

describe('assertions store', () => {
  it('adds with the defaults of the type, opens its settings and marks the project changed', async () => {
    const { ws, store } = await setup();
    store.add('st1', 'sla');
    store.add('st1', 'jsonPathCount');
    expect(store.list('st1')).toEqual([
      { type: 'sla', name: 'Response SLA', maxMs: 1000 },
      { type: 'jsonPathCount', name: 'JSONPath Count', path: '$.', expected: '1' },
    ]);
    expect(store.open.get('st1')).toBe(1);
    expect(ws.projects[0]!.dirty).toBe(true);
    expect(store.label('st1')).toBe('2');
  });

  it('offers every type but unsupported, and no SOAP types for a REST step', async () => {
    const { store } = await setup();
    expect(store.addable('st1')).toEqual(assertionTypes);
    expect(store.addable('st1')).not.toContain('unsupported');
    expect(store.addable('rst')).toEqual(['contains', 'notContains', 'xpath', 'httpStatus', 'invalidHttpStatus', 'sla', 'jsonPath', 'jsonPathExists', 'jsonPathCount']);
  });

  it('edits, disables, moves and removes with the results kept in step', async () => {
    const { ws, store } = await setup();
    ws.responses.set('st1', { ...exchange('<a/>'), running: false });
    for (const type of ['contains', 'httpStatus', 'xpath'] as const) store.add('st1', type);
    store.rename('st1', 0, 'ok contains');
    store.rename('st1', 2, 'ok xpath');
    await store.tryAll('st1');
    expect([0, 1, 2].map((i) => store.status('st1', i))).toEqual(['passed', 'failed', 'passed']);
    expect(store.label('st1')).toBe('1 ✕');

    store.move('st1', 1, 1);
    expect(store.list('st1').map((a) => a.type)).toEqual(['contains', 'xpath', 'httpStatus']);
    expect([0, 1, 2].map((i) => store.result('st1', i)?.name)).toEqual(['ok contains', 'ok xpath', 'Valid HTTP Status']);
    store.move('st1', 2, 1);
    expect(store.list('st1').map((a) => a.type)).toEqual(['contains', 'xpath', 'httpStatus']);

    store.setEnabled('st1', 2, false);
    expect(store.list('st1')[2]!.disabled).toBe(true);
    expect(store.status('st1', 2)).toBe('skipped');
    expect(store.label('st1')).toBe('3');
    store.setEnabled('st1', 2, true);
    expect('disabled' in store.list('st1')[2]!).toBe(false);

    store.setText('st1', 0, 'token', 'needle');
    store.setFlag('st1', 0, 'useRegex', true);
    store.setMaxMs('st1', 0, -5);
    expect(store.list('st1')[0]).toMatchObject({ token: 'needle', useRegex: true });
    expect(store.list('st1')[0]!.maxMs).toBeUndefined();

    store.open.set('st1', 2);
    store.remove('st1', 0);
    expect(store.list('st1').map((a) => a.type)).toEqual(['xpath', 'httpStatus']);
    expect(store.result('st1', 0)?.name).toBe('ok xpath');
    expect(store.open.get('st1')).toBe(1);
    store.remove('st1', 1);
    expect(store.open.has('st1')).toBe(false);
  });

  it('tries on the last exchange with the case snapshot and, for SOAP, the operation', async () => {
    const { ws, store, calls } = await setup();
    store.add('st1', 'schemaCompliance');
    store.add('rst', 'contains');
    ws.responses.set('st1', { ...exchange('<soap/>'), running: false });
    ws.responses.set('rst', { ...exchange('{}'), running: false });
    await store.tryAll('st1');
    await store.tryAll('rst');
    expect(calls.map((c) => [c.assertion.type, c.exchange.response?.body])).toEqual([
      ['schemaCompliance', '<soap/>'],
      ['contains', '{}'],
    ]);
    expect(calls[0]!.context).toMatchObject({ interfaceId: 'if1', operationId: 'op1', snapshot: { scopes: { TestCase: { id: '7' } } } });
    expect(calls[0]!.context.project?.id).toBe('p1');
    expect(calls[1]!.context.interfaceId).toBeUndefined();
    expect(calls[1]!.context.snapshot).toBeDefined();
  });

  it('says so when there is no response to try on, and shows engine failures', async () => {
    const { ws, ui, store, calls } = await setup({ evaluate: async () => Promise.reject(new Error('engine down')) });
    store.add('st1', 'contains');
    await store.tryAll('st1');
    expect(ui.toasts.map((t) => t.text)).toEqual(["No response yet: send the step's request first."]);
    ws.responses.set('st1', { ...exchange('x'), running: true });
    await store.tryAll('st1');
    expect(ui.toasts).toHaveLength(2);
    ws.responses.set('st1', { ...exchange('x'), running: false });
    await store.tryAll('st1');
    expect(ui.toasts.at(-1)?.text).toContain('engine down');
    expect(calls).toEqual([]);
    expect(store.busy.has('st1')).toBe(false);
  });

  it('runs the step alone, keeps its exchange and tries the assertions on it', async () => {
    const { ws, store, calls } = await setup();
    store.add('st1', 'contains');
    await store.run('st1');
    expect(ws.responses.get('st1')).toMatchObject({ running: false, response: { body: '<ran/>' } });
    expect(calls).toHaveLength(1);
    expect(store.status('st1', 0)).toBe('failed');
  });
});
