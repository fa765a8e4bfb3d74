// The assertions of request steps: editing them in place, and the results the panel shows: those
// of the step's last run (kept by the tests store) or of a later "Try", which evaluates them again
// on that run's exchange in the engine, as the run did.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import * as bindings from '../bridge/assertions';
import type { AssertionResult, AssertionStatus } from '../bridge/assertions';
import type { StepResult } from '../bridge/run';
import type { StoredExchange } from '../bridge/exchange';
import { i18n, t } from '../i18n/i18n.svelte';
import { newAssertion } from '../model/create';
import { setDisabled } from '../model/edit';
import type { Assertion, AssertionType, Project, RestRequestStep, SoapRequestStep } from '../model/records';
import { tests as defaultTests, type TestsStore } from './tests.svelte';
import { ui as defaultUi, type UiStore } from './ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

export interface AssertionsHost {
  tryAll(project: Project, stepId: string, environmentId: string | undefined, locale: 'de' | 'en'): Promise<AssertionResult[]>;
}

export function defaultAssertionsHost(): AssertionsHost {
  return { tryAll: bindings.assertionsTry };
}

// Results the panel shows, parallel to the step's assertions, with the language they were made
// in; `over` is the run result they replace (a newer run replaces them in turn).
interface Shown {
  results: readonly (AssertionResult | undefined)[];
  language: string;
  over: StepResult | undefined;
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
  'contract',
  'wssValid',
];
const soapOnly = new Set<AssertionType>(['soapResponse', 'soapFault', 'notSoapFault', 'schemaCompliance', 'wssValid']);
const restOnly = new Set<AssertionType>(['contract']);

export type RequestStep = SoapRequestStep | RestRequestStep;

// The text fields an assertion's settings edit.
export type TextField = 'token' | 'path' | 'expected' | 'codes' | 'certFile';
export type FlagField = 'ignoreCase' | 'useRegex' | 'allowWildcards';

export class AssertionsStore {
  // Step id → results of a try or of an edit of the run's results, until the next run.
  readonly tried = new SvelteMap<string, Shown>();
  // Step id → the position whose settings are open.
  readonly open = new SvelteMap<string, number>();
  // Steps whose try is under way.
  readonly busy = new SvelteSet<string>();
  readonly host: AssertionsHost;

  constructor(
    readonly ws: Workspace = defaultWorkspace,
    readonly tests: TestsStore = defaultTests,
    host: Partial<AssertionsHost> = {},
    readonly ui: UiStore = defaultUi,
  ) {
    this.host = { ...defaultAssertionsHost(), ...host };
  }

  // The step's last run result unless a try came after it.
  private shown(stepId: string): Shown | undefined {
    const run = this.tests.stepResult(stepId);
    const tried = this.tried.get(stepId);
    if (tried && tried.over === run) return tried;
    if (!run || run.status === 'pending' || run.status === 'running') return undefined;
    return { results: run.assertions, language: this.tests.resultLanguage(stepId) ?? i18n.language, over: run };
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
    return assertionTypes.filter((type) => !(rest ? soapOnly.has(type) : restOnly.has(type)));
  }

  // The icon status of a row: disabled ones are skipped, else the result at that position.
  status(stepId: string, position: number): AssertionStatus | undefined {
    if (this.list(stepId)[position]?.disabled) return 'skipped';
    return this.shown(stepId)?.results[position]?.status;
  }

  result(stepId: string, position: number): AssertionResult | undefined {
    return this.shown(stepId)?.results[position];
  }

  // The shown results were made in another language than the one the page shows now.
  stale(stepId: string): boolean {
    const shown = this.shown(stepId);
    return shown !== undefined && shown.results.length > 0 && shown.language !== i18n.language;
  }

  // The tab badge: failed results followed by " ✕", else the number of assertions.
  label(stepId: string): string {
    const failed = this.list(stepId).filter((_, i) => this.status(stepId, i) === 'failed').length;
    return failed > 0 ? `${failed} ✕` : String(this.list(stepId).length);
  }

  add(stepId: string, type: AssertionType): void {
    const step = this.step(stepId);
    if (!step) return;
    this.ws.edit(stepId, () => step.assertions.push(newAssertion(type, i18n.language)));
    this.update(stepId, (results) => (results.length = step.assertions.length));
    this.open.set(stepId, step.assertions.length - 1);
  }

  remove(stepId: string, position: number): void {
    const step = this.step(stepId);
    if (!step || !step.assertions[position]) return;
    this.ws.edit(stepId, () => step.assertions.splice(position, 1));
    this.update(stepId, (results) => results.splice(position, 1));
    const open = this.open.get(stepId);
    if (open === position) this.open.delete(stepId);
    else if (open !== undefined && open > position) this.open.set(stepId, open - 1);
  }

  move(stepId: string, position: number, delta: -1 | 1): void {
    const step = this.step(stepId);
    const target = position + delta;
    const moved = step?.assertions[position];
    if (!step || !moved || target < 0 || target >= step.assertions.length) return;
    this.ws.edit(stepId, () => {
      step.assertions.splice(position, 1);
      step.assertions.splice(target, 0, moved);
    });
    this.update(stepId, (results) => {
      results.length = Math.max(results.length, step.assertions.length);
      const [result] = results.splice(position, 1);
      results.splice(target, 0, result);
    });
    if (this.open.get(stepId) === position) this.open.set(stepId, target);
  }

  setEnabled(stepId: string, position: number, enabled: boolean): void {
    this.edit(stepId, position, (assertion) => setDisabled(assertion, !enabled));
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

  // Evaluates every assertion of the step again on its last run's exchange, as the run did (in
  // the engine: environment, system values, step references, schema); `quiet` shows no toast.
  async tryAll(stepId: string, quiet = false): Promise<void> {
    const ref = this.ws.index.get(stepId);
    const exchange = this.lastExchange(stepId);
    if (!ref || !this.step(stepId) || this.busy.has(stepId)) return;
    if (!exchange || exchange.running) {
      if (!quiet) this.ui.error(t('assertions.noLastResponse'));
      return;
    }
    const over = this.tests.stepResult(stepId);
    const language = i18n.language;
    this.busy.add(stepId);
    try {
      const results = await this.host.tryAll(ref.project, stepId, this.ws.environments.active(ref.project), language);
      this.tried.set(stepId, { results, language, over });
    } catch (error) {
      if (!quiet) this.ui.error(error);
    } finally {
      this.busy.delete(stepId);
    }
  }

  // Results made in another language are made again in this one.
  async refreshLanguage(stepId: string): Promise<void> {
    if (this.stale(stepId) && !this.tests.running) await this.tryAll(stepId, true);
  }

  private edit(stepId: string, position: number, change: (a: Assertion) => void): void {
    const assertion = this.list(stepId)[position];
    if (assertion) this.ws.edit(stepId, () => change(assertion));
  }

  // Changes a copy of the shown results (kept until the next run), so readers see the change.
  private update(stepId: string, change: (results: (AssertionResult | undefined)[]) => void): void {
    const shown = this.shown(stepId);
    const results = [...(shown?.results ?? [])];
    change(results);
    this.tried.set(stepId, { results, language: shown?.language ?? i18n.language, over: this.tests.stepResult(stepId) });
  }
}

export const assertions = new AssertionsStore();
