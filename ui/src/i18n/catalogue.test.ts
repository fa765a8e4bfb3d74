import { describe, expect, it } from 'vitest';
import de from '$messages/de.json';
import en from '$messages/en.json';
import { fill, languageOfTag, lookup, lookupPlural, tables } from './catalogue';
import { I18n } from './i18n.svelte';
import { keyLabel } from './keyLabels';
import { memoryStorage } from '../stores/memoryStorage.test-util';

describe('catalogue', () => {
  it('both tables hold the same keys', () => {
    expect(Object.keys(de).sort()).toEqual(Object.keys(en).sort());
  });

  it('German addresses the reader with du throughout, never with Sie', () => {
    const formal = Object.entries(de).filter(([, text]) => /\b(Sie|Ihnen|Ihr(e[mnrs]?)?)\b/.test(text));
    expect(formal).toEqual([]);
  });

  it('falls back to German, then to the key', () => {
    tables.de['only.german'] = 'Nur deutsch';
    expect(lookup('en', 'only.german')).toBe('Nur deutsch');
    delete tables.de['only.german'];
    expect(lookup('en', 'missing.everywhere')).toBe('missing.everywhere');
  });

  it('leaves placeholders without an argument as written', () => {
    expect(fill('{a} {b} {a}', { a: 1 })).toBe('1 {b} 1');
    expect(lookup('en', 'ide.only')).toBe('{command}: only available in the IDE plugin');
  });

  it.each([
    ['en', 1, '1 file stored'],
    ['en', 0, '0 files stored'],
    ['en', 2, '2 files stored'],
    ['en', 1000, '1,000 files stored'],
    ['de', 1000, '1.000 Dateien gespeichert'],
    ['de', 1, '1 Datei gespeichert'],
  ] as const)('plural %s %d', (language, n, expected) => {
    expect(lookupPlural(language, 'app.wsdlCache.files', n)).toBe(expected);
  });

  it('chooses the language from a tag', () => {
    expect(languageOfTag('de-CH')).toBe('de');
    expect(languageOfTag('DE')).toBe('de');
    expect(languageOfTag('fr-FR')).toBe('en');
    expect(languageOfTag(undefined)).toBe('en');
  });
});

describe('I18n', () => {
  it('auto takes the IDE locale first, then the browser language', () => {
    expect(new I18n({ ideLocale: 'de_DE', browserLanguage: 'en-US' }).language).toBe('de');
    expect(new I18n({ browserLanguage: 'de-AT' }).language).toBe('de');
    expect(new I18n({}).language).toBe('en');
  });

  it('stores the setting as JSON, sets the document language and tells listeners', () => {
    const storage = memoryStorage();
    const doc = { documentElement: { lang: '' } };
    const i18n = new I18n({ storage, browserLanguage: 'en-US', document: doc });
    const heard: string[] = [];
    i18n.onChange((language) => heard.push(language));
    i18n.setLanguage('de');
    expect(storage.data.get('language')).toBe('"de"');
    expect(i18n.language).toBe('de');
    expect(i18n.locale).toBe('de-DE');
    expect(doc.documentElement.lang).toBe('de');
    expect(i18n.t('menu.file')).toBe('Ablage');
    expect(heard).toEqual(['de']);
  });

  it('unreadable or odd storage yields auto; a failing write is ignored', () => {
    expect(new I18n({ storage: memoryStorage({ language: '{oops' }) }).setting).toBe('auto');
    expect(new I18n({ storage: memoryStorage({ language: '"fr"' }) }).setting).toBe('auto');
    const throwing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    const i18n = new I18n({ storage: throwing });
    expect(i18n.setting).toBe('auto');
    expect(() => i18n.setLanguage('en')).not.toThrow();
    expect(i18n.language).toBe('en');
  });
});

describe('keyLabel', () => {
  it.each([
    ['Shift+Mod+N', 'mac', 'en', '⇧⌘N'],
    ['Mod+Alt+Ctrl+Shift+X', 'mac', 'de', '⌃⌥⇧⌘X'],
    ['Shift+Mod+N', 'linux', 'de', 'Strg+Umschalt+N'],
    ['Shift+Mod+N', 'windows', 'en', 'Ctrl+Shift+N'],
    ['Alt+Mod+Left', 'linux', 'en', 'Ctrl+Alt+←'],
    ['Mod+Enter', 'mac', 'de', '⌘↵'],
    ['Mod+Enter', 'linux', 'de', 'Strg+Enter'],
    ['Backspace', 'linux', 'de', 'Rücktaste'],
    ['Backspace', 'windows', 'en', 'Backspace'],
    ['Delete', 'linux', 'de', 'Entf'],
    ['Delete', 'linux', 'en', 'Del'],
    ['Delete', 'mac', 'en', '⌦'],
    ['F2', 'linux', 'en', 'F2'],
  ] as const)('%s on %s in %s', (combination, platform, language, expected) => {
    expect(keyLabel(combination, platform, language)).toBe(expected);
  });
});
