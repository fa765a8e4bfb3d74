import { CompletionContext, type CompletionResult, type CompletionSource } from '@codemirror/autocomplete';
import { json } from '@codemirror/lang-json';
import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import type { ExpansionSnapshot } from '../../bridge/records';
import { placeholderAssist } from './assist';

const snapshot: ExpansionSnapshot = { scopes: { Project: { url: 'http://x' }, TestCase: { id: '7' } }, system: {}, env: {} };
const engine = { list: async () => [], expand: async () => [] };

async function complete(doc: string, explicit = false): Promise<CompletionResult | null> {
  const state = EditorState.create({
    doc,
    selection: EditorSelection.cursor(doc.length),
    extensions: [json(), placeholderAssist({ snapshot: async () => snapshot, engine })],
  });
  const sources = state.languageDataAt<CompletionSource>('autocomplete', doc.length);
  const results = await Promise.all(sources.map((source) => source(new CompletionContext(state, doc.length, explicit))));
  return results.find((r) => r && r.options.some((o) => o.label.startsWith('#'))) ?? null;
}

describe('completion in an editor', () => {
  it('offers the names in scope order after ${ and replaces only the typed part', async () => {
    const result = await complete('{"to": "${#Pro');
    expect(result?.from).toBe('{"to": "${'.length);
    expect(result?.options.map((o) => o.label)).toEqual(['#TestCase#id', '#Project#url', '#OAuth2#accessToken', '#OAuth2#tokenType', '#OAuth2#scope', '#OAuth2#expiresAt', '=']);
    expect(result?.options[1]?.detail).toBe('http://x');
  });

  it('offers nothing outside a placeholder unless asked for', async () => {
    expect(await complete('{"to": "abc')).toBeNull();
    expect(await complete('${a} b')).toBeNull();
  });
});
