// Engine commands of the assertions panel: trying one assertion on an exchange, and trying a
// step's assertions on its last run's exchange.
import type { Assertion, Project } from '../model/records';
import type { Exchange } from './exchange';
import { invokeHost } from './host';
import type { ExpansionSnapshot } from './records';

export type AssertionStatus = 'passed' | 'failed' | 'skipped';

export interface AssertionResult {
  name: string;
  type: string;
  status: AssertionStatus;
  message: string;
}

// What a schema compliance check needs: the project with its stored description, and the operation.
export interface AssertionContext {
  snapshot?: ExpansionSnapshot;
  project?: Project;
  interfaceId?: string;
  operationId?: string;
}

export const assertionEval = (exchange: Exchange, assertion: Assertion, context: AssertionContext = {}) =>
  invokeHost<AssertionResult>('assertion_eval', { exchange, assertion, ...context });

// The step's assertions again on the exchange of its case's last run, as the run evaluated them.
export const assertionsTry = (project: Project, stepId: string, environmentId: string | undefined, locale: 'de' | 'en') =>
  invokeHost<AssertionResult[]>('assertions_try', { project, stepId, ...(environmentId ? { environmentId } : {}), locale });
