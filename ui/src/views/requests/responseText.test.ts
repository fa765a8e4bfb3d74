import { describe, expect, it } from 'vitest';
import type { Exchange } from '../../bridge/exchange';
import { base64Bytes, headerText, mediaTypeOf, sentText, statusTone, tabLanguage } from './responseText';

const response = (status: number, headers: [string, string][] = []) => ({
  status,
  statusText: 'X',
  headers,
  body: '',
  timeMs: 1,
  size: 0,
});

describe('response texts', () => {
  it('writes the header tab as a status line and one line per header', () => {
    expect(headerText({ ...response(404, [['Content-Type', 'text/plain'], ['X-A', '1']]), statusText: 'Not Found' })).toBe(
      'HTTP 404 Not Found\nContent-Type: text/plain\nX-A: 1',
    );
  });

  it('writes the sent request with the authentication line before the blank line', () => {
    const sent = { method: 'POST', url: 'http://h/s', headers: [['SOAPAction', '""']] as [string, string][], body: '<a/>', auth: 'Basic as anna' };
    expect(sentText(sent, (auth) => `Authorization: … (${auth})`)).toBe('POST http://h/s\nSOAPAction: ""\nAuthorization: … (Basic as anna)\n\n<a/>');
    expect(sentText({ ...sent, auth: undefined, headers: [] }, () => 'never')).toBe('POST http://h/s\n\n<a/>');
  });

  it.each<[string, Partial<Exchange>, string]>([
    ['200 is good', { response: response(200) }, 'good'],
    ['404 is a warning', { response: response(404) }, 'warn'],
    ['503 is bad', { response: response(503) }, 'bad'],
    ['a fault in a 200 is bad', { response: response(200), fault: { code: 'c', message: 'm' } }, 'bad'],
  ])('%s', (_name, exchange, tone) => {
    expect(statusTone({ fault: null, unresolved: [], expansionErrors: [], ...exchange })).toBe(tone);
  });

  it.each([
    ['headers', 'hidden', 'json', '', 'plain'],
    ['pretty', 'hex', 'json', '', 'plain'],
    ['sent', 'hidden', 'json', '  <Envelope/>', 'xml'],
    ['sent', 'hidden', 'xml', '{"a":1}', 'plain'],
    ['sent', 'hex', 'plaintext', '<Envelope/>', 'xml'],
    ['pretty', 'hidden', 'xml', '', 'xml'],
    ['raw', 'text', 'plaintext', '', 'plain'],
  ] as const)('tab %s in mode %s of a %s body (sent %j) is %s', (tab, mode, kind, sentBody, language) => {
    expect(tabLanguage(tab, mode, kind, sentBody)).toBe(language);
  });

  it('takes the media type from the first Content-Type header', () => {
    expect(mediaTypeOf(response(200, [['content-type', ' image/png ; q=1'], ['Content-Type', 'text/plain']]))).toBe('image/png');
    expect(mediaTypeOf(response(200))).toBe('');
  });

  it.each([
    ['', 0],
    ['YQ==', 1],
    ['YWI=', 2],
    ['YWJj', 3],
    ['YWJj\nZA==', 4],
  ])('Base64 %j holds %d bytes', (text, n) => {
    expect(base64Bytes(text)).toBe(n);
  });
});
