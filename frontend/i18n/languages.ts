export interface InterfaceLanguage {
  code: string;
  name: string;
}

// In the order the language menu lists them.
export const LANGUAGES: readonly InterfaceLanguage[] = [
  { code: 'en', name: 'English' },
  { code: 'nl', name: 'Nederlands' },
  { code: 'ar', name: 'العربية' },
  { code: 'cs', name: 'Čeština' },
  { code: 'da', name: 'Dansk' },
  { code: 'de', name: 'Deutsch' },
  { code: 'el', name: 'Ελληνικά' },
  { code: 'es', name: 'Español' },
  { code: 'fi', name: 'Suomi' },
  { code: 'fr', name: 'Français' },
  { code: 'hi', name: 'हिन्दी' },
  { code: 'hu', name: 'Magyar' },
  { code: 'id', name: 'Bahasa Indonesia' },
  { code: 'it', name: 'Italiano' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
  { code: 'nb', name: 'Norsk (bokmål)' },
  { code: 'pl', name: 'Polski' },
  { code: 'pt', name: 'Português (Brasil)' },
  { code: 'ro', name: 'Română' },
  { code: 'ru', name: 'Русский' },
  { code: 'sv', name: 'Svenska' },
  { code: 'th', name: 'ภาษาไทย' },
  { code: 'tr', name: 'Türkçe' },
  { code: 'vi', name: 'Tiếng Việt' },
  { code: 'zh-CN', name: '中文（简体）' },
  { code: 'zh-TW', name: '中文（繁體）' },
];

export const LANGUAGE_CODES: readonly string[] = LANGUAGES.map((l) => l.code);

export function isLanguageCode(code: unknown): code is string {
  return typeof code === 'string' && LANGUAGE_CODES.includes(code);
}

export function primarySubtag(code: string): string {
  return code.split(/[-_]/)[0].trim().toLowerCase();
}

export function directionOf(code: string): 'rtl' | 'ltr' {
  return primarySubtag(code) === 'ar' ? 'rtl' : 'ltr';
}

// The interface language at start: a stored code of the list wins; else the
// first browser language that names one, exactly (ignoring case) or by its
// primary subtag; else English.
export function detectLanguage(stored: string | null, preferred: readonly string[], main: string | undefined): string {
  if (isLanguageCode(stored)) return stored;
  const candidates = [...preferred, ...(main ? [main] : [])].filter((c) => typeof c === 'string' && c.trim() !== '');
  for (const candidate of candidates) {
    const exact = LANGUAGE_CODES.find((c) => c.toLowerCase() === candidate.toLowerCase());
    if (exact) return exact;
    const primary = candidate.split('-')[0].toLowerCase();
    if (LANGUAGE_CODES.includes(primary)) return primary;
  }
  return 'en';
}
