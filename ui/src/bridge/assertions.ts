// Engine commands of the assertions panel: trying one assertion on an exchange, and running one
// test step to get a fresh exchange.
import type { Assertion, Project } from '../model/records';
import type { Exchange } from './exchange';
import { expansionSnapshot, invokeHost } from './host';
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

// The part of a run's case result the panel reads.
export interface StepRunCase {
  steps: { stepId: string; exchange?: Exchange }[];
}

export const runStep = (project: Project, stepId: string) =>
  invokeHost<StepRunCase | null>('run_start', { project, target: { kind: 'step', id: stepId } });

export const stepSnapshot = (project: Project, testSuiteId: string, testCaseId: string) =>
  expansionSnapshot(project, { testSuiteId, testCaseId });
