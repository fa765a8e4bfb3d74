// Texts of the mock log: the row summary and the request or response as one readable text.
import type { MockLogEntry } from '../../bridge/mocks';
import type { HeaderPair } from '../../bridge/records';

const headerLines = (headers: HeaderPair[]) => headers.map(([name, value]) => `${name}: ${value}\n`).join('');

// Method, path (with "?" and the query when there is one), header lines, an empty line, the body.
export function requestText(entry: MockLogEntry, body = entry.requestBody): string {
  const target = entry.query ? `${entry.path}?${entry.query}` : entry.path;
  return `${entry.method} ${target}\n${headerLines(entry.requestHeaders)}\n${body}`;
}

// "HTTP " and the status, header lines, an empty line, the body.
export function responseText(entry: MockLogEntry, body = entry.responseBody): string {
  return `HTTP ${entry.status}\n${headerLines(entry.responseHeaders)}\n${body}`;
}

// What a log row says after the status: the response's name, else the error, else the reason.
export function rowSummary(entry: MockLogEntry): string {
  return entry.response ?? entry.error ?? entry.reason;
}

export function isMarked(entry: MockLogEntry): boolean {
  return entry.status >= 400 || entry.error !== undefined;
}

// The detail line: operation (when matched), reason and duration.
export function detailLine(entry: MockLogEntry): string {
  return `${entry.operation ? `${entry.operation} · ` : ''}${entry.reason} · ${entry.durationMs} ms`;
}
