import { describe, expect, it } from 'vitest';
import type { CaseResult, RunStatus } from '../../bridge/run';
import type { Project } from '../../model/records';
import { caseCounts, formatTime, pickerEntries, pickerLimit, pickerMatches, previewLine, suiteCounts } from './testViews';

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

describe('request picker', () => {
  const project = {
    interfaces: [
      { id: 'i1', name: 'OrderBinding', operations: [{ id: 'o1', name: 'GetOrder', requests: [{ id: 'r1', name: 'Request 1' }] }] },
      { id: 'i2', name: 'Other', operations: [{ id: 'o2', name: 'ListItems', requests: [{ id: 'r2', name: 'Request 1' }] }] },
    ],
    restServices: [
      {
        id: 's',
        name: 'Shop API',
        resources: [
          { id: 'res', name: 'Orders', path: '/orders/{id}', methods: [{ id: 'm', name: 'Fetch', method: 'GET', requests: [{ id: 'r3', name: 'Default' }] }] },
          { id: 'root', name: 'Root', path: '', methods: [{ id: 'm2', name: 'Ping', method: 'HEAD', requests: [{ id: 'r4', name: 'Ping' }] }] },
        ],
      },
    ],
  } as unknown as Project;

  it('labels SOAP requests by operation and REST requests by method and path, SOAP first', () => {
    expect(pickerEntries(project).map((e) => [e.label, e.detail])).toEqual([
      ['GetOrder › Request 1', 'OrderBinding'],
      ['ListItems › Request 1', 'Other'],
      ['GET /orders/{id} › Default', 'Shop API'],
      ['HEAD / › Ping', 'Shop API'],
    ]);
  });

  it.each([
    ['get order', ['r1', 'r3']],
    ['GET ORDER request', ['r1']],
    ['fetch', ['r3']],
    ['shop ping', ['r4']],
    ['', ['r1', 'r2', 'r3', 'r4']],
    ['nothing here', []],
  ])('search %j', (query, ids) => expect(pickerMatches(pickerEntries(project), query).map((e) => e.requestId)).toEqual(ids));

  it('shows at most the limit', () => {
    const many = Array.from({ length: pickerLimit + 5 }, (_, i) => ({ requestId: `${i}`, label: '', detail: '', search: 'x' }));
    expect(pickerMatches(many, 'x')).toHaveLength(pickerLimit);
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
