// Named editing actions from an embedding IDE, delivered as the key press the page already
// understands: the IDE keeps the real keys to itself.
import type { Platform } from '../bridge/platform';
import type { EditorAction } from './ideSession.svelte';

interface Chord {
  key: string;
  code: string;
  mod?: boolean;
  shift?: boolean;
  alt?: boolean;
}

const chords: Record<EditorAction, Chord> = {
  send: { key: 'Enter', code: 'Enter', mod: true },
  selectAll: { key: 'a', code: 'KeyA', mod: true },
  undo: { key: 'z', code: 'KeyZ', mod: true },
  redo: { key: 'Z', code: 'KeyZ', mod: true, shift: true },
  // The request editors' Format key (Shift+Alt+F; Ctrl+Shift+I on Linux, see views/requests/stepMode.ts).
  format: { key: 'F', code: 'KeyF', shift: true, alt: true },
  insertProperty: { key: 'P', code: 'KeyP', mod: true, shift: true },
  extractProperty: { key: 'V', code: 'KeyV', mod: true, shift: true },
  jumpToStart: { key: 'Home', code: 'Home', mod: true },
};

// Plain fields have no key handler of their own for these; the browser's commands do it.
const fieldCommands: Partial<Record<EditorAction, string>> = { selectAll: 'selectAll', undo: 'undo', redo: 'redo' };

const linuxFormat: Chord = { key: 'I', code: 'KeyI', mod: true, shift: true };

export function keyEventInit(action: EditorAction, platform: Platform): KeyboardEventInit {
  const chord = action === 'format' && platform === 'linux' ? linuxFormat : chords[action];
  const mod = chord.mod === true;
  return {
    key: chord.key,
    code: chord.code,
    ctrlKey: mod && platform !== 'mac',
    metaKey: mod && platform === 'mac',
    shiftKey: chord.shift === true,
    altKey: chord.alt === true,
    bubbles: true,
    cancelable: true,
  };
}

export function pressEditorKey(action: EditorAction, platform: Platform, doc: Document = document): void {
  const target = doc.activeElement instanceof HTMLElement ? doc.activeElement : doc.body;
  const command = fieldCommands[action];
  if (command && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) {
    doc.execCommand(command);
    return;
  }
  target.dispatchEvent(new KeyboardEvent('keydown', keyEventInit(action, platform)));
}
