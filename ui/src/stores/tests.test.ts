import { describe, expect, it } from 'vitest';
import type { CaseResult, PropertyWrite, RunHost, RunProgress, RunTarget, StepResult } from '../bridge/run';
import { i18n } from '../i18n/i18n.svelte';
import { sampleProject } from '../model/fixtures.test-util';
import type { Project } from '../model/records';
import { nodeMenuEntries, type NodeMenuActions } from '../shell/nodeMenus';
import { RequestsStore } from './requests.svelte';
import { reportFileName, TestsStore } from './tests.svelte';
import { UiStore } from './ui.svelte';
import { Workspace } from './workspace.svelte';

i18n.setLanguage('en');

const step = (stepId: string, status: StepResult['status']): StepResult => ({
  stepId,
  name: stepId,
  type: 'request',
  status,
  timeMs: 0,
  messages: [],
  assertions: [],
  transfers: [],
});

const caseResult = (status: CaseResult['status'], steps: StepResult[]): CaseResult => ({
  caseId: 'tc1',
  name: 'Case',
  status,
  startedAt: 1,
  timeMs: 2,
  steps,
  log: [],
});

interface Started {
  project: Project;
  target: RunTarget;
  environmentId?: string;
  finish(result: CaseResult | null): void;
}

// A fake engine: runs wait until the test finishes them; events are fired by the test.
async function setup() {
  const started: Started[] = [];
  let cancels = 0;
  let progress: (event: RunProgress) => void = () => {};
  let property: (write: PropertyWrite) => void = () => {};
  const ws = new Workspace({ readProject: async () => sampleProject(), storage: undefined });
  await ws.files.open('/shop.velmora.yaml');
  const ui = new UiStore();
  const host: Partial<RunHost> = {
    start: (project, target, environmentId) =>
      new Promise((resolve) => started.push({ project, target, environmentId, finish: resolve })),
    cancel: async () => void cancels++,
    onProgress: (handler) => ((progress = handler), () => {}),
    onProperty: (handler) => ((property = handler), () => {}),
  };
  const store = new TestsStore(ws, host, ui);
  const settle = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return { ws, ui, store, started, cancels: () => cancels, progress: (e: RunProgress) => progress(e), property: (w: PropertyWrite) => property(w), settle };
}

describe('test runs from the page', () => {
  it('runs one thing at a time and follows the progress into the tree statuses', async () => {
    const { store, started, progress, settle } = await setup();
    const done = store.runNode('tc1');
    void store.runSuite('s1');
    expect(started.map((s) => s.target)).toEqual([{ kind: 'case', id: 'tc1' }]);
    expect(store.running).toBe(true);

    progress({ kind: 'caseStarted', caseId: 'tc1', case: caseResult('pending', [step('st1', 'pending'), step('st2', 'pending')]) });
    progress({ kind: 'stepFinished', caseId: 'tc1', position: 0, step: step('st1', 'passed'), caseStatus: 'running' });
    progress({ kind: 'stepFinished', caseId: 'tc1', position: 1, step: step('st2', 'failed'), caseStatus: 'running' });
    expect(store.stepStatus('tc1', 'st1')).toBe('passed');
    expect(store.stepStatus('tc1', 'st2')).toBe('failed');
    expect(store.caseStatus('tc1')).toBe('running');
    expect(store.stepResult('st2')?.status).toBe('failed');

    const sent = { method: 'GET', url: 'http://svc/x', headers: [], body: '' };
    progress({ kind: 'stepSent', caseId: 'tc1', step: { ...step('st3', 'running'), exchange: { fault: null, unresolved: [], expansionErrors: [], sent } } });
    expect(store.ws.responses.get('st3')).toMatchObject({ running: true, sent });

    started[0]!.finish(caseResult('failed', [step('st1', 'passed'), step('st2', 'failed')]));
    await done;
    await settle();
    expect(store.running).toBe(false);
    expect(store.caseStatus('tc1')).toBe('failed');
  });

  it('applies every property write to the open project, which becomes unsaved', async () => {
    const { ws, store, started, property } = await setup();
    const entry = ws.projects[0]!;
    expect(entry.dirty).toBe(false);
    const done = store.runCase('tc1');
    const writes: PropertyWrite[] = [
      { scope: 'testCase', ownerId: 'tc1', name: 'token', value: 'T-1' },
      { scope: 'testCase', ownerId: 'tc1', name: 'token', value: 'T-2' },
      { scope: 'testSuite', ownerId: 's1', name: 'x', value: '1' },
      { scope: 'project', ownerId: entry.project.id, name: 'host', value: 'h' },
      { scope: 'step', ownerId: 'st1', name: 'Request', value: '<new/>' },
      { scope: 'step', ownerId: 'st1', name: 'Endpoint', value: 'http://other' },
      { scope: 'step', ownerId: 'gone', name: 'Request', value: 'lost' },
    ];
    for (const write of writes) property(write);
    const testCase = entry.project.testSuites[0]!.testCases[0]!;
    expect(testCase.properties).toEqual([{ name: 'token', value: 'T-2' }]);
    expect(entry.project.testSuites[0]!.properties).toEqual([{ name: 'x', value: '1' }]);
    expect(entry.project.properties.find((p) => p.name === 'host')?.value).toBe('h');
    const login = testCase.steps[0]!;
    expect(login.type === 'request' && [login.request.body, login.request.endpoint]).toEqual(['<new/>', 'http://other']);
    expect(entry.dirty).toBe(true);
    started[0]!.finish(null);
    await done;
  });

  it('a second run on the same node cancels; failures of the run become an error toast', async () => {
    const { store, ui, started, cancels } = await setup();
    const done = store.runNode('tc1');
    await store.runNode('tc1');
    expect(cancels()).toBe(1);
    started[0]!.finish(null);
    await done;
    const failing = new TestsStore(store.ws, { start: async () => Promise.reject(new Error('No test case')), onProgress: () => () => {}, onProperty: () => () => {} }, ui);
    await failing.runCase('tc1');
    expect(ui.toasts.at(-1)?.text).toBe('No test case');
    expect(failing.running).toBe(false);
  });

  it('a try in another project during a run leaves the run writing into its own project', async () => {
    const { ws, store, started, property } = await setup();
    const shop = ws.projects[0]!;
    const other = ws.files.newProject();
    ws.nodes.addTestSuite(other.project.id);
    ws.nodes.addTestCase(other.project.testSuites[0]!.id);
    const otherCase = other.project.testSuites[0]!.testCases[0]!;
    const step = store.addStep(otherCase.id, 'properties')!;
    let finishTry: () => void = () => {};
    store.host.tryTransfer = (_p, _s, transfer) => new Promise((resolve) => (finishTry = () => resolve({ name: transfer.name, status: 'passed', message: '' })));
    const done = store.runCase('tc1');
    const transfer = { name: 'T', source: { step: 'a', property: 'b', path: '' }, target: { step: '#TestCase#', property: 'c', path: '' }, setNullOnMissingSource: false, ignoreEmpty: false, transferToAll: false };
    const trying = store.tryTransfer(step.id, transfer);
    property({ scope: 'testCase', ownerId: otherCase.id, name: 'c', value: 'tried' });
    property({ scope: 'testCase', ownerId: 'tc1', name: 'token', value: 'during' });
    finishTry();
    await trying;
    property({ scope: 'testCase', ownerId: 'tc1', name: 'token', value: 'after' });
    expect(otherCase.properties).toEqual([{ name: 'c', value: 'tried' }]);
    expect(shop.project.testSuites[0]!.testCases[0]!.properties).toEqual([{ name: 'token', value: 'after' }]);
    expect(shop.dirty).toBe(true);
    started[0]!.finish(null);
    await done;
  });

  it('tries a transfer only for a step in a case', async () => {
    const { store } = await setup();
    const transfer = { name: 'T', source: { step: 'a', property: 'b', path: '' }, target: { step: '#TestCase#', property: 'c', path: '' }, setNullOnMissingSource: false, ignoreEmpty: false, transferToAll: false };
    expect(await store.tryTransfer('r1', transfer)).toEqual({ name: 'T', status: 'failed', message: 'No test case' });
  });
});

describe('editing transfers and scripts', () => {
  it('adds, changes, tries and removes transfers; the project becomes unsaved', async () => {
    const { ws, store, progress } = await setup();
    const step = ws.index.get('st2')!.step!;
    if (step.type !== 'transfer') throw new Error('fixture');
    const at = store.addTransfer('st2');
    expect(at).toBe(1);
    expect(step.transfers[1]).toMatchObject({ name: 'Transfer 2', source: { step: 'Login', property: 'Response' } });
    store.setTransferEnd('st2', 1, 'target', { property: 'sid' });
    store.setTransfer('st2', 1, { disabled: true });
    store.setTransfer('st2', 1, { disabled: false });
    expect(step.transfers[1]!.target.property).toBe('sid');
    expect('disabled' in step.transfers[1]!).toBe(false);
    expect(ws.projects[0]!.dirty).toBe(true);
    const tried = new TestsStore(ws, {
      tryTransfer: async (_p, _s, transfer) => ({ name: transfer.name, status: 'passed', message: 'ok' }),
      onProgress: () => () => {},
      onProperty: () => () => {},
    });
    await tried.tryAt('st2', 1);
    expect(tried.triedResult(step.transfers[1]!)).toEqual({ name: 'Transfer 2', status: 'passed', message: 'ok' });
    const refused = new TestsStore(ws, {
      tryTransfer: async () => Promise.reject({ message: 'Invalid XPath' }),
      onProgress: () => () => {},
      onProperty: () => () => {},
    });
    await refused.tryAt('st2', 1);
    expect(refused.triedResult(step.transfers[1]!)).toEqual({ name: 'Transfer 2', status: 'failed', message: 'Invalid XPath' });
    // A tried result stays with its transfer when one before it goes, and goes with its transfer.
    const first = step.transfers[0]!;
    await refused.tryAt('st2', 0);
    refused.removeTransfer('st2', 0);
    expect(step.transfers.map((t) => t.name)).toEqual(['Transfer 2']);
    expect(refused.triedResult(step.transfers[0]!)?.name).toBe('Transfer 2');
    expect(refused.triedResult(first)).toBeUndefined();

    // So does a result of the last run: the one of a removed transfer goes with it.
    store.addTransfer('st2');
    store.addTransfer('st2');
    const transfers = ['Transfer 2', 'Transfer 3', 'Transfer 4'].map((name) => ({ name, status: 'passed' as const, message: name }));
    progress({ kind: 'caseFinished', caseId: 'tc1', case: caseResult('passed', [{ stepId: 'st2', name: 'Move', type: 'transfer', status: 'passed', timeMs: 0, messages: [], assertions: [], transfers }]) });
    store.removeTransfer('st2', 1);
    expect(store.stepResult('st2')?.transfers.map((t) => t.name)).toEqual(['Transfer 2', 'Transfer 4']);
  });

  it('switches a Groovy script to JavaScript with the old lines commented out', async () => {
    const { ws, store } = await setup();
    const testCase = ws.projects[0]!.project.testSuites[0]!.testCases[0]!;
    testCase.steps.push({ id: 'sc1', name: 'Script', type: 'script', language: 'groovy', script: "log.info 'x'" });
    ws.changed(ws.projects[0]!);
    store.switchToJavaScript('sc1');
    const step = testCase.steps.at(-1)!;
    expect(step.type === 'script' && [step.language, step.script]).toEqual([
      'javascript',
      "// Taken over from Groovy, please adapt to JavaScript\n// log.info 'x'\n",
    ]);
  });
});

describe('editing cases and steps', () => {
  it('adds steps after a given one, a REST request making a REST step, and drops the case result', async () => {
    const { ws, store, progress } = await setup();
    progress({ kind: 'caseStarted', caseId: 'tc1', case: caseResult('passed', []) });
    const testCase = ws.projects[0]!.project.testSuites[0]!.testCases[0]!;
    const delay = store.addStep('tc1', 'delay', { afterId: 'st1' });
    expect(testCase.steps.map((s) => s.id).slice(0, 2)).toEqual(['st1', delay!.id]);
    expect(delay).toMatchObject({ type: 'delay', delayMs: 1000, name: 'Delay' });
    expect(store.caseResults.has('tc1')).toBe(false);
    const rest = store.addStep('tc1', 'request', { requestId: 'rr1' });
    expect(rest?.type).toBe('restRequest');
    const again = store.addStep('tc1', 'request', { requestId: 'rr1' });
    expect(again?.name).toBe(`${rest!.name} 2`);
    expect(store.addStep('tc1', 'request')).toBeUndefined();

    progress({ kind: 'caseStarted', caseId: 'tc1', case: caseResult('passed', []) });
    store.moveStep(delay!.id, -1);
    expect(testCase.steps[0]!.id).toBe(delay!.id);
    expect(store.caseResults.has('tc1')).toBe(false);
    store.moveStepTo(delay!.id, 'st2', true);
    expect(testCase.steps.map((s) => s.id).indexOf(delay!.id)).toBe(testCase.steps.map((s) => s.id).indexOf('st2') + 1);
    store.addLoadTest('tc1');
    expect(testCase.loadTests.map((l) => l.name)).toEqual(['Load test', 'Load test 2']);
  });

  // Every path that changes a case's steps drops its shown result and expands the case.
  it.each<[string, (ws: Workspace, requests: RequestsStore, store: TestsStore) => void]>([
    ['a step inserted from a step menu', (ws) => menuEntry(ws, 'st1', 'Delay after this').run()],
    ['a step added from the case menu', (ws) => menuEntry(ws, 'tc1', 'Script').run()],
    ['a duplicated step (menu)', (ws) => menuEntry(ws, 'st1', 'Duplicate').run()],
    ['a duplicated step (tree button)', (_ws, _r, store) => store.duplicate('st1')],
    ['a request added as step', (_ws, requests) => requests.addAsStep('rr1', 'tc1')],
    ['a step moved down', (_ws, _r, store) => store.moveStep('st1', 1)],
    ['a step dragged after another', (_ws, _r, store) => store.moveStepTo('st1', 'st2', true)],
  ])('%s drops the case result and expands the case', async (_name, edit) => {
    const { ws, store, progress } = await setup();
    const requests = new RequestsStore(ws, {}, new UiStore());
    progress({ kind: 'caseStarted', caseId: 'tc1', case: caseResult('passed', [step('st1', 'passed'), step('st2', 'failed')]) });
    ws.selection.toggle('tc1', false);
    const before = ws.projects[0]!.project.testSuites[0]!.testCases[0]!.steps.map((s) => s.id).join();
    edit(ws, requests, store);
    expect(ws.projects[0]!.project.testSuites[0]!.testCases[0]!.steps.map((s) => s.id).join()).not.toBe(before);
    expect(store.caseResults.has('tc1')).toBe(false);
    expect(ws.selection.expanded.has('tc1')).toBe(true);
    expect(ws.projects[0]!.dirty).toBe(true);
  });
});

describe('exporting the report of the last run', () => {
  it('asks for a file, names the target and says where the report went', async () => {
    const { ws, ui } = await setup();
    let progress: (event: RunProgress) => void = () => {};
    const exported: { target: unknown; path: string; maxBodyBytes: number }[] = [];
    const dialogs: (string | null)[] = [];
    let answer: string | null = '/tmp/out';
    let failure: Error | null = null;
    const store = new TestsStore(
      ws,
      {
        onProgress: (handler) => ((progress = handler), () => {}),
        onProperty: () => () => {},
        saveDialog: async (defaultPath) => (dialogs.push(defaultPath), answer),
        exportReport: async (_project, target, path, maxBodyBytes) => {
          if (failure) throw failure;
          exported.push({ target, path, maxBodyBytes });
        },
      },
      ui,
      { maxUsers: 500 },
      { maxBodyBytes: 2048 },
    );
    expect(store.canExportReport('tc1')).toBe(false);
    await store.exportReport('tc1');
    expect(dialogs).toEqual([]);

    progress({ kind: 'caseFinished', caseId: 'tc1', case: caseResult('failed', []) });
    expect(store.canExportReport('tc1')).toBe(true);
    await store.exportReport('tc1');
    const caseName = ws.projects[0]!.project.testSuites[0]!.testCases[0]!.name;
    expect(dialogs).toEqual([`${caseName}.html`]);
    expect(exported).toEqual([{ target: { kind: 'case', id: 'tc1' }, path: '/tmp/out.html', maxBodyBytes: 2048 }]);
    expect(ui.toasts.at(-1)?.text).toBe('Report saved: /tmp/out.html');

    answer = null;
    await store.exportReport('tc1');
    expect(exported).toHaveLength(1);
    answer = '/tmp/r.HTML';
    failure = new Error('There is no run to export yet.');
    await store.exportReport('tc1');
    expect(ui.toasts.at(-1)).toMatchObject({ kind: 'error', text: 'There is no run to export yet.' });
    expect(store.canExportReport('st1')).toBe(false);
  });

  it('a name with characters files cannot hold still makes a file name', () => {
    expect(reportFileName('Orders / <Login>?')).toBe('Orders - -Login-.html');
    expect(reportFileName('  ')).toBe('Export report.html');
  });
});

const noActions: NodeMenuActions = { run() {}, newRest() {}, importInto() {}, tree() {}, newCollection() {} };

function menuEntry(ws: Workspace, id: string, label: string) {
  const entry = nodeMenuEntries(ws, id, noActions).find((e) => e.label === label);
  if (!entry?.run) throw new Error(`no menu entry ${label}`);
  return entry as { run: () => void };
}
