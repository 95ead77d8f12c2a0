// The string catalogue and the interface language. Every language file in
// this folder is compiled in; nothing is fetched from outside the program.
// English is part of this chunk; each other language is a chunk of its own
// in the program's assets, loaded before the first view when it is the
// chosen one and otherwise on a change, so the first screen does not wait
// for 26 languages it does not show.
import i18next from 'i18next';
import { initReactI18next, useTranslation } from 'react-i18next';
import { readStored, writeStored } from '../app/storage';
// The catalogues come in as text and are read with JSON.parse: a large object
// literal costs the script parser several times what the same JSON costs, and
// English is parsed before the first frame.
import englishText from './en.json?raw';
import { detectLanguage, directionOf, isLanguageCode } from './languages';

export { LANGUAGES, LANGUAGE_CODES, detectLanguage, directionOf, isLanguageCode } from './languages';

export const LANGUAGE_KEY = 'folivane-lang';

const others = import.meta.glob(['./*.json', '!./en.json'], { query: '?raw', import: 'default' }) as Record<
  string,
  () => Promise<string>
>;
const loaded = new Set<string>(['en']);

// Adds the language's texts once; a language without a file keeps English.
export async function loadLanguage(code: string): Promise<void> {
  if (loaded.has(code)) return;
  const load = others[`./${code}.json`];
  if (!load || !isLanguageCode(code)) return;
  const strings = JSON.parse(await load()) as Record<string, unknown>;
  // Deep, not overwriting: texts added before (tests' probes) stay.
  i18next.addResourceBundle(code, 'translation', strings, true, false);
  loaded.add(code);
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
  resources: { en: { translation: JSON.parse(englishText) as Record<string, unknown> } },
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

// Settles once the language chosen at start has its texts (it never fails:
// a language that cannot be loaded shows English).
export const languageReady: Promise<void> = loadLanguage(i18next.language).catch(() => undefined);

export type Values = Record<string, unknown>;

export function exists(key: string): boolean {
  return i18next.exists(key);
}

// The plural rules of each interface language, made once: a lookup with a
// count runs on every render of a counting view.
const pluralRules = new Map<string, Intl.PluralRules>();

function pluralRulesOf(code: string): Intl.PluralRules {
  let rules = pluralRules.get(code);
  if (!rules) {
    rules = new Intl.PluralRules(code);
    pluralRules.set(code, rules);
  }
  return rules;
}

// Whether a count takes the singular text in the interface language: the
// language's own rules say, so French and Brazilian Portuguese say "0 fichier"
// and Russian "21 файл", while Japanese or Chinese, which do not mark the
// number of a noun, take the one text they give for every count. Languages
// with more forms than two keep two texts: the plural one is worded to read
// right for every count the singular one does not take.
export function takesSingular(count: number, code: string = currentLanguage()): boolean {
  return pluralRulesOf(code).select(count) === 'one';
}

// i18next reads plural forms from "_one"/"_other" suffixes; the catalogue
// pairs a key with a "_plural" partner instead, taken for every count the
// language does not word as one.
export function t(key: string, values?: Values): string {
  const count = values?.count;
  const chosen =
    typeof count === 'number' && !takesSingular(count) && i18next.exists(`${key}_plural`) ? `${key}_plural` : key;
  return i18next.t(chosen, values ?? {}) as string;
}

// A text kept as its catalogue key and values instead of as words: shown
// later and for a while (a task's line), it is looked up again in the
// interface language of the moment, so a change of language reaches it as
// it reaches every other text. A value may be a phrase itself (a format's
// name inside "Export error: {{format}}").
export class Phrase {
  constructor(
    readonly key: string,
    readonly values?: Values,
  ) {}
}

export function phrase(key: string, values?: Values): Phrase {
  return new Phrase(key, values);
}

// The words of a phrase, or of phrases said one after the other as
// sentences, in the interface language.
export function say(said: Phrase | readonly Phrase[]): string {
  if (Array.isArray(said)) return said.map((one: Phrase) => say(one)).join('. ');
  const { key, values } = said as Phrase;
  if (!values) return t(key);
  const filled: Values = {};
  for (const [name, value] of Object.entries(values)) filled[name] = value instanceof Phrase ? say(value) : value;
  return t(key, filled);
}

export function currentLanguage(): string {
  return isLanguageCode(i18next.language) ? i18next.language : 'en';
}

// Words not in the interface's language (the core's English reasons) inside
// a right-to-left interface: a first-strong isolate lays them out apart from
// the text around them, or their full stops and brackets land at the wrong
// end. A left-to-right interface gets them unchanged.
export function isolatedInInterface(text: string): string {
  return directionOf(currentLanguage()) === 'rtl' ? `\u2068${text}\u2069` : text;
}

// A run that always reads left to right (a file path, an ISO date) inside a
// right-to-left interface: isolated as left-to-right, or a path's leading
// "/" lands at the other end and the parts of a date swap places. The
// first-strong isolate would not do for a path whose first folder is
// Arabic. A left-to-right interface gets it unchanged.
export function leftToRightInInterface(text: string): string {
  return directionOf(currentLanguage()) === 'rtl' ? `\u2066${text}\u2069` : text;
}

export async function changeInterfaceLanguage(code: string): Promise<void> {
  await loadLanguage(code).catch(() => undefined);
  await i18next.changeLanguage(code);
  writeStored(LANGUAGE_KEY, code);
}

// For views: re-renders on a language change and hands out our own `t`.
export function useT(): typeof t {
  useTranslation();
  return t;
}

export { i18next };
