// The string catalogue and the interface language. Every language file in
// this folder is compiled in; nothing is fetched at run time.
import i18next, { type Resource } from 'i18next';
import { initReactI18next, useTranslation } from 'react-i18next';
import { readStored, writeStored } from '../app/storage';
import { detectLanguage, directionOf, isLanguageCode } from './languages';

export { LANGUAGES, LANGUAGE_CODES, detectLanguage, directionOf, isLanguageCode } from './languages';

export const LANGUAGE_KEY = 'folivane-lang';

const files = import.meta.glob('./*.json', { eager: true, import: 'default' }) as Record<string, Record<string, unknown>>;

function catalogue(): Resource {
  const resources: Resource = {};
  for (const [path, strings] of Object.entries(files)) {
    const code = path.replace(/^\.\//, '').replace(/\.json$/, '');
    if (isLanguageCode(code)) resources[code] = { translation: strings as Record<string, string> };
  }
  return resources;
}

function browserLanguage(): string {
  try {
    const nav = typeof navigator === 'undefined' ? undefined : navigator;
    return detectLanguage(readStored(LANGUAGE_KEY), nav?.languages ?? [], nav?.language);
  } catch {
    return 'en';
  }
}

export function applyLanguageToRoot(code: string, root: HTMLElement = document.documentElement): void {
  root.setAttribute('lang', code);
  root.setAttribute('dir', directionOf(code));
}

i18next.on('languageChanged', (code) => {
  if (typeof document !== 'undefined') applyLanguageToRoot(code);
});

void i18next.use(initReactI18next).init({
  resources: catalogue(),
  lng: browserLanguage(),
  fallbackLng: 'en',
  supportedLngs: false,
  keySeparator: '.',
  nsSeparator: false,
  interpolation: { escapeValue: false },
  returnNull: false,
  returnEmptyString: false,
  initAsync: false,
} as Parameters<typeof i18next.init>[0]);

if (typeof document !== 'undefined') applyLanguageToRoot(i18next.language);

export type Values = Record<string, unknown>;

export function exists(key: string): boolean {
  return i18next.exists(key);
}

// i18next reads plural forms from "_one"/"_other" suffixes; the catalogue
// pairs a key with a "_plural" partner instead, taken for every count but 1.
export function t(key: string, values?: Values): string {
  const count = values?.count;
  const chosen = typeof count === 'number' && count !== 1 && i18next.exists(`${key}_plural`) ? `${key}_plural` : key;
  return i18next.t(chosen, values ?? {}) as string;
}

export function currentLanguage(): string {
  return isLanguageCode(i18next.language) ? i18next.language : 'en';
}

export async function changeInterfaceLanguage(code: string): Promise<void> {
  await i18next.changeLanguage(code);
  writeStored(LANGUAGE_KEY, code);
}

// For views: re-renders on a language change and hands out our own `t`.
export function useT(): typeof t {
  useTranslation();
  return t;
}

export { i18next };
