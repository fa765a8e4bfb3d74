// Test runs from the page: the engine runs a case, suite or step on a copy of the project and
// streams step results and property writes back; this store applies the writes to the open
// project (which becomes unsaved), keeps the results in memory and drives the tree's run dots.
import * as hostBindings from '../bridge/host';
import type { LoadExport, LoadStats, LoadStatsEvent } from '../bridge/load';
import type { CaseResult, PropertyWrite, RunHost, RunProgress, RunStatus, RunTarget, StepResult, SuiteResult, TransferResult } from '../bridge/run';
import { i18n, t } from '../i18n/i18n.svelte';
import { applyPropertyWrite } from '../model/runWrites';
import type { LoadTest, PropertyTransfer, StepType, TestStep, TransferEnd } from '../model/records';
import { newLoadTest, newTransfer } from '../model/create';
import { scriptFromGroovy } from '../model/transfers';
import { SvelteMap } from 'svelte/reactivity';
import { loadSettings as defaultLoadSettings } from './loadSettings.svelte';
import { reportSettings as defaultReportSettings } from './reportSettings.svelte';
import { errorText, ui as defaultUi, type UiStore } from './ui.svelte';
import { workspace as defaultWorkspace, type OpenProject, type Workspace } from './workspace.svelte';

// A file name for a report: the node's name without characters file systems refuse.
export function reportFileName(name: string): string {
  const base = name.replace(/[\\/:*?"<>|]+/g, '-').trim();
  return `${base || t('report.export')}.html`;
}

export function defaultRunHost(): RunHost {
  return {
    start: hostBindings.runStart,
    cancel: hostBindings.runCancel,
    tryTransfer: hostBindings.transferTry,
    onProgress: (handler) => hostBindings.host.listen('run-progress', (e) => handler(e.payload)),
    onProperty: (handler) => hostBindings.host.listen('run-property', (e) => handler(e.payload)),
    startLoad: hostBindings.loadStart,
    exportReport: hostBindings.reportExport,
    onLoadStats: (handler) => hostBindings.host.listen('load-stats', (e) => handler(e.payload)),
    exportLoad: hostBindings.loadExport,
    loadReport: hostBindings.loadReport,
    saveDialog: hostBindings.saveFileDialog,
  };
}

// The running thing: the id it was started with.
export interface ActiveRun {
  id: string;
  kind: RunTarget['kind'] | 'load';
}

export class TestsStore {
  caseResults = new SvelteMap<string, CaseResult>();
  suiteResults = new SvelteMap<string, SuiteResult>();
  // Load test id → its statistics, replaced at every update; memory only.
  loadStats = new SvelteMap<string, LoadStats>();
  // Load test id → its last export in this session (what it wrote and left out).
  loadExports = new SvelteMap<string, LoadExport>();
  active = $state<ActiveRun | null>(null);
  readonly running: boolean = $derived(this.active !== null);
  readonly host: RunHost;
  // The open project the active run writes into; a try never changes it.
  private target: OpenProject | undefined;
  // Case id → the language its result's messages were made in.
  private languages = new Map<string, string>();
  // The projects of tries under way (one entry per try): their writes go there.
  private tryTargets: OpenProject[] = [];

  constructor(
    readonly ws: Workspace = defaultWorkspace,
    host: Partial<RunHost> = {},
    readonly ui: UiStore = defaultUi,
    readonly loadSettings: { readonly maxUsers: number } = defaultLoadSettings,
    readonly reportSettings: { readonly maxBodyBytes: number } = defaultReportSettings,
  ) {
    this.host = { ...defaultRunHost(), ...host };
    ws.steps.onChanged((caseId) => this.caseResults.delete(caseId));
    this.host.onProgress((event) => this.progress(event));
    this.host.onProperty((write) => this.written(write));
    this.host.onLoadStats((event) => {
      if (this.active?.id === event.loadTestId) this.loadStats.set(event.loadTestId, event.stats);
    });
  }

  // Runs a load test on copies (the project stays unchanged); returns after the final update.
  async runLoad(loadTestId: string): Promise<void> {
    if (this.active) return;
    const node = this.ws.index.get(loadTestId);
    if (node?.kind !== 'loadTest') return;
    this.active = { id: loadTestId, kind: 'load' };
    this.loadStats.delete(loadTestId);
    try {
      const environmentId = this.ws.environments.active(node.entry.project);
      const stats = await this.host.startLoad(node.entry.project, loadTestId, environmentId, this.loadSettings.maxUsers);
      if (stats) this.loadStats.set(loadTestId, stats);
    } catch (error) {
      this.ui.error(error);
    } finally {
      this.active = null;
    }
  }

  // Saves the load test as an Artillery script where the user says; the processor goes beside it.
  async exportArtillery(loadTestId: string): Promise<void> {
    const node = this.ws.index.get(loadTestId);
    if (node?.kind !== 'loadTest') return;
    try {
      const path = await this.host.saveDialog('artillery.yml', [{ name: 'Artillery', extensions: ['yml', 'yaml'] }]);
      if (!path) return;
      const environmentId = this.ws.environments.active(node.entry.project);
      const exported = await this.host.exportLoad(node.entry.project, loadTestId, path, environmentId, this.loadSettings.maxUsers);
      this.loadExports.set(loadTestId, exported);
      this.ui.notify(t('load.export.saved', { path }));
    } catch (error) {
      this.ui.error(error);
    }
  }

  loadTestRunning(loadTestId: string): boolean {
    return this.active?.id === loadTestId;
  }

  // A setting of a load test (users, limit, limit type, ramp-up, delay).
  setLoadTest(loadTestId: string, patch: Partial<Omit<LoadTest, 'id' | 'name'>>): void {
    const loadTest = this.ws.index.get(loadTestId)?.loadTest;
    if (!loadTest || this.loadTestRunning(loadTestId)) return;
    this.ws.edit(loadTestId, () => Object.assign(loadTest, patch));
  }

  runCase(caseId: string): Promise<void> {
    return this.run({ kind: 'case', id: caseId });
  }

  runSuite(suiteId: string): Promise<void> {
    return this.run({ kind: 'suite', id: suiteId });
  }

  runStep(stepId: string): Promise<void> {
    return this.run({ kind: 'step', id: stepId });
  }

  // Runs whatever the node is (suite, case or step); a second call while it runs cancels.
  runNode(id: string): Promise<void> {
    if (this.active?.id === id) return this.cancel();
    const kind = this.ws.index.get(id)?.kind;
    if (kind === 'testSuite') return this.runSuite(id);
    if (kind === 'testCase') return this.runCase(id);
    if (kind === 'testStep') return this.runStep(id);
    if (kind === 'loadTest') return this.runLoad(id);
    return Promise.resolve();
  }

  // Whether the suite or case has a last run whose report can be written (not while it runs).
  canExportReport(id: string): boolean {
    return this.active?.id !== id && (this.caseResults.has(id) || this.suiteResults.has(id));
  }

  // Writes the HTML report of the suite's or case's last run to a file the user picks.
  async exportReport(id: string): Promise<void> {
    const node = this.ws.index.get(id);
    const kind = node?.kind === 'testSuite' ? 'suite' : node?.kind === 'testCase' ? 'case' : undefined;
    if (!node || !kind || !this.canExportReport(id)) return;
    const name = (kind === 'suite' ? node.suite?.name : node.testCase?.name) ?? '';
    await this.saveReport(name, (path) => this.host.exportReport(node.entry.project, { kind, id }, path, this.reportSettings.maxBodyBytes));
  }

  // Writes the HTML report of the load test's last statistics in this session to a file the user picks.
  async exportLoadReport(loadTestId: string): Promise<void> {
    const node = this.ws.index.get(loadTestId);
    const stats = this.loadStats.get(loadTestId);
    if (node?.kind !== 'loadTest' || !node.loadTest || !stats || this.loadTestRunning(loadTestId)) return;
    const environmentId = this.ws.environments.active(node.entry.project);
    await this.saveReport(node.loadTest.name, (path) => this.host.loadReport(node.entry.project, loadTestId, stats, path, environmentId));
  }

  // The save dialog for an HTML report, then `write` to the chosen path (".html" added when missing).
  private async saveReport(name: string, write: (path: string) => Promise<unknown>): Promise<void> {
    try {
      const chosen = await this.host.saveDialog(reportFileName(name), [{ name: t('report.filter'), extensions: ['html'] }]);
      if (!chosen) return;
      const path = /\.html?$/i.test(chosen) ? chosen : `${chosen}.html`;
      await write(path);
      this.ui.notify(t('report.export.done', { path }));
    } catch (error) {
      this.ui.error(error);
    }
  }

  async cancel(): Promise<void> {
    if (this.active) await this.host.cancel();
  }

  // The language a case's last result was made in.
  resultLanguage(stepId: string): string | undefined {
    const caseId = this.ws.index.get(stepId)?.testCase?.id;
    return caseId ? this.languages.get(caseId) : undefined;
  }

  stepResult(stepId: string): StepResult | undefined {
    const caseId = this.ws.index.get(stepId)?.testCase?.id;
    const result = caseId ? this.caseResults.get(caseId) : undefined;
    return result?.steps.find((step) => step.stepId === stepId);
  }

  // The status a tree row shows: running while its run is active, else its last result's.
  suiteStatus(suiteId: string): RunStatus | undefined {
    if (this.active?.id === suiteId) return 'running';
    return this.suiteResults.get(suiteId)?.status;
  }

  caseStatus(caseId: string): RunStatus | undefined {
    return this.caseResults.get(caseId)?.status;
  }

  stepStatus(caseId: string, stepId: string): RunStatus | undefined {
    return this.caseResults.get(caseId)?.steps.find((step) => step.stepId === stepId)?.status;
  }

  async tryTransfer(stepId: string, transfer: PropertyTransfer): Promise<TransferResult> {
    const node = this.ws.index.get(stepId);
    if (!node?.testCase) return { name: transfer.name, status: 'failed', message: t('tests.noCase') };
    this.tryTargets.push(node.entry);
    try {
      return await this.host.tryTransfer(node.entry.project, stepId, transfer, this.ws.environments.active(node.entry.project));
    } catch (error) {
      return { name: transfer.name, status: 'failed', message: errorText(error) };
    } finally {
      this.tryTargets.splice(this.tryTargets.indexOf(node.entry), 1);
    }
  }

  // ---- the transfer editor and the script step editor ----

  // Tried transfers' results by transfer (its record, so a removal before it moves nothing).
  private tried = new SvelteMap<PropertyTransfer, TransferResult>();

  triedResult(transfer: PropertyTransfer): TransferResult | undefined {
    return this.tried.get(transfer);
  }

  private stepOf<T extends TestStep['type']>(stepId: string, type: T): Extract<TestStep, { type: T }> | undefined {
    const step = this.ws.index.get(stepId)?.step;
    return step?.type === type ? (step as Extract<TestStep, { type: T }>) : undefined;
  }

  addTransfer(stepId: string): number {
    const node = this.ws.index.get(stepId);
    const step = this.stepOf(stepId, 'transfer');
    const testCase = node?.testCase;
    if (!testCase || !step) return -1;
    return this.ws.edit(stepId, () => step.transfers.push(newTransfer(step, testCase)) - 1) ?? -1;
  }

  removeTransfer(stepId: string, index: number): void {
    const step = this.stepOf(stepId, 'transfer');
    const transfer = step?.transfers[index];
    if (!step || !transfer) return;
    this.ws.edit(stepId, () => step.transfers.splice(index, 1));
    this.tried.delete(transfer);
    this.dropTransferResult(stepId, index);
  }

  // The last run's result of a removed transfer goes too, so the rows after it keep theirs.
  private dropTransferResult(stepId: string, index: number): void {
    const caseId = this.ws.index.get(stepId)?.testCase?.id;
    const current = caseId ? this.caseResults.get(caseId) : undefined;
    const at = current?.steps.findIndex((s) => s.stepId === stepId) ?? -1;
    if (!caseId || !current || at < 0 || current.steps[at]!.transfers.length <= index) return;
    const steps = current.steps.slice();
    steps[at] = { ...steps[at]!, transfers: steps[at]!.transfers.filter((_, i) => i !== index) };
    this.caseResults.set(caseId, { ...current, steps });
  }

  setTransfer(stepId: string, index: number, patch: Partial<Omit<PropertyTransfer, 'source' | 'target'>>): void {
    const transfer = this.stepOf(stepId, 'transfer')?.transfers[index];
    if (!transfer) return;
    this.ws.edit(stepId, () => {
      Object.assign(transfer, patch);
      if (transfer.disabled === false) delete transfer.disabled;
    });
  }

  setTransferEnd(stepId: string, index: number, side: 'source' | 'target', patch: Partial<TransferEnd>): void {
    const transfer = this.stepOf(stepId, 'transfer')?.transfers[index];
    if (!transfer) return;
    this.ws.edit(stepId, () => (transfer[side] = { ...transfer[side], ...patch }));
  }

  async tryAt(stepId: string, index: number): Promise<void> {
    const transfer = this.stepOf(stepId, 'transfer')?.transfers[index];
    if (!transfer) return;
    this.tried.set(transfer, await this.tryTransfer(stepId, transfer));
  }

  setScript(stepId: string, script: string): void {
    const step = this.stepOf(stepId, 'script');
    if (!step || step.script === script) return;
    this.ws.edit(stepId, () => (step.script = script));
  }

  switchToJavaScript(stepId: string): void {
    const step = this.stepOf(stepId, 'script');
    if (!step || step.language !== 'groovy') return;
    this.ws.edit(stepId, () => {
      step.script = scriptFromGroovy(step.script, t('step.fromGroovy'));
      step.language = 'javascript';
    });
  }

  // ---- editing suites, cases and steps (structural step edits drop the case's result) ----

  addSuite(projectId: string): void {
    this.ws.nodes.addTestSuite(projectId);
  }

  addCase(suiteId: string): void {
    this.ws.nodes.addTestCase(suiteId);
  }

  addLoadTest(caseId: string): void {
    const node = this.ws.index.get(caseId);
    if (!node?.testCase) return;
    const loadTest = newLoadTest(node.testCase, i18n.language);
    this.ws.edit(caseId, ({ testCase }) => testCase!.loadTests.push(loadTest));
    this.ws.selection.toggle(caseId, true);
    this.ws.selection.select(loadTest.id);
  }

  // Step edits go through the workspace's `changeSteps`, which drops the case's result here.
  addStep(caseId: string, type: StepType, options: { requestId?: string; afterId?: string } = {}): TestStep | undefined {
    return this.ws.steps.add(caseId, type, options);
  }

  moveStep(stepId: string, offset: -1 | 1): void {
    this.ws.steps.moveBy(stepId, offset);
  }

  moveStepTo(stepId: string, targetId: string, after: boolean): void {
    this.ws.steps.move(stepId, targetId, after);
  }

  duplicate(id: string): void {
    this.ws.nodes.duplicate(id);
  }

  private async run(target: RunTarget): Promise<void> {
    if (this.active) return;
    const node = this.ws.index.get(target.id);
    if (!node) return;
    this.active = { id: target.id, kind: target.kind };
    this.target = node.entry;
    try {
      const result = await this.host.start(node.entry.project, target, this.ws.environments.active(node.entry.project));
      if (result && 'suiteId' in result) this.suiteResults.set(result.suiteId, result);
      else if (result) this.caseResults.set(result.caseId, result);
    } catch (error) {
      this.ui.error(error);
    } finally {
      this.active = null;
      this.target = undefined;
    }
  }

  private progress(event: RunProgress): void {
    if ('caseId' in event) this.languages.set(event.caseId, i18n.language);
    if ('case' in event) {
      this.caseResults.set(event.caseId, event.case);
      return;
    }
    if (event.kind === 'stepSent') {
      // The request is on its way: views show what went out while they wait.
      if (event.step.exchange) this.ws.responses.set(event.step.stepId, { ...event.step.exchange, running: true });
      return;
    }
    const current = this.caseResults.get(event.caseId);
    if (!current) return;
    const steps = current.steps.slice();
    steps[event.position] = event.step;
    this.caseResults.set(event.caseId, { ...current, status: event.caseStatus, steps });
    if (event.kind === 'stepFinished' && event.step.exchange) this.ws.responses.set(event.step.stepId, event.step.exchange);
  }

  // Writes carry owner ids only: the run's project first, else the project of a try that owns it.
  private written(write: PropertyWrite): void {
    const candidates = this.target ? [this.target, ...this.tryTargets] : this.tryTargets;
    const entry = candidates.find((candidate) => applyPropertyWrite(candidate.project, write));
    if (entry) this.ws.changed(entry);
  }
}

export const tests = new TestsStore();
