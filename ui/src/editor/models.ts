// Editor models (EditorState) kept per key, so switching between requests and tabs keeps
// each one's undo history, selection and scroll target. Bounded: the least recently used
// model is dropped first.
import type { EditorState } from '@codemirror/state';

export class EditorModels {
  private readonly states = new Map<string, EditorState>();

  constructor(readonly limit = 200) {}

  get(key: string): EditorState | undefined {
    const state = this.states.get(key);
    if (state) {
      // Re-inserting moves the key to the young end of the map's order.
      this.states.delete(key);
      this.states.set(key, state);
    }
    return state;
  }

  set(key: string, state: EditorState): void {
    this.states.delete(key);
    this.states.set(key, state);
    while (this.states.size > this.limit) {
      const oldest = this.states.keys().next().value;
      if (oldest === undefined) break;
      this.states.delete(oldest);
    }
  }

  // A deleted request's models go with it (keys begin with its id).
  dropPrefix(prefix: string): void {
    for (const key of [...this.states.keys()]) if (key.startsWith(prefix)) this.states.delete(key);
  }

  get size(): number {
    return this.states.size;
  }
}

export const editorModels = new EditorModels();

export type EditorLanguage = 'xml' | 'json' | 'javascript' | 'plain';

// The language of a body from its media type, else from its first character.
export function languageOf(mediaType: string, body: string): EditorLanguage {
  const media = mediaType.toLowerCase();
  if (media.includes('json')) return 'json';
  if (media.includes('xml')) return 'xml';
  const first = body.trimStart()[0];
  if (first === '{' || first === '[') return 'json';
  if (first === '<') return 'xml';
  return 'plain';
}
