// The assertions of request steps: editing them in place, the results of the last try, and
// trying them on the step's last exchange (kept in the workspace's `responses` under the step id).
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import * as bindings from '../bridge/assertions';
import type { AssertionContext, AssertionResult, AssertionStatus, StepRunCase } from '../bridge/assertions';
import type { Exchange, StoredExchange } from '../bridge/exchange';
import type { ExpansionSnapshot } from '../bridge/records';
import { t } from '../i18n/i18n.svelte';
import { newAssertion } from '../model/create';
import type { Assertion, AssertionType, Project, RestRequestStep, SoapRequestStep } from '../model/records';
import { ui as defaultUi, type UiStore } from './ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

export interface AssertionsHost {
  evaluate(exchange: Exchange, assertion: Assertion, context: AssertionContext): Promise<AssertionResult>;
  snapshot(project: Project, testSuiteId: string, testCaseId: string): Promise<ExpansionSnapshot>;
  runStep(project: Project, stepId: string): Promise<StepRunCase | null>;
}

export function defaultAssertionsHost(): AssertionsHost {
  return { evaluate: bindings.assertionEval, snapshot: bindings.stepSnapshot, runStep: bindings.runStep };
}

// The add choice in the order the types are offered; REST steps leave out the SOAP ones.
export const assertionTypes: readonly AssertionType[] = [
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
];
const soapOnly = new Set<AssertionType>(['soapResponse', 'soapFault', 'notSoapFault', 'schemaCompliance']);

export type RequestStep = SoapRequestStep | RestRequestStep;

// The text fields an assertion's settings edit.
export type TextField = 'token' | 'path' | 'expected' | 'codes';
export type FlagField = 'ignoreCase' | 'useRegex' | 'allowWildcards';

export class AssertionsStore {
  // Step id → results of the last try, parallel to the step's assertions.
  readonly results = new SvelteMap<string, (AssertionResult | undefined)[]>();
  // Step id → the position whose settings are open.
  readonly open = new SvelteMap<string, number>();
  // Steps whose try or run is under way.
  readonly busy = new SvelteSet<string>();
  readonly host: AssertionsHost;

  constructor(
    readonly ws: Workspace = defaultWorkspace,
    host: Partial<AssertionsHost> = {},
    readonly ui: UiStore = defaultUi,
  ) {
    this.host = { ...defaultAssertionsHost(), ...host };
  }

  step(stepId: string): RequestStep | undefined {
    const step = this.ws.index.get(stepId)?.step;
    return step && (step.type === 'request' || step.type === 'restRequest') ? step : undefined;
  }

  list(stepId: string): Assertion[] {
    return this.step(stepId)?.assertions ?? [];
  }

  addable(stepId: string): AssertionType[] {
    const rest = this.step(stepId)?.type === 'restRequest';
    return assertionTypes.filter((type) => !(rest && soapOnly.has(type)));
  }

  // The icon status of a row: disabled ones are skipped, else the result at that position.
  status(stepId: string, position: number): AssertionStatus | undefined {
    if (this.list(stepId)[position]?.disabled) return 'skipped';
    return this.results.get(stepId)?.[position]?.status;
  }

  result(stepId: string, position: number): AssertionResult | undefined {
    return this.results.get(stepId)?.[position];
  }

  // The tab badge: failed results followed by " ✕", else the number of assertions.
  label(stepId: string): string {
    const failed = this.list(stepId).filter((_, i) => this.status(stepId, i) === 'failed').length;
    return failed > 0 ? `${failed} ✕` : String(this.list(stepId).length);
  }

  add(stepId: string, type: AssertionType): void {
    const step = this.step(stepId);
    if (!step) return;
    step.assertions.push(newAssertion(type));
    this.update(stepId, (results) => (results.length = step.assertions.length));
    this.open.set(stepId, step.assertions.length - 1);
    this.ws.touch(stepId);
  }

  remove(stepId: string, position: number): void {
    const step = this.step(stepId);
    if (!step || !step.assertions[position]) return;
    step.assertions.splice(position, 1);
    this.update(stepId, (results) => results.splice(position, 1));
    const open = this.open.get(stepId);
    if (open === position) this.open.delete(stepId);
    else if (open !== undefined && open > position) this.open.set(stepId, open - 1);
    this.ws.touch(stepId);
  }

  move(stepId: string, position: number, delta: -1 | 1): void {
    const step = this.step(stepId);
    const target = position + delta;
    const moved = step?.assertions[position];
    if (!step || !moved || target < 0 || target >= step.assertions.length) return;
    step.assertions.splice(position, 1);
    step.assertions.splice(target, 0, moved);
    this.update(stepId, (results) => {
      results.length = Math.max(results.length, step.assertions.length);
      const [result] = results.splice(position, 1);
      results.splice(target, 0, result);
    });
    if (this.open.get(stepId) === position) this.open.set(stepId, target);
    this.ws.touch(stepId);
  }

  setEnabled(stepId: string, position: number, enabled: boolean): void {
    const assertion = this.list(stepId)[position];
    if (!assertion) return;
    if (enabled) delete assertion.disabled;
    else assertion.disabled = true;
    this.ws.touch(stepId);
  }

  rename(stepId: string, position: number, name: string): void {
    this.edit(stepId, position, (a) => (a.name = name));
  }

  setText(stepId: string, position: number, field: TextField, value: string): void {
    this.edit(stepId, position, (a) => (a[field] = value));
  }

  setFlag(stepId: string, position: number, field: FlagField, value: boolean): void {
    this.edit(stepId, position, (a) => (a[field] = value));
  }

  setMaxMs(stepId: string, position: number, value: number): void {
    if (Number.isFinite(value) && value >= 0) this.edit(stepId, position, (a) => (a.maxMs = value));
  }

  toggleOpen(stepId: string, position: number): void {
    if (this.open.get(stepId) === position) this.open.delete(stepId);
    else this.open.set(stepId, position);
  }

  lastExchange(stepId: string): StoredExchange | undefined {
    return this.ws.responses.get(stepId) as StoredExchange | undefined;
  }

  // Evaluates every assertion of the step on its last exchange, placeholders resolved first.
  async tryAll(stepId: string): Promise<void> {
    const ref = this.ws.index.get(stepId);
    const step = this.step(stepId);
    const exchange = this.lastExchange(stepId);
    if (!ref || !step || this.busy.has(stepId)) return;
    if (!exchange || exchange.running) {
      this.ui.error(t('assertions.noLastResponse'));
      return;
    }
    this.busy.add(stepId);
    try {
      const project = ref.project;
      const context: AssertionContext = {};
      if (ref.suite && ref.testCase) context.snapshot = await this.host.snapshot(project, ref.suite.id, ref.testCase.id);
      if (step.type === 'request') Object.assign(context, { project, interfaceId: step.interfaceId, operationId: step.operationId });
      const results: AssertionResult[] = [];
      for (const assertion of step.assertions) results.push(await this.host.evaluate(exchange, assertion, context));
      this.results.set(stepId, results);
    } catch (error) {
      this.ui.error(error);
    } finally {
      this.busy.delete(stepId);
    }
  }

  // Runs the step alone (the engine's run of one step) and tries the assertions on its exchange.
  async run(stepId: string): Promise<void> {
    const ref = this.ws.index.get(stepId);
    if (!ref || this.busy.has(stepId)) return;
    this.busy.add(stepId);
    let ran = false;
    try {
      const result = await this.host.runStep(ref.project, stepId);
      const exchange = result?.steps.find((s) => s.stepId === stepId)?.exchange;
      if (exchange) {
        this.ws.responses.set(stepId, { ...exchange, running: false });
        ran = true;
      }
    } catch (error) {
      this.ui.error(error);
    } finally {
      this.busy.delete(stepId);
    }
    if (ran) await this.tryAll(stepId);
  }

  private edit(stepId: string, position: number, change: (a: Assertion) => void): void {
    const assertion = this.list(stepId)[position];
    if (!assertion) return;
    change(assertion);
    this.ws.touch(stepId);
  }

  // Replaces the step's results with a changed copy, so readers see the change.
  private update(stepId: string, change: (results: (AssertionResult | undefined)[]) => void): void {
    const results = [...(this.results.get(stepId) ?? [])];
    change(results);
    this.results.set(stepId, results);
  }
}

export const assertions = new AssertionsStore();
