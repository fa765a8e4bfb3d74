// The interface language: the setting, the current language and the lookups the views use.
import { currentPlatform, type Platform } from '../bridge/platform';
import {
  type Args,
  type Language,
  type LanguageSetting,
  languageOfTag,
  localeOf,
  lookup,
  lookupPlural,
} from './catalogue';
import { keyLabel } from './keyLabels';

export const languageStorageKey = 'language';

export interface LanguageEnvironment {
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  ideLocale?: string;
  browserLanguage?: string;
  document?: { documentElement: { lang: string } };
  platform?: Platform;
}

function readSetting(storage: LanguageEnvironment['storage']): LanguageSetting {
  try {
    const raw = storage?.getItem(languageStorageKey);
    const value: unknown = raw == null ? 'auto' : JSON.parse(raw);
    return value === 'de' || value === 'en' ? value : 'auto';
  } catch {
    return 'auto';
  }
}

export class I18n {
  setting = $state<LanguageSetting>('auto');
  readonly language: Language = $derived(this.resolve(this.setting));
  readonly locale: string = $derived(localeOf(this.language));
  private readonly listeners = new Set<(language: Language) => void>();

  constructor(private readonly env: LanguageEnvironment) {
    this.setting = readSetting(env.storage);
    this.applyToDocument();
  }

  private resolve(setting: LanguageSetting): Language {
    if (setting !== 'auto') return setting;
    return languageOfTag(this.env.ideLocale || this.env.browserLanguage || 'en');
  }

  private applyToDocument(): void {
    if (this.env.document) this.env.document.documentElement.lang = this.language;
  }

  setLanguage(setting: LanguageSetting): void {
    try {
      this.env.storage?.setItem(languageStorageKey, JSON.stringify(setting));
    } catch {
      // Storage may be full or blocked; the choice still holds for this run.
    }
    this.setting = setting;
    this.applyToDocument();
    for (const listener of this.listeners) listener(this.language);
  }

  // Called after every language change (the native menu is rebuilt from here).
  onChange(listener: (language: Language) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  t = (key: string, args?: Args): string => lookup(this.language, key, args);
  plural = (key: string, n: number, args?: Args): string => lookupPlural(this.language, key, n, args);
  keys = (combination: string): string => keyLabel(combination, this.env.platform ?? currentPlatform(), this.language);
}

function browserEnvironment(): LanguageEnvironment {
  if (typeof window === 'undefined') return {};
  let storage: LanguageEnvironment['storage'];
  try {
    storage = window.localStorage;
  } catch {
    storage = undefined;
  }
  const ide = (window as unknown as { __velmoraIde?: { locale?: string } }).__velmoraIde;
  return { storage, ideLocale: ide?.locale, browserLanguage: navigator.language, document };
}

export const i18n = new I18n(browserEnvironment());
export const t = (key: string, args?: Args) => i18n.t(key, args);
export const plural = (key: string, n: number, args?: Args) => i18n.plural(key, n, args);
