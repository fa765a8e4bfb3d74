// What the suite, case and step views compute from records and results: times, counts and the
// request picker's entries.
import type { ExpansionResult } from '../../bridge/records';
import type { CaseResult, RunStatus, SuiteResult } from '../../bridge/run';
import { resourceLabel } from '../../model/nodes';
import type { Project } from '../../model/records';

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

export interface PickerEntry {
  requestId: string;
  label: string;
  detail: string;
  // lower-cased words the search looks at
  search: string;
}

// SOAP requests first, then REST requests, in project order.
export function pickerEntries(project: Project): PickerEntry[] {
  const soap = project.interfaces.flatMap((iface) =>
    iface.operations.flatMap((op) =>
      op.requests.map((request) => ({
        requestId: request.id,
        label: `${op.name} › ${request.name}`,
        detail: iface.name,
        search: [iface.name, op.name, request.name].join(' ').toLowerCase(),
      })),
    ),
  );
  const rest = project.restServices.flatMap((service) =>
    service.resources.flatMap((resource) =>
      resource.methods.flatMap((method) =>
        method.requests.map((request) => ({
          requestId: request.id,
          label: `${method.method} ${resourceLabel(resource)} › ${request.name}`,
          detail: service.name,
          search: [service.name, method.method, method.name, resource.name, resource.path, request.name].join(' ').toLowerCase(),
        })),
      ),
    ),
  );
  return [...soap, ...rest];
}

export const pickerLimit = 200;

// Every blank-separated word of the search must occur.
export function pickerMatches(entries: readonly PickerEntry[], query: string): PickerEntry[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((e) => words.every((w) => e.search.includes(w))).slice(0, pickerLimit);
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

// The line under a property value that holds a placeholder: "→ " and the value, the errors,
// or the value with the names left unresolved.
export function previewLine(result: ExpansionResult, t: Translate): string {
  if (result.errors.length > 0) return `→ ${t('common.errorPrefix', { error: result.errors.join('; ') })}`;
  if (result.unresolved.length > 0) return `→ ${t('expansion.unresolvedSuffix', { text: result.text, names: result.unresolved.join(', ') })}`;
  return `→ ${result.text}`;
}
