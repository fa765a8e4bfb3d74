// Texts and choices of the response view that depend only on the exchange.
import type { BodyKind, Exchange, SentRequest } from '../../bridge/exchange';
import type { HttpResponse } from '../../bridge/records';
import type { EditorLanguage } from '../../editor/models';
import { contentTypeOf } from '../../model/body';

export type ResponseTab = 'pretty' | 'raw' | 'headers' | 'sent';
export type BinaryMode = 'hidden' | 'hex' | 'text';
export type StatusTone = 'good' | 'warn' | 'bad';

export const responseTabs: ResponseTab[] = ['pretty', 'raw', 'headers', 'sent'];

export function headerText(response: HttpResponse): string {
  return [`HTTP ${response.status} ${response.statusText}`, ...response.headers.map(([n, v]) => `${n}: ${v}`)].join('\n');
}

// `authLine` is the translated line for the authentication summary.
export function sentText(sent: SentRequest, authLine: (auth: string) => string): string {
  const lines = [`${sent.method} ${sent.url}`, ...sent.headers.map(([n, v]) => `${n}: ${v}`)];
  if (sent.auth) lines.push(authLine(sent.auth));
  return [...lines, '', sent.body].join('\n');
}

export function statusTone(exchange: Exchange): StatusTone {
  const status = exchange.response?.status ?? 0;
  if (exchange.fault || status >= 500) return 'bad';
  if (status >= 400) return 'warn';
  return 'good';
}

const kindLanguage: Record<BodyKind, EditorLanguage> = { json: 'json', xml: 'xml', plaintext: 'plain' };

export function tabLanguage(tab: ResponseTab, mode: BinaryMode, kind: BodyKind, sentBody: string): EditorLanguage {
  // The Sent tab shows the request, never the hex view of the answer.
  if (tab === 'sent') return sentBody.trimStart().startsWith('<') ? 'xml' : 'plain';
  if (tab === 'headers' || mode === 'hex') return 'plain';
  return kindLanguage[kind];
}

// The media type of the answer: the first Content-Type header up to ";".
export function mediaTypeOf(response: HttpResponse): string {
  return contentTypeOf(response.headers).split(';')[0]!.trim();
}

// Bytes held in the Base64 text (without decoding it).
export function base64Bytes(base64: string): number {
  const clean = base64.replace(/\s+/g, '');
  const padding = clean.endsWith('==') ? 2 : clean.endsWith('=') ? 1 : 0;
  return Math.floor((clean.length * 3) / 4) - padding;
}
