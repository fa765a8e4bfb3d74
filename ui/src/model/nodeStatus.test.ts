import { describe, expect, it } from 'vitest';
import { requestStatus, rowDot } from './nodeStatus';

const response = (status: number) => ({ status, statusText: '', headers: [], body: '', timeMs: 0, size: 0 });

describe('request status dots', () => {
  it.each<[string, unknown, string | undefined]>([
    ['no exchange', undefined, undefined],
    ['running', { running: true, fault: null, unresolved: [], expansionErrors: [] }, 'running'],
    ['a 200', { running: false, fault: null, unresolved: [], expansionErrors: [], response: response(200) }, 'ok'],
    ['a 404', { running: false, fault: null, unresolved: [], expansionErrors: [], response: response(404) }, 'warn'],
    ['unresolved placeholders in a 200', { running: false, fault: null, unresolved: ['#Project#x'], expansionErrors: [], response: response(200) }, 'warn'],
    ['a fault in a 200', { running: false, fault: { code: 'c', message: 'm' }, unresolved: [], expansionErrors: [], response: response(200) }, 'bad'],
    ['a 503', { running: false, fault: null, unresolved: [], expansionErrors: [], response: response(503) }, 'bad'],
    ['a failed send', { running: false, fault: null, unresolved: [], expansionErrors: [], error: 'Connection refused' }, 'bad'],
  ])('%s', (_name, exchange, dot) => {
    expect(requestStatus(exchange)).toBe(dot);
  });
});

describe('tree row dots', () => {
  it('requests by their exchange, other nodes by their run status', () => {
    const failed = { running: false, error: 'refused' };
    expect(rowDot('restRequest', 'passed', failed)).toBe('bad');
    expect(rowDot('request', 'passed', undefined)).toBeUndefined();
    expect(['running', 'passed', 'failed', 'skipped', 'cancelled', 'pending'].map((s) => rowDot('testCase', s, failed))).toEqual([
      'running',
      'ok',
      'bad',
      'warn',
      'warn',
      undefined,
    ]);
  });
});
