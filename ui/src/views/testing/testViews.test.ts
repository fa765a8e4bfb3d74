import { describe, expect, it } from 'vitest';
import type { CaseResult, RunStatus } from '../../bridge/run';
import { caseCounts, formatTime, previewLine, suiteCounts } from './testViews';

const caseWith = (statuses: RunStatus[], status: RunStatus = 'failed'): CaseResult => ({
  caseId: 'c',
  name: 'c',
  status,
  startedAt: 0,
  timeMs: 0,
  steps: statuses.map((s, i) => ({ stepId: `s${i}`, name: `s${i}`, type: 'delay', status: s, timeMs: 0, messages: [], assertions: [], transfers: [] })),
  log: [],
});

describe('times', () => {
  it.each([
    [0, '0 ms'],
    [999, '999 ms'],
    [1000, '1.0 s'],
    [1549, '1.5 s'],
    [65000, '65.0 s'],
  ])('%d → %s', (ms, text) => expect(formatTime(ms)).toBe(text));
});

describe('summaries', () => {
  it('counts cancelled steps as skipped and leaves pending ones out', () => {
    expect(caseCounts(caseWith(['passed', 'passed', 'passed', 'failed', 'skipped', 'cancelled', 'pending']))).toEqual({ passed: 3, failed: 1, skipped: 2 });
  });

  it('counts the suite over its case results only', () => {
    const result = { suiteId: 's', name: 's', status: 'failed' as const, timeMs: 5, cases: [caseWith([], 'passed'), caseWith([], 'failed')] };
    expect(suiteCounts(result)).toEqual({ ok: 1, total: 2 });
  });
});

describe('expansion preview under a property', () => {
  const t = (key: string, values: Record<string, string | number> = {}) => `${key} ${JSON.stringify(values)}`;
  it.each([
    [{ text: 'http://x', unresolved: [], errors: [] }, '→ http://x'],
    [{ text: 'a', unresolved: ['u', 'v'], errors: [] }, '→ expansion.unresolvedSuffix {"text":"a","names":"u, v"}'],
    [{ text: '', unresolved: ['u'], errors: ['e1', 'e2'] }, '→ common.errorPrefix {"error":"e1; e2"}'],
  ])('%j', (result, line) => expect(previewLine(result, t)).toBe(line));
});
