// How a body is read for display, the engine's rule (`requests::bodyKind`): the Content-Type
// first, then the body's first character after blanks. Both sides test it from one table.
import type { BodyKind } from '../bridge/exchange';
import type { HeaderPair } from '../bridge/records';

export function bodyKind(contentType: string, body: string): BodyKind {
  const type = contentType.toLowerCase();
  const first = body.trimStart()[0];
  if (type.includes('json') || first === '{' || first === '[') return 'json';
  if (type.includes('xml') || first === '<') return 'xml';
  return 'plaintext';
}

// The first Content-Type header's value, "" without one.
export function contentTypeOf(headers: readonly HeaderPair[]): string {
  return headers.find(([name]) => name.toLowerCase() === 'content-type')?.[1] ?? '';
}
