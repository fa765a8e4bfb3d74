// Load test statistics as `load_start` returns them and `load-stats` carries them.
export type LoadStatus = 'running' | 'cancelled' | 'done';

export interface StepStats {
  stepId: string;
  name: string;
  count: number;
  errors: number;
  min: number;
  max: number;
  avg: number;
  p90: number;
  last: number;
  // By nearest rank over the kept times, like p90; `samples` says how many are kept.
  p50: number;
  p95: number;
  p99: number;
  samples: number;
}

export interface TimelinePoint {
  second: number;
  runs: number;
  errors: number;
  avgMs: number;
  p90Ms: number;
}

export interface LoadStats {
  status: LoadStatus;
  elapsedMs: number;
  runs: number;
  failedRuns: number;
  activeUsers: number;
  tps: number;
  avgRunMs: number;
  steps: StepStats[];
  timeline: TimelinePoint[];
  errorMessages: { step: string; message: string; count: number }[];
  otherErrors: number;
}

export interface LoadStatsEvent {
  loadTestId: string;
  stats: LoadStats;
}

// What `load_export` wrote and what the script leaves out.
export interface LoadExportSecret {
  variable: string;
  step: string;
  field: 'password' | 'token';
  text: string;
}

export interface LoadExport {
  files: string[];
  notCarried: string[];
  secrets: LoadExportSecret[];
}
