// Records of test runs, as the engine's run commands and events carry them (defined in
// src/api/engine-api.json), and the runner's view of the host.
import type { PropertyTransfer, Project } from '../model/records';
import type { CaseResult, PropertyWrite, ReportTarget, RunProgress, RunTarget, SuiteResult, TransferResult } from './engineApi';
import type { LoadExport, LoadStats, LoadStatsEvent } from './load';
import type { FileFilter } from './host';

export type {
  AssertionOutcome,
  CaseResult,
  LogEntry,
  PropertyWrite,
  ReportTarget,
  RunProgress,
  RunStatus,
  RunTarget,
  StepResult,
  SuiteResult,
  TransferResult,
} from './engineApi';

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
