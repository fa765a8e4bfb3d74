import { describe, expect, it } from 'vitest';
import { requestStatus } from './nodeStatus';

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
