// CodeMirror's own words (fold markers, search panel, lint, completion) from the catalogue, so an
// editor speaks the interface language.
import { EditorState, type Extension } from '@codemirror/state';
import { t } from '../i18n/i18n.svelte';

// CodeMirror's English phrase → catalogue key.
const phraseKeys: Record<string, string> = {
  'Fold line': 'editor.phrase.foldLine',
  'Unfold line': 'editor.phrase.unfoldLine',
  'folded code': 'editor.phrase.foldedCode',
  'unfold': 'editor.phrase.unfold',
  'Folded lines': 'editor.phrase.foldedLines',
  'Unfolded lines': 'editor.phrase.unfoldedLines',
  'Find': 'editor.phrase.find',
  'Replace': 'editor.phrase.replace',
  'next': 'editor.phrase.next',
  'previous': 'editor.phrase.previous',
  'all': 'editor.phrase.all',
  'match case': 'editor.phrase.matchCase',
  'regexp': 'editor.phrase.regexp',
  'by word': 'editor.phrase.byWord',
  'replace': 'editor.phrase.replaceOne',
  'replace all': 'editor.phrase.replaceAll',
  'close': 'editor.phrase.close',
  'Go to line': 'editor.phrase.goToLine',
  'go': 'editor.phrase.go',
  'Completions': 'editor.phrase.completions',
  'Diagnostics': 'editor.phrase.diagnostics',
  'No diagnostics': 'editor.phrase.noDiagnostics',
  'current match': 'editor.phrase.currentMatch',
  'on line': 'editor.phrase.onLine',
  'replaced $ matches': 'editor.phrase.replacedMatches',
  'replaced match on line $': 'editor.phrase.replacedMatchOnLine',
  'Selection deleted': 'editor.phrase.selectionDeleted',
  'Control character': 'editor.phrase.controlCharacter',
  'to': 'editor.phrase.to',
};

export function editorPhrases(): Extension {
  return EditorState.phrases.of(Object.fromEntries(Object.entries(phraseKeys).map(([phrase, key]) => [phrase, t(key)])));
}
