// The step list of a test case: adding, moving and copying steps.
import { i18n } from '../../i18n/i18n.svelte';
import * as create from '../../model/create';
import * as edit from '../../model/edit';
import type { StepType, TestCase, TestStep } from '../../model/records';
import type { Workspace } from '../workspace.svelte';
import { unchanged } from './change';

export class StepOperations {
  private listeners = new Set<(caseId: string) => void>();

  constructor(private readonly ws: Workspace) {}

  // Told the id of every case whose step list changed (its results no longer fit).
  onChanged(listener: (caseId: string) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // The one way a case's step list changes (insert, move, copy): `change` edits the case and
  // returns what it did, or false/undefined for nothing; then the project counts as changed,
  // the case is expanded and the listeners drop its results.
  change<T>(caseId: string, change: (testCase: TestCase) => T | false | undefined): T | undefined {
    if (this.ws.index.get(caseId)?.kind !== 'testCase') return undefined;
    const done = this.ws.edit(caseId, ({ testCase }) => {
      const did = change(testCase!);
      return did === false || did === undefined ? unchanged : did;
    });
    if (done === undefined) return undefined;
    this.ws.selection.toggle(caseId, true);
    for (const listener of this.listeners) listener(caseId);
    return done;
  }

  // A new step of the type (a request step copies `requestId`'s request; a REST request id makes
  // it a REST request step), after `afterId` or at the end.
  add(caseId: string, type: StepType, options: { requestId?: string; afterId?: string } = {}): TestStep | undefined {
    const source = options.requestId ? this.source(options.requestId) : undefined;
    const kind = (type === 'request' || type === 'restRequest') && source ? (source.kind === 'rest' ? 'restRequest' : 'request') : type;
    return this.change(caseId, (testCase) => {
      const step = create.newStep(testCase, kind, i18n.language, source);
      if (step) create.insertStep(testCase, step, options.afterId);
      return step;
    });
  }

  private source(requestId: string): create.StepSource | undefined {
    const ref = this.ws.index.get(requestId);
    if (ref?.kind === 'request') return { kind: 'soap', iface: ref.iface!, operation: ref.operation!, request: ref.request! };
    if (ref?.kind === 'restRequest')
      return { kind: 'rest', serviceId: ref.restService!.id, resource: ref.restResource!, method: ref.restMethod!, request: ref.restRequest! };
    return undefined;
  }

  // By one position up or down.
  moveBy(stepId: string, offset: -1 | 1): boolean {
    const caseId = this.ws.index.get(stepId)?.testCase?.id;
    return caseId !== undefined && this.change(caseId, (testCase) => edit.moveStepBy(testCase, stepId, offset)) === true;
  }

  // Drag reordering: before or after another step of the same case.
  move(stepId: string, targetId: string, after: boolean): boolean {
    const ref = this.ws.index.get(stepId);
    const target = this.ws.index.get(targetId);
    if (!ref || !target || ref.kind !== 'testStep' || target.testCase !== ref.testCase) return false;
    return this.change(ref.testCase!.id, (testCase) => edit.moveStepTo(testCase, stepId, targetId, after)) === true;
  }
}
