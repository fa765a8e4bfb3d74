import { describe, expect, it } from 'vitest';
import type { AssertionResult } from '../bridge/assertions';
import type { Exchange } from '../bridge/exchange';
import type { RunProgress } from '../bridge/run';
import { i18n } from '../i18n/i18n.svelte';
import { restRequest, sampleProject } from '../model/fixtures.test-util';
import type { Assertion, Project, RestRequestStep } from '../model/records';
import { addContractAssertions } from '../model/create';
import { AssertionsStore, type AssertionsHost } from './assertions.svelte';
import { TestsStore } from './tests.svelte';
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

// A fake engine: each assertion passes when its name contains "ok"; the calls are recorded. Runs
// report their step results through `progress`.
async function setup(extra: Partial<AssertionsHost> = {}) {
  const project = projectWithRestStep();
  project.environments = [{ id: 'env1', name: 'Test', properties: [] }];
  const ws = new Workspace({ readProject: async () => project, storage: undefined });
  await ws.files.open('/shop.velmora.yaml');
  ws.environments.setActive('p1', 'env1');
  const ui = new UiStore();
  let progress: (event: RunProgress) => void = () => {};
  const tests = new TestsStore(ws, { onProgress: (handler) => ((progress = handler), () => {}), onProperty: () => () => {} }, ui);
  const calls: { stepId: string; environmentId?: string; locale: string; assertions: Assertion[] }[] = [];
  const host: Partial<AssertionsHost> = {
    tryAll: async (project, stepId, environmentId, locale): Promise<AssertionResult[]> => {
      const step = project.testSuites[0]!.testCases[0]!.steps.find((s) => s.id === stepId)!;
      const list = step.type === 'request' || step.type === 'restRequest' ? step.assertions : [];
      calls.push({ stepId, environmentId, locale, assertions: structuredClone(list) });
      return list.map((a) => {
        const ok = a.name.includes('ok');
        return { name: a.name, type: a.type, status: ok ? 'passed' : 'failed', message: `${locale}: ${ok ? 'fine' : 'bad'}` };
      });
    },
    ...extra,
  };
  const store = new AssertionsStore(ws, tests, host, ui);
  // A run of the case whose step st1 ended with these assertion results.
  const ran = (results: AssertionResult['status'][]) =>
    progress({
      kind: 'caseFinished',
      caseId: 'tc1',
      case: {
        caseId: 'tc1',
        name: 'Case',
        status: 'passed',
        startedAt: 1,
        timeMs: 1,
        log: [],
        steps: [{ stepId: 'st1', name: 'st1', type: 'request', status: 'passed', timeMs: 1, messages: [], transfers: [],
          assertions: results.map((status, i) => ({ name: `a${i}`, type: 'contains', status, message: `${i18n.language}: run ${i}` })) }],
      },
    });
  return { ws, ui, store, calls, ran, tests };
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

  it('offers every type but unsupported, no SOAP types for a REST step and no contract for a SOAP step', async () => {
    const { store } = await setup();
    expect(store.addable('st1')).toEqual([
      'soapResponse',
      'soapFault',
      'notSoapFault',
      'schemaCompliance',
      'contains',
      'notContains',
      'xpath',
      'httpStatus',
      'invalidHttpStatus',
      'sla',
      'jsonPath',
      'jsonPathExists',
      'jsonPathCount',
      'wssValid',
    ]);
    expect(store.addable('st1')).not.toContain('unsupported');
    expect(store.addable('rst')).toEqual(['contains', 'notContains', 'xpath', 'httpStatus', 'invalidHttpStatus', 'sla', 'jsonPath', 'jsonPathExists', 'jsonPathCount', 'contract']);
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

  it('tries in the engine with the active environment and the language shown', async () => {
    const { ws, store, calls } = await setup();
    store.add('st1', 'schemaCompliance');
    store.add('rst', 'contains');
    ws.responses.set('st1', { ...exchange('<soap/>'), running: false });
    ws.responses.set('rst', { ...exchange('{}'), running: false });
    await store.tryAll('st1');
    await store.tryAll('rst');
    expect(calls.map((c) => [c.stepId, c.environmentId, c.locale, c.assertions.map((a) => a.type).join()])).toEqual([
      ['st1', 'env1', 'en', 'schemaCompliance'],
      ['rst', 'env1', 'en', 'contains'],
    ]);
  });

  it('says so when there is no response to try on, and shows engine failures', async () => {
    const { ws, ui, store, calls } = await setup({ tryAll: async () => Promise.reject(new Error('engine down')) });
    store.add('st1', 'contains');
    await store.tryAll('st1');
    expect(ui.toasts.map((t) => t.text)).toEqual(["No response yet: send the step's request first."]);
    ws.responses.set('st1', { ...exchange('x'), running: true });
    await store.tryAll('st1');
    // A request still running has no response to try on either.
    expect(ui.toasts.map((t) => t.text)).toEqual(["No response yet: send the step's request first.", "No response yet: send the step's request first."]);
    ws.responses.set('st1', { ...exchange('x'), running: false });
    await store.tryAll('st1');
    expect(ui.toasts.at(-1)?.text).toBe('engine down');
    expect(calls).toEqual([]);
    expect(store.busy.has('st1')).toBe(false);
  });

  it("shows the last run's results at their positions until a try, and a newer run over the try", async () => {
    const { ws, store, ran } = await setup();
    for (const name of ['ok one', 'two', 'ok three']) {
      store.add('st1', 'contains');
      store.rename('st1', store.list('st1').length - 1, name);
    }
    ws.responses.set('st1', { ...exchange('<a/>'), running: false });
    ran(['passed', 'failed', 'passed']);
    expect([0, 1, 2].map((i) => store.status('st1', i))).toEqual(['passed', 'failed', 'passed']);
    expect(store.result('st1', 1)?.message).toBe('en: run 1');
    expect(store.label('st1')).toBe('1 ✕');

    ran(['failed', 'failed', 'failed']);
    expect(store.label('st1')).toBe('3 ✕');
    await store.tryAll('st1');
    expect(store.label('st1')).toBe('1 ✕');
    ran(['passed', 'passed', 'passed']);
    expect(store.label('st1')).toBe('3');

    // Removing an assertion takes its result along, also from the run's results.
    store.remove('st1', 0);
    expect(store.result('st1', 0)?.message).toBe('en: run 1');
  });

  it('makes results of another language again in the language shown', async () => {
    const { ws, store, ran, calls } = await setup();
    store.add('st1', 'contains');
    ws.responses.set('st1', { ...exchange('<a/>'), running: false });
    ran(['failed']);
    expect(store.stale('st1')).toBe(false);
    i18n.setLanguage('de');
    try {
      expect(store.stale('st1')).toBe(true);
      await store.refreshLanguage('st1');
      expect(calls.map((c) => c.locale)).toEqual(['de']);
      expect(store.result('st1', 0)?.message).toBe('de: bad');
      expect(store.stale('st1')).toBe(false);
    } finally {
      i18n.setLanguage('en');
    }
  });
});

describe('adding contract assertions', () => {
  it('adds one to each REST step whose service keeps its description, once, in a case or for a service', () => {
    const project = projectWithRestStep();
    const testCase = project.testSuites[0]!.testCases[0]!;
    const rest = (id: string, serviceId: string) => ({ ...(testCase.steps.at(-1) as RestRequestStep), id, name: id, serviceId, assertions: [] });
    testCase.steps.push(rest('other', 'rs2'));
    project.restServices.push({ id: 'rs2', name: 'Plain', endpoints: [], resources: [] });
    // Without a stored description nothing is added.
    expect(addContractAssertions(project, { testCase }, 'en')).toBe(0);
    project.restServices[0]!.definitionUrl = 'http://api/openapi.yaml';
    project.definitions['http://api/openapi.yaml'] = [{ url: 'http://api/openapi.yaml', content: 'openapi: 3.0.0' }];
    expect(addContractAssertions(project, { serviceId: 'rs2' }, 'en')).toBe(0);
    expect(addContractAssertions(project, { serviceId: 'rs1' }, 'en')).toBe(1);
    expect(addContractAssertions(project, { testCase }, 'en')).toBe(0);
    const step = testCase.steps.find((s) => s.id === 'rst') as RestRequestStep;
    expect(step.assertions).toEqual([{ type: 'contract', name: 'Response matches the API description' }]);
    expect((testCase.steps.find((s) => s.id === 'other') as RestRequestStep).assertions).toEqual([]);
  });
});
