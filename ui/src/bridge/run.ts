// Records of test runs, as the engine's run commands and events carry them.
import type { PropertyTransfer, Project } from '../model/records';
import type { Exchange } from './exchange';
import type { LoadExport, LoadStats, LoadStatsEvent } from './load';
import type { FileFilter } from './host';

export type RunStatus = 'pending' | 'running' | 'passed' | 'failed' | 'skipped' | 'cancelled';

export interface AssertionOutcome {
  name: string;
  type: string;
  status: 'passed' | 'failed' | 'skipped';
  message: string;
}

export interface TransferResult {
  name: string;
  status: RunStatus;
  message: string;
}

export interface StepResult {
  stepId: string;
  name: string;
  type: string;
  status: RunStatus;
  timeMs: number;
  messages: string[];
  assertions: AssertionOutcome[];
  transfers: TransferResult[];
  exchange?: Exchange;
  logs?: { level: string; message: string }[];
}

export interface LogEntry {
  stepId: string;
  name: string;
  status: RunStatus;
  timeMs: number;
  message: string;
}

export interface CaseResult {
  caseId: string;
  name: string;
  status: RunStatus;
  startedAt: number;
  timeMs: number;
  steps: StepResult[];
  log: LogEntry[];
}

export interface SuiteResult {
  suiteId: string;
  name: string;
  status: RunStatus;
  timeMs: number;
  cases: CaseResult[];
}

export type RunTarget = { kind: 'case' | 'suite' | 'step'; id: string };
export type ReportTarget = { kind: 'case' | 'suite'; id: string };

export type RunProgress =
  | { kind: 'caseStarted' | 'caseFinished'; caseId: string; case: CaseResult }
  | { kind: 'stepStarted' | 'stepFinished'; caseId: string; position: number; step: StepResult; caseStatus: RunStatus }
  | { kind: 'stepSent'; caseId: string; step: StepResult };

// One property write of a run; `step` writes address a step by id and name a property of it.
export interface PropertyWrite {
  scope: 'project' | 'environment' | 'testSuite' | 'testCase' | 'step';
  ownerId: string;
  name: string;
  value: string;
}

export interface RunHost {
  start(project: Project, target: RunTarget, environmentId?: string): Promise<CaseResult | SuiteResult | null>;
  cancel(): Promise<unknown>;
  tryTransfer(project: Project, stepId: string, transfer: PropertyTransfer, environmentId?: string): Promise<TransferResult>;
  onProgress(handler: (event: RunProgress) => void): () => void;
  onProperty(handler: (write: PropertyWrite) => void): () => void;
  startLoad(project: Project, loadTestId: string, environmentId?: string, maxUsers?: number): Promise<LoadStats | null>;
  // Writes the HTML report of the engine's last run of the case or suite to `path`.
  exportReport(project: Project, target: ReportTarget, path: string, maxBodyBytes: number): Promise<unknown>;
  onLoadStats(handler: (event: LoadStatsEvent) => void): () => void;
  exportLoad(project: Project, loadTestId: string, path: string, environmentId?: string, maxUsers?: number): Promise<LoadExport>;
  loadReport(project: Project, loadTestId: string, stats: LoadStats, path: string, environmentId?: string): Promise<string>;
  saveDialog(defaultPath: string | null, filters: FileFilter[]): Promise<string | null>;
}
