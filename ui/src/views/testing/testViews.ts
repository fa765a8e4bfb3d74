// How the suite, case and step views show results: times, counts, status words and the
// expansion preview's line.
import type { ExpansionResult } from '../../bridge/records';
import type { CaseResult, RunStatus, SuiteResult } from '../../bridge/run';

export const formatTime = (ms: number): string => (ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`);

export interface CaseCounts {
  passed: number;
  failed: number;
  skipped: number;
}

// Skipped counts skipped and cancelled steps.
export function caseCounts(result: CaseResult): CaseCounts {
  const counts = { passed: 0, failed: 0, skipped: 0 };
  for (const step of result.steps) {
    if (step.status === 'passed') counts.passed++;
    else if (step.status === 'failed') counts.failed++;
    else if (step.status === 'skipped' || step.status === 'cancelled') counts.skipped++;
  }
  return counts;
}

// Disabled cases are not among a suite's case results.
export const suiteCounts = (result: SuiteResult) => ({
  ok: result.cases.filter((c) => c.status === 'passed').length,
  total: result.cases.length,
});

// The word of a case summary for its status.
export function caseStatusKey(status: RunStatus): string {
  const keys: Partial<Record<RunStatus, string>> = { passed: 'status.passed', failed: 'status.failed', running: 'status.running' };
  return keys[status] ?? 'status.cancelled';
}

export function suiteStatusKey(status: RunStatus): string {
  const keys: Partial<Record<RunStatus, string>> = { passed: 'suite.allPassed', failed: 'status.failed' };
  return keys[status] ?? 'status.cancelled';
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

// The line under a property value that holds a placeholder: "→ " and the value, the errors,
// or the value with the names left unresolved.
export function previewLine(result: ExpansionResult, t: Translate): string {
  if (result.errors.length > 0) return `→ ${t('common.errorPrefix', { error: result.errors.join('; ') })}`;
  if (result.unresolved.length > 0) return `→ ${t('expansion.unresolvedSuffix', { text: result.text, names: result.unresolved.join(', ') })}`;
  return `→ ${result.text}`;
}
