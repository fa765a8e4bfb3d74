import { describe, expect, it } from 'vitest';
import table from '../../../tests/cases/body_kind.json';
import { bodyKind, contentTypeOf } from './body';

describe('body kind', () => {
  it.each(table.cases)('$contentType $body → $kind', ({ contentType, body, kind }) => {
    expect(bodyKind(contentType, body)).toBe(kind);
  });

  it('takes the first Content-Type header, in any case', () => {
    expect(contentTypeOf([['X-A', 'b'], ['content-TYPE', 'application/json'], ['Content-Type', 'text/xml']])).toBe('application/json');
    expect(contentTypeOf([])).toBe('');
  });
});
