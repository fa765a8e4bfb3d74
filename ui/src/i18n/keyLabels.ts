// How a key combination such as "Shift+Mod+N" is shown on this platform and in this language.
import type { Platform } from '../bridge/platform';
import type { Language } from './catalogue';

const macModifiers: [string, string][] = [
  ['Ctrl', '⌃'],
  ['Alt', '⌥'],
  ['Shift', '⇧'],
  ['Mod', '⌘'],
];
const otherModifierOrder = ['Mod', 'Ctrl', 'Alt', 'Shift'];

const otherModifierNames: Record<Language, Record<string, string>> = {
  de: { Mod: 'Strg', Ctrl: 'Strg', Alt: 'Alt', Shift: 'Umschalt' },
  en: { Mod: 'Ctrl', Ctrl: 'Ctrl', Alt: 'Alt', Shift: 'Shift' },
};

// The modifier words of a language outside macOS (the native menus show them too).
export function modifierNames(language: Language): { ctrl: string; shift: string; alt: string } {
  const names = otherModifierNames[language];
  return { ctrl: names['Ctrl']!, shift: names['Shift']!, alt: names['Alt']! };
}

// Key → [macOS, German, English].
const keyNames: Record<string, [string, string, string]> = {
  Enter: ['↵', 'Enter', 'Enter'],
  Backspace: ['⌫', 'Rücktaste', 'Backspace'],
  Delete: ['⌦', 'Entf', 'Del'],
  Left: ['←', '←', '←'],
  Right: ['→', '→', '→'],
};

function keyName(key: string, platform: Platform, language: Language): string {
  const names = keyNames[key];
  if (!names) return key;
  return platform === 'mac' ? names[0] : language === 'de' ? names[1] : names[2];
}

export function keyLabel(combination: string, platform: Platform, language: Language): string {
  const parts = combination.split('+').filter((part) => part !== '');
  const keys = parts.filter((part) => !otherModifierOrder.includes(part)).map((k) => keyName(k, platform, language));
  if (platform === 'mac') {
    const modifiers = macModifiers.filter(([name]) => parts.includes(name)).map(([, symbol]) => symbol);
    return [...modifiers, ...keys].join('');
  }
  const names = otherModifierNames[language];
  const modifiers = otherModifierOrder.filter((name) => parts.includes(name)).map((name) => names[name]!);
  return [...modifiers, ...keys].join('+');
}
