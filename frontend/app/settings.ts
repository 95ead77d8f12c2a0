import { STORAGE_KEYS, readStored, writeStoredJson } from './storage';

export type ExportFormat = 'markdown' | 'json' | 'html';
export type ThemePreference = 'system' | 'light' | 'dark';
export type DefaultZoom = 'fit-width' | 'fit-page' | 'actual-size' | 'last-used';
export type FormScriptsMode = 'ask' | 'always' | 'never';

export interface AppSettings {
  // These two are stored and kept, but the settings dialog offers neither:
  // nothing reads them.
  defaultReviewerName: string;
  defaultExportFormat: ExportFormat;
  autosaveEnabled: boolean;
  themePreference: ThemePreference;
  defaultZoom: DefaultZoom;
  // Empty means: the interface language, then English.
  ocrDefaultLanguage: string;
  automaticUpdateCheckEnabled: boolean;
  crashReportingEnabled: boolean;
  crashReportAutoSend: boolean;
  crashReportConsentAsked: boolean;
  formScriptsMode: FormScriptsMode;
  [extra: string]: unknown;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  defaultReviewerName: '',
  defaultExportFormat: 'markdown',
  autosaveEnabled: true,
  themePreference: 'system',
  defaultZoom: 'fit-width',
  ocrDefaultLanguage: '',
  automaticUpdateCheckEnabled: true,
  crashReportingEnabled: false,
  crashReportAutoSend: false,
  crashReportConsentAsked: false,
  formScriptsMode: 'ask',
});

const ZOOMS: readonly string[] = ['fit-width', 'fit-page', 'actual-size', 'last-used'];
const SCRIPT_MODES: readonly string[] = ['ask', 'always', 'never'];

export function loadSettings(): AppSettings {
  const text = readStored(STORAGE_KEYS.settings);
  if (text === null) return { ...DEFAULT_SETTINGS };
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return { ...DEFAULT_SETTINGS };
  const merged = { ...DEFAULT_SETTINGS, ...(stored as Record<string, unknown>) } as AppSettings;
  if (!ZOOMS.includes(merged.defaultZoom as string)) merged.defaultZoom = 'fit-width';
  if (!SCRIPT_MODES.includes(merged.formScriptsMode as string)) merged.formScriptsMode = 'ask';
  return merged;
}

export function saveSettings(settings: AppSettings): void {
  writeStoredJson(STORAGE_KEYS.settings, settings);
}

export function updateSetting<K extends keyof AppSettings>(key: K, value: AppSettings[K]): AppSettings {
  const next = { ...loadSettings(), [key]: value };
  saveSettings(next);
  return next;
}
