import { describe, expect, it } from 'vitest';
import type { MockLogEntry } from '../../bridge/mocks';
import { detailLine, isMarked, requestText, responseText, rowSummary } from './mockLog';

const entry = (fields: Partial<MockLogEntry>): MockLogEntry => ({
  id: 1,
  time: 0,
  method: 'GET',
  path: '/mock/orders/7',
  query: '',
  remote: '127.0.0.1:5000',
  requestHeaders: [],
  requestBody: '',
  reason: 'default response',
  logs: [],
  status: 200,
  responseHeaders: [],
  responseBody: '',
  durationMs: 3,
  ...fields,
});

describe('mock log texts', () => {
  it('writes the request and the response as a person reads them', () => {
    const e = entry({
      query: 'a=1',
      requestHeaders: [['accept', '*/*']],
      requestBody: 'x',
      responseHeaders: [['Content-Type', 'application/json']],
      responseBody: '{}',
    });
    expect(requestText(e)).toBe('GET /mock/orders/7?a=1\naccept: */*\n\nx');
    expect(requestText(entry({}))).toBe('GET /mock/orders/7\n\n');
    expect(responseText(e, '{ }')).toBe('HTTP 200\nContent-Type: application/json\n\n{ }');
  });

  it.each([
    [{ response: 'Response 1', error: 'boom' }, 'Response 1'],
    [{ error: 'Mock no longer exists' }, 'Mock no longer exists'],
    [{ reason: 'no matching operation' }, 'no matching operation'],
  ])('summarises %o as %s', (fields, summary) => {
    expect(rowSummary(entry(fields))).toBe(summary);
  });

  it.each([
    [{ status: 200 }, false],
    [{ status: 399 }, false],
    [{ status: 404 }, true],
    [{ status: 200, error: 'x' }, true],
  ])('marks %o: %s', (fields, marked) => {
    expect(isMarked(entry(fields))).toBe(marked);
  });

  it('writes the detail line', () => {
    expect(detailLine(entry({ operation: 'GET /orders/{id}', reason: 'in sequence (#1)' }))).toBe(
      'GET /orders/{id} · in sequence (#1) · 3 ms',
    );
    expect(detailLine(entry({ reason: 'no matching operation', durationMs: 0 }))).toBe('no matching operation · 0 ms');
  });
});
