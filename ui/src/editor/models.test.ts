import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { EditorModels, languageOf } from './models';

describe('editor models', () => {
  it('keeps a model per key and drops the least recently used one past the limit', () => {
    const models = new EditorModels(2);
    const a = EditorState.create({ doc: 'a' });
    models.set('r1:body', a);
    models.set('r2:body', EditorState.create({ doc: 'b' }));
    // Reading r1 makes r2 the oldest.
    expect(models.get('r1:body')).toBe(a);
    models.set('r3:body', EditorState.create({ doc: 'c' }));
    expect(models.get('r2:body')).toBeUndefined();
    expect(models.get('r1:body')?.doc.toString()).toBe('a');
    expect(models.size).toBe(2);
  });

  it('drops every model of a request', () => {
    const models = new EditorModels();
    for (const key of ['r1:body', 'r1:pretty', 'r10:body', 'r2:body']) models.set(key, EditorState.create({ doc: key }));
    models.dropPrefix('r1:');
    expect(models.get('r1:body')).toBeUndefined();
    expect(models.get('r1:pretty')).toBeUndefined();
    expect(models.get('r10:body')).toBeDefined();
    expect(models.get('r2:body')).toBeDefined();
  });
});

describe('languageOf', () => {
  it.each([
    ['application/json', '<a/>', 'json'],
    ['application/problem+JSON', '', 'json'],
    ['text/xml;charset=UTF-8', '{}', 'xml'],
    ['', '  {"a":1}', 'json'],
    ['', '\n[1]', 'json'],
    ['', ' <a/>', 'xml'],
    ['text/plain', 'hello', 'plain'],
    ['', '', 'plain'],
  ])('%s with %j is %s', (media, body, expected) => {
    expect(languageOf(media, body)).toBe(expected);
  });
});
