// Text and plural lookup over the German and English tables (pure; no state).
import de from '$messages/de.json';
import en from '$messages/en.json';

export type Language = 'de' | 'en';
export type LanguageSetting = 'auto' | Language;
export type Args = Record<string, string | number>;
type Table = Record<string, string>;

export const tables: Record<Language, Table> = { de, en };

export function localeOf(language: Language): string {
  return language === 'de' ? 'de-DE' : 'en-US';
}

export function fill(text: string, args: Args = {}): string {
  return text.replace(/\{([^{}]*)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(args, name) ? String(args[name]) : whole,
  );
}

// The current table, then German, then the key itself.
export function lookup(language: Language, key: string, args: Args = {}): string {
  const text = tables[language][key] ?? tables.de[key];
  return text === undefined ? key : fill(text, args);
}

export function lookupPlural(language: Language, key: string, n: number, args: Args = {}): string {
  const grouped = new Intl.NumberFormat(localeOf(language)).format(n);
  return lookup(language, `${key}.${n === 1 ? 'one' : 'other'}`, { ...args, n: grouped });
}

// "de…" (any case) is German; everything else English.
export function languageOfTag(tag: string | undefined | null): Language {
  return (tag ?? 'en').toLowerCase().startsWith('de') ? 'de' : 'en';
}
